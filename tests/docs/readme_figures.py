# SPDX-License-Identifier: BSD-3-Clause
"""The figures the README quotes from the documentation are the documentation's own: in every
paragraph or list item of README.md that names pages of docs/ (a link to one, or its path),
every percentage and every figure in dB appears in one of those pages as the same number,
its sign aside (the README says "fewer bytes", the page "-39.5 %"). A page of record is
written by a run of the study (docs/compression.md, docs/study.md) or from one (docs/results.md):
when a run changes it, this check names every figure of the README left behind.

Runs its own table of cases first, so that a fault of the check shows as one.

usage: readme_figures.py SOURCE_ROOT
"""
import os
import re
import sys

# A number and its unit: "39.5 %", "0.99 dB", "-33.1 %"; not the end of a longer number or name.
FIGURE = re.compile(r"(?<![\w.])[-+\u2212]?(\d+(?:\.\d+)?)\s?(%|dB\b)")
PAGE = re.compile(r"\bdocs/([\w/.-]+\.md)\b")


def blocks(text: str) -> list:
    """The README's paragraphs, list items and headings, outside fenced code."""
    found, current, fenced = [], [], False

    def flush() -> None:
        if current:
            found.append(" ".join(current))
            current.clear()

    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            flush()
            fenced = not fenced
        elif fenced:
            continue
        elif not line.strip():
            flush()
        elif line.startswith("#") or re.match(r"\s*(?:[-*+]|\d+\.)\s", line):
            flush()
            current.append(line.strip())
        else:
            current.append(line.strip())
    flush()
    return found


def segments(page: str) -> list:
    """A page's sentences, list items and table rows."""
    ends = r"(?<=\.)\s+|\n\s*\n|\n(?=\s*(?:[-*+|#]|\d+\.)\s?)"
    return [s for s in re.split(ends, page) if s.strip()]


def appears(number: str, unit: str, page: str) -> bool:
    """NUMBER in PAGE as a number of its own (not inside 139.5 or 39.55), any sign, in a table
    row (whose unit its heading gives) or in a sentence that speaks of the same unit."""
    figure = re.compile(r"(?<![\d.])" + re.escape(number) + r"(?!\d|\.\d)")
    speaks = re.compile(r"%|\bpercent\b" if unit == "%" else r"\bdB\b")
    return any(figure.search(s) and (s.lstrip().startswith("|") or speaks.search(s))
               for s in segments(page))


def faults_of(readme: str, pages: dict) -> tuple:
    """The README's figures missing from the pages its blocks name, and how many were found.
    PAGES maps a path under docs/ to its text (None: no such page)."""
    faults, checked = [], 0
    for block in blocks(readme):
        named = sorted(set(PAGE.findall(block)))
        if not named:
            continue
        for name in named:
            if pages.get(name) is None:
                faults.append(f"names docs/{name}, which does not exist")
        texts = [pages[n] for n in named if pages.get(n) is not None]
        for found in FIGURE.finditer(block):
            checked += 1
            if not any(appears(found.group(1), found.group(2), text) for text in texts):
                where = ", ".join(f"docs/{n}" for n in named)
                faults.append(f"{found.group(0).strip()!r} is in none of {where}: "
                              f"\"{block[max(0, found.start() - 60):found.end() + 20]}\"")
    return faults, checked


# (what the case is, README text, pages, faults expected)
CASES = [
    ("a figure the page holds, its sign aside", "- 39.5 % fewer ([docs/r.md](docs/r.md)).",
     {"r.md": "The codec needs 39.5 % fewer bytes."}, 0),
    ("a figure the page no longer holds", "- 38.9 % fewer ([docs/r.md](docs/r.md)).",
     {"r.md": "| default | -39.5 % |"}, 1),
    ("a figure of a table row, whose heading gives the unit", "- 39.5 % (docs/r.md).",
     {"r.md": "BD-rate in percent:\n\n| a | b |\n|---|---|\n| default | -39.5 |"}, 0),
    ("a dB figure in a sentence in dB, without its own unit", "- 32.87 dB (docs/r.md).",
     {"r.md": "Directions 32.48 dB,\nDCT 32.87, 2-D Haar 31.49."}, 0),
    ("the same number in a sentence of another unit", "- 0.4 dB and 0.9 % (docs/r.md).",
     {"r.md": "It takes 0.4 to 0.9 times np.abs. Then 0.9 dB. And 0.4 %."}, 2),
    ("part of a longer number is not the figure", "- 39.5 % and 0.5 dB (docs/r.md).",
     {"r.md": "| 139.5 | 39.55 | 10.5 | 0.55 |"}, 2),
    ("any of the pages the block names", "- 1.2 % (docs/a.md), 3.4 % (docs/b.md).",
     {"a.md": "| 3.4 |", "b.md": "| 1.2 |"}, 0),
    ("a block that names no page is the README's own", "32.4 dB on the test picture.\n\n"
     "- 39.5 % (docs/r.md).", {"r.md": "| 39.5 |"}, 0),
    ("the block runs on over its lines", "- first line,\n  38.8 % on the next (docs/r.md).",
     {"r.md": "| -37.5 |"}, 1),
    ("a list item of the README is a block of its own", "- 38.8 % here.\n- and there (docs/r.md).",
     {"r.md": "| -37.5 |"}, 0),
    ("fenced code is not prose", "```\n38.9 % docs/r.md\n```\n- 1 % (docs/r.md).",
     {"r.md": "| 1 |"}, 0),
    ("a page that does not exist, and so its figure", "- 1 % (docs/gone.md).", {}, 2),
]


def self_test() -> list:
    failed = []
    for what, readme, pages, expected in CASES:
        faults, _ = faults_of(readme, pages)
        if len(faults) != expected:
            failed.append(f"case {what!r}: {len(faults)} faults, {expected} expected: {faults}")
    return failed


def main() -> int:
    root = sys.argv[1]
    failed = self_test()
    for failure in failed:
        print("CHECK FAULT:", failure)
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    pages = {}
    for name in set(PAGE.findall(readme)):
        path = os.path.join(root, "docs", name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                pages[name] = f.read()
    faults, checked = faults_of(readme, pages)
    if not checked:
        faults.append("no figure quoted beside a page of docs/: the README's layout is not "
                      "the one this check reads")
    for fault in faults:
        print("FAULT: README.md:", fault)
    print(f"{len(CASES)} cases, {len(failed)} failed; {checked} figures of the README against "
          f"the pages they are quoted from, {len(faults)} faults")
    return 1 if failed or faults else 0


if __name__ == "__main__":
    sys.exit(main())
