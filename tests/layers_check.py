# SPDX-License-Identifier: BSD-3-Clause
"""The core and the Python package are layered, and no include or import runs up a layer or
goes in a circle.

Usage: layers_check.py ROOT

- core/: the folders in the order build_settings.mk lists them (BRIVEL_CORE_FOLDERS), the
  bottom layer first; a file includes headers of its own folder and of folders before it.
  Within a folder the includes form no circle.
- python/brivel: no module imports, at its top level, one that imports it back (directly
  or through others); imports inside functions count too.
"""
import ast
import os
import re
import sys


def core_folders(root):
    with open(os.path.join(root, "build_settings.mk"), encoding="utf-8") as f:
        for line in f:
            match = re.match(r"^BRIVEL_CORE_FOLDERS *= *(.*)$", line)
            if match:
                return match.group(1).split()
    raise SystemExit("build_settings.mk lists no BRIVEL_CORE_FOLDERS")


def circles(graph):
    """The nodes of every circle in a graph {node: set of nodes}."""
    found, state = set(), {}

    def visit(node, path):
        state[node] = "open"
        for other in graph.get(node, ()):
            if state.get(other) == "open":
                found.update(path[path.index(other):] if other in path else [other])
            elif other not in state:
                visit(other, path + [other])
        state[node] = "done"

    for node in graph:
        if node not in state:
            visit(node, [node])
    return found


def main():
    root = sys.argv[1]
    problems = []
    folders = core_folders(root)
    layer = {folder: i for i, folder in enumerate(folders)}
    core = os.path.join(root, "core")
    on_disk = sorted(d for d in os.listdir(core) if os.path.isdir(os.path.join(core, d)))
    for missing in sorted(set(on_disk) - set(folders)):
        problems.append(f"core/{missing} is not in BRIVEL_CORE_FOLDERS")
    includes = {}
    for folder in on_disk:
        for name in sorted(os.listdir(os.path.join(core, folder))):
            path = f"core/{folder}/{name}"
            with open(os.path.join(root, path), encoding="utf-8") as f:
                used = re.findall(r'^#include "(core/[a-z_]+/[a-z_]+\.hpp)"', f.read(), re.M)
            includes[path] = set(used)
            for header in used:
                other = header.split("/")[1]
                if other not in layer or layer.get(folder, -1) < layer[other]:
                    problems.append(f"{path} includes {header}, a layer above it")
                if not os.path.exists(os.path.join(root, header)):
                    problems.append(f"{path} includes {header}, which does not exist")
    for path in sorted(circles(includes)):
        problems.append(f"{path} is in a circle of includes")
    package = os.path.join(root, "python", "brivel")
    imports = {}
    for name in sorted(os.listdir(package)):
        if not name.endswith(".py"):
            continue
        module = name[:-3]
        with open(os.path.join(package, name), encoding="utf-8") as f:
            tree = ast.parse(f.read())
        used = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom) and node.level == 1:
                if node.module:
                    used.add(node.module)
                else:
                    used.update(alias.name for alias in node.names)
        imports[module] = used - {module}
    for module in sorted(circles({m: imports[m] for m in imports if m != "__init__"})):
        problems.append(f"python/brivel/{module}.py is in a circle of imports")
    for problem in problems:
        print(problem)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    sys.exit(1 if problems else 0)


main()
