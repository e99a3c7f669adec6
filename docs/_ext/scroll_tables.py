# SPDX-License-Identifier: BSD-3-Clause
"""Every table of the site in a box of its own (``<div class="table-scroll">``), which the
site's stylesheet lets scroll sideways: a table wider than the page's column scrolls inside
it instead of running off the page."""
from __future__ import annotations

from docutils import nodes


def wrap_tables(app, doctree, docname):  # noqa: ANN001, ANN201 (Sphinx's event)
    for table in list(doctree.findall(nodes.table)):
        if isinstance(table.parent, nodes.container) and "table-scroll" in table.parent["classes"]:
            continue
        box = nodes.container(classes=["table-scroll"])
        table.parent.replace(table, box)  # not replace_self, which gives the box the table's ids
        box += table


def setup(app):  # noqa: ANN001, ANN201 (Sphinx's entry point)
    app.connect("doctree-resolved", wrap_tables)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
