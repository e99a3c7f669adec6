# SPDX-License-Identifier: BSD-3-Clause
"""Runs every gallery example's Octave twin, so that the twins shown beside the Python
examples cannot drift from the toolbox.

Each twin runs in its own octave-cli process, in scikit-image's folder of sample photographs
(the twins read them by name; nothing is written there), its figures drawn off screen.

usage: octave_twins.py OCTAVE_CLI OCTAVE_PATH TWINS_FOLDER
"""
import os
import subprocess
import sys

import skimage


def main() -> int:
    octave, path, folder = sys.argv[1:4]
    twins = sorted(f for f in os.listdir(folder) if f.endswith(".m"))
    examples = os.path.join(folder, "..", "examples")
    missing = [t for t in twins if not os.path.exists(os.path.join(examples, t[:-2] + ".py"))]
    missing += [e[:-3] + ".m" for e in sorted(os.listdir(examples))
                if e.startswith("plot_") and e.endswith(".py") and e[:-3] + ".m" not in twins]
    if missing:
        print("examples without their twin (or twins without their example):", missing)
        return 1
    failed = []
    for twin in twins:
        script = os.path.abspath(os.path.join(folder, twin))
        command = (f"addpath('{path}'); warning('off', 'Octave:gnuplot-graphics'); "
                   f"set(0, 'defaultfigurevisible', 'off'); "
                   f"source('{script}'); close all;")
        run = subprocess.run([octave, "--norc", "--no-window-system", "--eval", command],
                             cwd=skimage.data_dir, capture_output=True, text=True,
                             timeout=600)
        output = (run.stdout + run.stderr).strip()
        ok = run.returncode == 0 and "error:" not in run.stderr.replace(
            "error: ignoring const execution_exception", "")
        print(f"{'ok' if ok else 'FAILED'}: {twin}")
        print("  " + output.replace("\n", "\n  "))
        if not ok:
            failed.append(twin)
    print(f"{len(twins)} twins, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
