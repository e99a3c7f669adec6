# SPDX-License-Identifier: BSD-3-Clause
"""Fails on constructs that GNU Octave runs and MATLAB does not, in the toolkit's .m files and
in the MATLAB examples of its documentation.

No MATLAB parser runs here, so this checks the known Octave-only constructs: '#' comments,
double-quoted text, the Octave block ends (endif, endfor, ...), unwind_protect, do-until,
operators such as += and !=, default values in a function's signature, indexing of a call's
result or of a literal, and functions MATLAB lacks (rows, columns, printf, fflush, ...).
Lines of Octave's test blocks ('%!') are comments to MATLAB and are left alone.

Usage: matlab_subset_check.py FILE_OR_DIRECTORY...
"""

from __future__ import annotations

import pathlib
import re
import sys

OCTAVE_KEYWORDS = (
    "endif", "endfor", "endwhile", "endfunction", "endswitch", "end_try_catch",
    "unwind_protect", "unwind_protect_cleanup", "end_unwind_protect", "endparfor", "until",
    "do",
)
OCTAVE_FUNCTIONS = (
    "rows", "columns", "printf", "puts", "fputs", "fdisp", "fflush", "stdout", "stderr",
    "print_usage", "nthargout", "isargout", "ifelse", "merge", "available_graphics_toolkits",
    "graphics_toolkit", "octave_core_file_name", "exist_in_octave",
)
OPERATORS = (
    (re.compile(r"(\+\+|--)\s*[A-Za-z_]|[A-Za-z_)\]]\s*(\+\+|--)"), "++ or --"),
    (re.compile(r"[-+*/^|&]="), "an assignment operator such as +="),
    (re.compile(r"!=|!(?!=)"), "'!' (use '~')"),
    (re.compile(r"\*\*"), "'**' (use '^')"),
    (re.compile(r"\)[({]|\]\("), "indexing of a call's result or a literal"),
)
WORD = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
SIGNATURE_DEFAULT = re.compile(r"^\s*function\b[^(]*\([^)]*=")


def strip_text(line: str) -> tuple[str, list[str]]:
    """The line's code with its char arrays blanked and its comment cut, and what was found
    that only Octave reads (a double-quoted text, a '#' comment)."""
    out, problems = [], []
    i, previous = 0, ""
    while i < len(line):
        ch = line[i]
        if ch == "'":
            # A quote after a value is the transpose; elsewhere it opens a char array.
            if previous and (previous.isalnum() or previous in "_)]}.'"):
                out.append(ch)
                previous = ch
                i += 1
                continue
            j = i + 1
            while j < len(line):
                if line[j] == "'" and j + 1 < len(line) and line[j + 1] == "'":
                    j += 2
                    continue
                if line[j] == "'":
                    break
                j += 1
            out.append("''")
            previous = "'"
            i = j + 1
            continue
        if ch == '"':
            problems.append('double-quoted text (use single quotes)')
            j = line.find('"', i + 1)
            out.append("''")
            previous = "'"
            i = len(line) if j < 0 else j + 1
            continue
        if ch == "%":
            break
        if ch == "#":
            problems.append("a '#' comment (use '%')")
            break
        out.append(ch)
        if not ch.isspace():
            previous = ch
        i += 1
    return "".join(out), problems


def literal_cell_indexed(code: str) -> bool:
    """Whether a cell literal ({...} not after a name) is indexed at once: {a, b}{i}."""
    opened = []
    for i, ch in enumerate(code):
        if ch == "{":
            before = code[:i].rstrip()
            opened.append(not before or not (before[-1].isalnum() or before[-1] in "_)}"))
        elif ch == "}" and opened:
            literal = opened.pop()
            if literal and i + 1 < len(code) and code[i + 1] in "({":
                return True
    return False


def check_lines(lines, where):
    """Problems of MATLAB code lines, as 'where:line: what' strings."""
    found = []
    in_block_comment = False
    for number, raw in enumerate(lines, 1):
        stripped = raw.strip()
        if stripped in ("%{", "#{") or stripped in ("%}", "#}"):
            if stripped.startswith("#"):
                found.append(f"{where}:{number}: a '#{{' block comment (use '%{{')")
            in_block_comment = stripped.endswith("{")
            continue
        if in_block_comment or stripped.startswith("%"):
            continue
        code, problems = strip_text(raw)
        words = set(WORD.findall(code))
        for keyword in OCTAVE_KEYWORDS:
            if keyword in words:
                problems.append(f"the Octave keyword '{keyword}'")
        for function in OCTAVE_FUNCTIONS:
            if re.search(rf"(?<![.\w]){function}\b(?!\s*=[^=])", code):
                problems.append(f"'{function}', which MATLAB does not have")
        for pattern, what in OPERATORS:
            if pattern.search(code):
                problems.append(what)
        if literal_cell_indexed(code):
            problems.append("indexing of a cell literal")
        if SIGNATURE_DEFAULT.search(code):
            problems.append("a default value in the signature (use nargin)")
        found.extend(f"{where}:{number}: {what}" for what in problems)
    return found


def matlab_blocks(text):
    """The lines of every ```matlab block of a Markdown text, with their line numbers."""
    lines, inside = [], False
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            inside = line.strip() == "```matlab"
            continue
        lines.append(line if inside else "%")
    return lines


def main(arguments):
    files = []
    for argument in arguments:
        path = pathlib.Path(argument)
        files.extend(sorted(path.rglob("*.m")) if path.is_dir() else [path])
    found = []
    for path in files:
        text = path.read_text(encoding="utf-8")
        if path.suffix == ".md":
            found.extend(check_lines(matlab_blocks(text), str(path)))
        else:
            found.extend(check_lines(text.splitlines(), str(path)))
    for line in found:
        print(line)
    print(f"{len(files)} files checked, {len(found)} Octave-only constructs")
    return 1 if found or not files else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
