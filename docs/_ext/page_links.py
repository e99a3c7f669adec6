# SPDX-License-Identifier: BSD-3-Clause
"""A page of the site named in prose by its source file, ``docs/NAME.md`` (as the docstrings
and the Markdown pages name each other for a reader of the toolkit's folder), links to that
page. Code, literal blocks and links are left as they are."""
from __future__ import annotations

import re

from docutils import nodes

SOURCE = re.compile(r"\bdocs/([\w/.-]+?)\.(?:md|rst)\b")
LEFT_ALONE = (nodes.literal, nodes.literal_block, nodes.reference, nodes.raw, nodes.comment,
              nodes.title, nodes.FixedTextElement)


def link_sources(app, doctree, docname):  # noqa: ANN001, ANN201 (Sphinx's event)
    if app.builder.format != "html":
        return
    pages = app.env.found_docs
    for text in list(doctree.findall(nodes.Text)):
        parent = text.parent
        if parent is None or any(isinstance(n, LEFT_ALONE) for n in ancestors(text)):
            continue
        value = str(text)
        pieces, at = [], 0
        for found in SOURCE.finditer(value):
            if found.group(1) not in pages:
                continue
            pieces.append(nodes.Text(value[at:found.start()]))
            uri = app.builder.get_relative_uri(docname, found.group(1))
            pieces.append(nodes.reference(found.group(0), found.group(0), refuri=uri,
                                          internal=True))
            at = found.end()
        if pieces:
            pieces.append(nodes.Text(value[at:]))
            index = next(i for i, child in enumerate(parent.children) if child is text)
            parent[index:index + 1] = [p for p in pieces if not isinstance(p, nodes.Text) or p]


def ancestors(node):  # noqa: ANN001, ANN201
    node = node.parent
    while node is not None:
        yield node
        node = node.parent


def setup(app):  # noqa: ANN001, ANN201 (Sphinx's entry point)
    app.connect("doctree-resolved", link_sources)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
