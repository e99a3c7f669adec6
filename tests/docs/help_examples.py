# SPDX-License-Identifier: BSD-3-Clause
"""Runs the example of every module's and helper's help text in Octave, each in its own
octave-cli process, so that the help cannot drift from the calls it shows; checks that every
name of every help's "See also" exists; and runs the README's Octave example as it is
written, pasted into a session of its own.

Some examples continue a session (a picture, its patches, a table, directions): a few lines
first give them what they take as already there. build_mex's example builds every module,
which the octave_build_mex test does already.

usage: help_examples.py OCTAVE_CLI OCTAVE_PATH SOURCE_ROOT
"""
import os
import subprocess
import sys
import tempfile

SESSION = ("picture = brivel_test_image(64); sigma = 10; noisy = picture + sigma * randn(64); "
           "T = brivel_direction_table(8, 8); P = brivel_patches(picture, 8); "
           "d = Pick_Dir(P, T, 8, 6); g = d - 1; C = Brivel_Block_Transform(P, 2); "
           "rgb = rand(16, 16, 3);")
NOT_RUN = {"build_mex"}
# What the README's example must have made: the picture back in size, the denoised picture
# well above the noisy one, the stream decoding to the picture the encoder gave.
README_CHECKS = ("assert(isequal(size(R), size(picture))); "
                 "assert(brivel_psnr(picture, clean) > brivel_psnr(picture, noisy) + 5); "
                 "assert(isequal(brivel_decode(s), Y) && isa(s, 'uint8'));")


def run_octave(octave, command, cwd=None):
    """The errors of one octave-cli run of `command`, or [] when it ran clean."""
    run = subprocess.run([octave, "--norc", "--no-window-system", "--eval", command],
                         capture_output=True, text=True, timeout=300, cwd=cwd)
    errors = [line for line in run.stderr.splitlines()
              if line.startswith("error:") and "execution_exception" not in line]
    if run.returncode != 0 and not errors:
        errors = [f"octave-cli exited with {run.returncode}"]
    return errors


def see_also_faults(root, octave_help):
    """Every name of a "See also" that is no module and no helper (private helpers may name
    each other too)."""
    modules, helpers = octave_help.module_names(root), octave_help.helper_names(root)
    private = os.path.join(root, "toolbox", "private")
    privates = sorted(os.path.splitext(f)[0] for f in os.listdir(private) if f.endswith(".m"))
    public = set(modules) | set(helpers)
    faults = []
    for kind, names, known in (("modules", modules, public), ("helpers", helpers, public),
                               ("private", privates, public | set(privates))):
        for name in names:
            path = (os.path.join(private, name + ".m") if kind == "private"
                    else octave_help.help_file(root, kind, name))
            _, body = octave_help.read_help(path, name)
            see_also = octave_help.split_help(body)[3]
            for word in " ".join(see_also).replace(",", " ").rstrip(".").split():
                if word.rstrip(".") not in known:
                    faults.append(f"{name}: See also {word.rstrip('.')}, which does not exist")
    return faults


def readme_example(root):
    """The README's Octave and MATLAB example, as written."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("## In Octave and MATLAB")
    start = text.index("```matlab\n", start) + len("```matlab\n")
    return text[start:text.index("```", start)]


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
            errors = run_octave(octave, command)
            if errors:
                failed.append(name)
                print(f"FAILED: {name}\n  {code}\n  " + "\n  ".join(errors))
            else:
                print(f"ok: {name}")
    for fault in see_also_faults(root, octave_help):
        failed.append(fault)
        print(f"FAILED: {fault}")
    # The README's example in a folder of its own, so that its addpath of the source tree's
    # folders finds nothing and the modules come from the path given here.
    ran += 1
    with tempfile.TemporaryDirectory() as folder:
        errors = run_octave(octave, f"addpath('{path}'); warning('off', 'all'); randn('seed', 1); "
                            f"{readme_example(root)}\n{README_CHECKS}", cwd=folder)
    if errors:
        failed.append("README")
        print("FAILED: the README's Octave example\n  " + "\n  ".join(errors))
    else:
        print("ok: the README's Octave example")
    print(f"{ran} examples run, {len(failed)} failed")
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
