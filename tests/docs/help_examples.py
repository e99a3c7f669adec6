# SPDX-License-Identifier: BSD-3-Clause
"""Runs the example of every module's and helper's help text in Octave, each in its own
octave-cli process, so that the help cannot drift from the calls it shows.

Some examples continue a session (a picture, its patches, a table, directions): a few lines
first give them what they take as already there. build_mex's example builds every module,
which the octave_build_mex test does already.

usage: help_examples.py OCTAVE_CLI OCTAVE_PATH SOURCE_ROOT
"""
import os
import subprocess
import sys

SESSION = ("picture = brivel_test_image(64); sigma = 10; noisy = picture + sigma * randn(64); "
           "T = brivel_direction_table(8, 8); P = brivel_patches(picture, 8); "
           "d = Pick_Dir(P, T, 8, 6); g = d - 1; C = Brivel_Block_Transform(P, 2); "
           "rgb = rand(16, 16, 3);")
NOT_RUN = {"build_mex"}


def main() -> int:
    octave, path, root = sys.argv[1:4]
    sys.path.insert(0, os.path.join(root, "docs", "_ext"))
    import octave_help  # noqa: E402 (the reference's own reading of the help)

    failed, ran = [], 0
    for kind, names in (("modules", octave_help.module_names(root)),
                        ("helpers", octave_help.helper_names(root))):
        for name in names:
            _, body = octave_help.read_help(octave_help.help_file(root, kind, name), name)
            _, _, example, _ = octave_help.split_help(body)
            code = "\n".join(line for line in example if line.strip())
            if not code or name in NOT_RUN:
                continue
            ran += 1
            command = (f"addpath('{path}'); warning('off', 'Octave:gnuplot-graphics'); "
                       f"set(0, 'defaultfigurevisible', 'off'); randn('seed', 1); rand('seed', 1); "
                       f"{SESSION}\n{code}\nclose all;")
            run = subprocess.run([octave, "--norc", "--no-window-system", "--eval", command],
                                 capture_output=True, text=True, timeout=300)
            errors = [line for line in run.stderr.splitlines()
                      if line.startswith("error:") and "execution_exception" not in line]
            if run.returncode != 0 or errors:
                failed.append(name)
                print(f"FAILED: {name}\n  {code}\n  " + "\n  ".join(errors))
            else:
                print(f"ok: {name}")
    print(f"{ran} examples run, {len(failed)} failed")
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
