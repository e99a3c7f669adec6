# SPDX-License-Identifier: BSD-3-Clause
"""The built reference against the public names: every name of the Python package
(``brivel.__all__``, ``brivel.dask.__all__``) has its entry in reference/python.html, every
module and helper of the Octave and MATLAB side has its entry in reference/octave.html, and
neither page has an entry for a name that is not public.

usage: reference_check.py HTML_DIR SOURCE_ROOT   (run by the package's interpreter)
"""
import os
import re
import sys

import brivel
import brivel.dask


def ids(path: str) -> set:
    with open(path, encoding="utf-8") as page:
        return set(re.findall(r'\bid="([^"]+)"', page.read()))


def main() -> int:
    html, root = sys.argv[1:3]
    sys.path.insert(0, os.path.join(root, "docs", "_ext"))
    import octave_help  # noqa: E402 (the names the reference is made from)

    faults = []
    python_ids = {i for i in ids(os.path.join(html, "reference", "python.html"))
                  if i.startswith("brivel.")}
    public = {f"brivel.{n}" for n in brivel.__all__} | {f"brivel.dask.{n}" for n in brivel.dask.__all__}
    members = {i for i in python_ids if i.rsplit(".", 1)[0] in public}  # a class's methods
    faults += [f"Python: no entry for {n}" for n in sorted(public - python_ids)]
    faults += [f"Python: an entry for {i}, which is not public" for i in
               sorted(python_ids - public - members - {"brivel.dask"} - {"module-brivel"})]

    octave_names = octave_help.module_names(root) + octave_help.helper_names(root)
    anchors = {i for i in ids(os.path.join(html, "reference", "octave.html")) if i.startswith("octave-")}
    expected = {"octave-" + n.lower().replace("_", "-"): n for n in octave_names}
    if len(expected) != len(octave_names):
        faults.append("Octave: two names share an anchor")
    faults += [f"Octave: no entry for {n}" for a, n in sorted(expected.items()) if a not in anchors]
    faults += [f"Octave: an entry {a}, which is no module or helper" for a in
               sorted(anchors - set(expected) - {"octave-and-matlab"})]
    for fault in faults:
        print("FAULT:", fault)
    print(f"{len(public)} Python names, {len(octave_names)} Octave and MATLAB names, "
          f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
