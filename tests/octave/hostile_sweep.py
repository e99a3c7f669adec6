# SPDX-License-Identifier: BSD-3-Clause
"""Hostile calls of the three modules, each in its own octave-cli process with a timeout, so
that a crash or a hang of the host fails its case instead of ending the run.

Usage: hostile_sweep.py OCTAVE_CLI PATH[:PATH...]
Every case must end as the modules' rules say: with the module's error message (compared
after Octave's "Name: " prefix) or with a result.
"""
import concurrent.futures
import os
import subprocess
import sys

OCTAVE, PATHS = sys.argv[1], sys.argv[2]
TIMEOUT = 120

SETUP = (
    f"addpath('{PATHS}'); rand('state', 1);"
    " M = 16; P = rand(M, 5); T = brivel_direction_table(4, 3); G = [0 1 2 0 1]; L = 2; k = 4;"
    " C = Brivel_Forward_Complex(P, G, T, L);"
)

FULL_DOUBLE = "The {} must be a full double matrix!"
CLASSES = {
    "single": "single({})",
    "int32": "int32({})",
    "uint8": "uint8({})",
    "logical": "logical({} ~= 0)",
    "char": "char(65 + {})",
    "cell": "num2cell({})",
    "struct": "repmat(struct('a', 1), size({}))",
    "sparse": "sparse({})",
}
MODULES = {
    "Pick_Dir": (["P", "T", "k", "L"],
                 ["patches (first input)", "Table (second input)",
                  "number of kept coefficients (third input)",
                  "decomposition level (fourth input)"]),
    "Brivel_Forward_Complex": (["P", "G", "T", "L"],
                               ["patches (first input)", "geometric information (second input)",
                                "Table (third input)", "decomposition level (fourth input)"]),
    "Brivel_Backward_Complex": (["C", "G", "T", "L"],
                                ["coefficients (first input)",
                                 "geometric information (second input)", "Table (third input)",
                                 "decomposition level (fourth input)"]),
}
TABLE_ROWS = "Number of pixels in a patch is not equal to number of pixels in the Table"
GEOMETRY = "Number of patches is not equal to number of geometric information!"
RESULT = None  # the call must return


def call(module, args, outputs="x = "):
    return f"{outputs}{module}({', '.join(args)});"


def cases():
    for module, (args, names) in MODULES.items():
        transform = module != "Pick_Dir"
        for slot, arg in enumerate(args):
            for cls, form in CLASSES.items():
                changed = list(args)
                changed[slot] = form.format(arg)
                yield (f"{module} {cls} input {slot + 1}", call(module, changed),
                       FULL_DOUBLE.format(names[slot]))
            changed = list(args)
            changed[slot] = "[]"
            if transform:
                empty = [GEOMETRY, GEOMETRY, TABLE_ROWS,
                         "The decomposition level (fourth input) is empty!"][slot]
            else:
                empty = [TABLE_ROWS, TABLE_ROWS,
                         "The number of kept coefficients (third input) is empty!",
                         "The decomposition level (fourth input) is empty!"][slot]
            yield f"{module} empty input {slot + 1}", call(module, changed), empty
        for value in ["NaN", "Inf", "-Inf", "1e300", "-1e300"]:
            changed = list(args)
            changed[3] = value
            expected = ("The decomposition level (fourth input) is NaN!" if value == "NaN"
                        else RESULT)
            yield f"{module} level {value}", call(module, changed), expected
            if transform:
                changed = list(args)
                changed[1] = f"[0 {value} 0 0 0]"
                yield (f"{module} direction {value}", call(module, changed),
                       "The direction value of patch 2 does not select a column of the Table!")
            else:
                changed = list(args)
                changed[2] = value
                expected = ("The number of kept coefficients (third input) is NaN!"
                            if value == "NaN" else RESULT)
                yield f"{module} k {value}", call(module, changed), expected
        for entry in ["0", "M + 1", "-1", "NaN"]:
            table = f"subsasgn(T, substruct('()', {{3, 2}}), {entry})"
            changed = [table if a == "T" else a for a in args]
            yield (f"{module} table entry {entry}", call(module, changed),
                   "Entry (3, 2) of the Table is not a pixel number from 1 to 16!")
        yield (f"{module} five inputs", call(module, args + ["L"]),
               "There are at most 4 input parameters allowed!")
        yield (f"{module} no output", call(module, args, outputs=""),
               "There is only one output parameters allowed!" if transform
               else "There are at most 1 output parameters required!")
        yield (f"{module} two outputs", call(module, args, outputs="[x, y] = "),
               "There is only one output parameters allowed!" if transform
               else "There are at most 1 output parameters allowed!")
        if transform:
            yield (f"{module} three inputs", call(module, args[:3]),
                   "The decomposition level (fourth input) is required!")
            yield (f"{module} too few geometry values",
                   call(module, [args[0], "zeros(0, 5)", "T", "L"]),
                   "The geometric information holds fewer values than there are patches!")
            yield (f"{module} fractional direction", call(module, [args[0], "[0 0.5 1.5 2 0]", "T", "L"]),
                   RESULT)
            yield (f"{module} complex everything",
                   call(module, [f"complex({args[0]}, 1)", "complex(G, NaN)", "complex(T, NaN)",
                                 "complex(L, NaN)"]), RESULT)
        else:
            yield (f"{module} three inputs", call(module, args[:3]),
                   "There are at least 4 input parameters required!")
            yield f"{module} k beyond M", call(module, ["P", "T", "1e9", "L"]), RESULT
    # The backward transform where M is not a multiple of 2^level, and where 2^level > M:
    # forward then backward must return the patches.
    for m, level in [(12, 3), (4, 5), (7, 2), (1, 9)]:
        roundtrip = (
            f"Q = rand({m}, 6); H = [(1:{m})' ({m}:-1:1)']; g = [0 1 1 0 1 0];"
            f" R = Brivel_Backward_Complex(Brivel_Forward_Complex(Q, g, H, {level}), g, H, {level});"
            " if max(abs(R(:) - Q(:))) > 1e-12, error('roundtrip:off', 'roundtrip is off'); end;"
        )
        yield f"backward roundtrip M={m} level={level}", roundtrip, RESULT


def run(case):
    name, expression, expected = case
    script = (f"{SETUP} try, {expression} disp('BRIVEL-RESULT'); catch err,"
              " disp(['BRIVEL-ERROR ' err.message]); end")
    try:
        done = subprocess.run([OCTAVE, "--norc", "--no-window-system", "--eval", script],
                              capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return name, f"hung for {TIMEOUT} s"
    if done.returncode != 0:
        return name, f"octave-cli exited with {done.returncode}: {done.stderr.strip()[-300:]}"
    lines = [l for l in done.stdout.splitlines() if l.startswith("BRIVEL-")]
    if len(lines) != 1:
        return name, f"no outcome: {done.stdout[-300:]} {done.stderr[-300:]}"
    outcome = lines[0]
    if expected is RESULT:
        return name, None if outcome == "BRIVEL-RESULT" else f"expected a result, got {outcome}"
    if not outcome.startswith("BRIVEL-ERROR "):
        return name, f"expected '{expected}', got a result"
    message = outcome[len("BRIVEL-ERROR "):]
    prefix, _, text = message.partition(": ")
    if text != expected:
        return name, f"expected '{expected}', got '{message}'"
    return name, None


def main():
    all_cases = list(cases())
    workers = max(2, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(run, all_cases))
    failures = [(name, why) for name, why in results if why]
    for name, why in failures:
        print(f"FAIL {name}: {why}")
    print(f"{len(all_cases) - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures or not all_cases else 0)


main()
