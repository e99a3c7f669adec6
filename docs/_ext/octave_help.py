# SPDX-License-Identifier: BSD-3-Clause
"""The Octave and MATLAB reference, made from the help texts of the modules and helpers.

The help files stay the one source: ``.. octave-reference:: modules`` (or ``helpers``) reads
every module's or helper's help when the site is built and lays it out as one entry a name,
with its summary line, its calls and arguments, its example as code and its "See also" names
as links to their entries.
"""
from __future__ import annotations

import os
import re
from typing import List, Tuple

from docutils import nodes
from docutils.statemachine import StringList
from sphinx.util.docutils import SphinxDirective
from sphinx.util.nodes import nested_parse_with_titles


def project_root() -> str:
    return os.environ.get("BRIVEL_ROOT") or os.path.abspath(
        os.path.join(os.path.dirname(__file__), "..", ".."))


def module_names(root: str) -> List[str]:
    with open(os.path.join(root, "build_settings.mk"), encoding="utf-8") as settings:
        for line in settings:
            if line.startswith("BRIVEL_MODULES ="):
                return line.split("=", 1)[1].split()
    raise RuntimeError("build_settings.mk lists no BRIVEL_MODULES")


def helper_names(root: str) -> List[str]:
    folder = os.path.join(root, "toolbox")
    return sorted(os.path.splitext(f)[0] for f in os.listdir(folder)
                  if f.endswith(".m") and f != "Contents.m")


def help_file(root: str, kind: str, name: str) -> str:
    folder = os.path.join("mex", "modules") if kind == "modules" else "toolbox"
    return os.path.join(root, folder, name + ".m")


def read_help(path: str, name: str) -> Tuple[str, List[str]]:
    """The summary line and the rest of NAME's help, its comment marks taken off."""
    with open(path, encoding="utf-8") as source:
        lines = source.read().splitlines()
    start = None
    for i, line in enumerate(lines):
        if re.match(r"^%\s*" + re.escape(name.upper()) + r"(\s|$)", line):
            start = i
            break
    if start is None:
        raise ValueError(f"{path}: no help line %{name.upper()}")
    block = []
    for line in lines[start:]:
        if not line.startswith("%") or line.startswith("%!"):
            break
        block.append(line[1:])
    summary = block[0].strip()[len(name):].strip()
    body = block[1:]
    indents = [len(b) - len(b.lstrip()) for b in body if b.strip()]
    cut = min(indents) if indents else 0
    return summary, [b[cut:].rstrip() for b in body]


def split_help(body: List[str]) -> Tuple[List[str], List[str], List[str], List[str]]:
    """The help's text, its example's caption and lines, and its "See also" names."""
    text: List[str] = []
    example: List[str] = []
    see_also: List[str] = []
    example_caption: List[str] = []
    state = "text"
    for line in body:
        stripped = line.strip()
        heading = re.match(r"^Examples?:\s*(.*)$", stripped)
        if heading and state != "example":
            state = "example"
            if heading.group(1):
                example_caption.append(heading.group(1))
            continue
        if stripped.startswith("See also"):
            state = "see"
            see_also.append(stripped[len("See also"):])
            continue
        if state == "example":
            if stripped == "" or line.startswith(" "):
                example.append(line)
                continue
            state = "text"
        if state == "see":
            if stripped:
                see_also.append(stripped)
                continue
            state = "text"
        text.append(line)
    return text, example_caption, example, see_also


def entry_rst(name: str, summary: str, body: List[str], names: set) -> List[str]:
    out = [f".. _octave-{name}:", "", name, "-" * len(name), "", summary, ""]
    text, example_caption, example, see_also = split_help(body)

    def literal(language: str, lines: List[str]) -> List[str]:
        while lines and not lines[0].strip():
            lines = lines[1:]
        while lines and not lines[-1].strip():
            lines = lines[:-1]
        if not lines:
            return []
        indents = [len(b) - len(b.lstrip()) for b in lines if b.strip()]
        cut = min(indents)
        return [f".. code-block:: {language}", ""] + ["   " + b[cut:] for b in lines] + [""]

    out += literal("text", text)
    if example:
        caption = (": " + " ".join(example_caption)) if example_caption else ""
        out += [f"**Example**{caption}", ""] + literal("matlab", example)
    if see_also:
        links = []
        for word in re.split(r"[,\s]+", " ".join(see_also).rstrip(".")):
            if not word:
                continue
            links.append(f":ref:`{word} <octave-{word}>`" if word in names else f"``{word}``")
        out += ["See also " + ", ".join(links) + ".", ""]
    return out


class OctaveReference(SphinxDirective):
    required_arguments = 1
    has_content = False

    def run(self) -> List[nodes.Node]:
        kind = self.arguments[0]
        if kind not in ("modules", "helpers"):
            raise self.error("octave-reference takes modules or helpers")
        root = project_root()
        modules, helpers = module_names(root), helper_names(root)
        everything = set(modules) | set(helpers)
        rst: List[str] = []
        for name in modules if kind == "modules" else helpers:
            path = help_file(root, kind, name)
            self.env.note_dependency(path)
            summary, body = read_help(path, name)
            rst += entry_rst(name, summary, body, everything)
        container = nodes.section()
        container.document = self.state.document
        nested_parse_with_titles(self.state, StringList(rst, source=f"octave-{kind}"), container)
        return container.children


def setup(app):  # noqa: ANN001, ANN201 (Sphinx's entry point)
    app.add_directive("octave-reference", OctaveReference)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
