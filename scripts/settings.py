# SPDX-License-Identifier: BSD-3-Clause
"""Makes toolbox/private/brivel_settings.m, the Octave and MATLAB helpers' copy of the rule
codes and defaults the core names once (the lines of its headers marked "setting: NAME").

Usage: settings.py ROOT          writes the file
       settings.py ROOT --check  fails if the file is not what this script would write, or if
                                 a helper or the binding writes a rule code or a default
                                 number of its own instead of reading it
"""
import io
import os
import re
import sys
import tokenize

HEADERS = ["core/keep/rule_codes.hpp", "core/denoise/denoise_settings.hpp",
           "core/groups/group_defaults.hpp", "core/codec/codec_settings.hpp"]
TARGET = "toolbox/private/brivel_settings.m"


KINDS = "core/blocks/block_kinds.hpp"
# An entry of the table of block kinds: its name, label, kind, module code, codec candidate
# bit, whether the denoiser takes it, and (after its contexts, whether its sizes are coded by
# place, whether it is orthonormal and whether its sides are powers of two) whether it groups.
KIND_ENTRY = re.compile(r'^\s*\{"(\w+)", "[^"]*", BlockKind::\w+, ([0-9.]+), ([0-9]+), (true|false), '
                        r'ContextReferences::\w+, (?:true|false), (?:true|false), (?:true|false), '
                        r'(true|false),')


def kinds(root):
    """The table's entries, in its order: (name, module code, candidate bit, denoises,
    groups)."""
    with open(os.path.join(root, KINDS), encoding="utf-8") as f:
        return [(m.group(1), m.group(2), int(m.group(3)), m.group(4) == "true",
                 m.group(5) == "true") for m in map(KIND_ENTRY.match, f) if m]


def settings(root):
    found = []
    for header in HEADERS:
        with open(os.path.join(root, header), encoding="utf-8") as f:
            for line in f:
                match = re.search(r"= *([-0-9.e]+); *// setting: ([a-z_0-9]+)", line)
                if match:
                    found.append((match.group(2), match.group(1)))
                # A row of numbers: an array's braces, a row vector's brackets.
                match = re.search(r"= *\{([-0-9.e, ]+)\}; *// setting: ([a-z_0-9]+)", line)
                if match:
                    values = " ".join(v.strip() for v in match.group(1).split(","))
                    found.append((match.group(2), f"[{values}]"))
    # The block kinds: Brivel_Block_Transform's codes, the codec's candidate bits, and the
    # denoiser's candidates in the order of their codes (0 the directions alone, then for
    # each kind it takes, that kind beside the directions and alone).
    table = kinds(root)
    found += [(f"block_{name}", code) for name, code, _, _, _ in table]
    found += [(f"candidate_{name}", str(bit)) for name, _, bit, _, _ in table if bit]
    names = ["directions"]
    for name, _, _, denoises, _ in table:
        if denoises:
            names += [f"directions+{name}", name]
    found.append(("denoise_candidates", "{{" + ", ".join(f"'{n}'" for n in names) + "}}"))
    # The grouped denoiser's kinds: their names, and the bit of each in a stage's kinds,
    # 2^(its place in the table).
    grouping = [(name, 2 ** place) for place, (name, _, _, _, groups) in enumerate(table)
                if groups]
    found.append(("groups_kinds", "{{" + ", ".join(f"'{n}'" for n, _ in grouping) + "}}"))
    found.append(("groups_kind_bits", "[" + " ".join(str(b) for _, b in grouping) + "]"))
    return found


def octave_file(found):
    fields = ", ...\n           ".join(f"'{name}', {value}" for name, value in found)
    return f"""% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function s = brivel_settings()
%BRIVEL_SETTINGS The modules' rule codes and the helpers' defaults (for the helpers' use).
%   S = BRIVEL_SETTINGS() is a struct of them, as the core names them ({', '.join(HEADERS + [KINDS])}).
%   Made by scripts/settings.py from those headers: change them there, then run it.
s = struct({fields});
end

%!assert (fieldnames (brivel_settings ()), {{{"; ".join(repr(name) for name, _ in found)}}})
"""


# What a helper or the binding would write if it kept a rule code or a default of its own
# (code lines only; comments and help texts may name them).
OWN_NUMBERS = [
    re.compile(r"\b(rule|code)\w*\s*(==|!=|=)\s*[1-6](\.0)?\b"),
    re.compile(r"""["'](k|budget|hard|soft|wiener)["']\s*[:,]\s*[1-6]\b"""),
    re.compile(r"(?<![\w.])3\.[38](?![\w.])"),
    re.compile(r"\brule\s*=\s*\{\s*[1-6]\b"),
]
COMMENT = {".m": "%", ".py": "#", ".cpp": "//", ".hpp": "//"}


def python_code(text):
    """Python source with its strings (docstrings included) and comments blanked, lines kept."""
    lines = text.splitlines(keepends=True)
    for token in reversed(list(tokenize.generate_tokens(io.StringIO(text).readline))):
        if token.type in (tokenize.STRING, tokenize.COMMENT):
            (row, col), (end_row, end_col) = token.start, token.end
            for r in range(row, end_row + 1):
                line = lines[r - 1]
                start = col if r == row else 0
                stop = end_col if r == end_row else len(line.rstrip("\n"))
                lines[r - 1] = line[:start] + " " * (stop - start) + line[stop:]
    return "".join(lines)


def own_numbers(root):
    places = []
    for folder in ["toolbox", "toolbox/private", "python/brivel", "python/src", "mex/modules"]:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            path = f"{folder}/{name}"
            ext = os.path.splitext(name)[1]
            if ext not in COMMENT or path == TARGET:
                continue
            with open(os.path.join(root, path), encoding="utf-8") as f:
                text = f.read()
            raw = text.splitlines()
            lines = (python_code(text) if ext == ".py" else text).splitlines()
            for number, (line, original) in enumerate(zip(lines, raw), 1):
                code = line.split(COMMENT[ext], 1)[0]
                if re.match(r"\s*(%!|>>>|\.\.\.)", original):
                    continue  # tests and examples
                # A dictionary of codes keeps its keys as strings: look at the line as written
                # where the strings are not a docstring's.
                written = original.split(COMMENT[ext], 1)[0] if code.strip() else ""
                if any(p.search(code) for p in OWN_NUMBERS) or OWN_NUMBERS[1].search(written):
                    places.append(f"{path}:{number}: {original.strip()}")
    return places


def main():
    root = sys.argv[1]
    text = octave_file(settings(root))
    target = os.path.join(root, TARGET)
    if "--check" not in sys.argv:
        with open(target, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    problems = []
    with open(target, encoding="utf-8") as f:
        if f.read() != text:
            problems.append(f"{TARGET} is not what scripts/settings.py makes: run it")
    problems += [f"{place} (a number the core names)" for place in own_numbers(root)]
    for problem in problems:
        print(problem)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


sys.exit(main())
