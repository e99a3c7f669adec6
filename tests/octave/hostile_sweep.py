# SPDX-License-Identifier: BSD-3-Clause
"""Hostile calls of the modules and the toolbox's helpers, each in its own octave-cli process
with a timeout, so that a crash or a hang of the host fails its case instead of ending the run.

Usage: hostile_sweep.py OCTAVE_CLI PATH[:PATH...] [NAME_PART]
Every case must end as the modules' rules say: with the module's error message (compared
after Octave's "Name: " prefix, or whole where whose error it is matters) or with a result;
the helpers' options of every wrong kind, with an error of the helper that names the option
as written. NAME_PART runs only the cases whose names hold it.
"""
import concurrent.futures
import os
import subprocess
import sys
import typing

OCTAVE, PATHS = sys.argv[1], sys.argv[2]
TIMEOUT = 120

SETUP = (
    f"addpath('{PATHS}'); rand('state', 1);"
    " M = 16; P = rand(M, 5); T = brivel_direction_table(4, 3); G = [0 1 2 0 1]; L = 2; k = 4;"
    " C = Brivel_Forward_Complex(P, G, T, L);"
    " Q = brivel_patches(rand(8), 4, 2); A = 255 * rand(8);"
)

FULL_DOUBLE = "The {} must be a full double matrix!"
CLASSES = {
    "single": "single({})",
    "int32": "int32({})",
    "int8": "int8({})",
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


class Whole(str):
    """A message compared whole, with the caller's name before it: whose error it is."""


class Names(typing.NamedTuple):
    """Any error of `caller` that names `what` as the caller wrote it, and no module's input
    ("(sixth input)"): for tables of many hostile values, whose exact words are the helper's
    own tests'."""
    caller: str
    what: str


def call(module, args, outputs="x = "):
    return f"{outputs}{module}({', '.join(args)});"


def class_cases(module, args, names, slot):
    """Input `slot` of every class but full double."""
    for cls, form in CLASSES.items():
        changed = list(args)
        changed[slot] = form.format(args[slot])
        yield (f"{module} {cls} input {slot + 1}", call(module, changed),
               FULL_DOUBLE.format(names[slot]))


def cases():
    for module, (args, names) in MODULES.items():
        transform = module != "Pick_Dir"
        for slot, arg in enumerate(args):
            yield from class_cases(module, args, names, slot)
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


# The experiment modules: arguments as the sweep passes them, and their names in messages.
EXPERIMENTS = {
    "Brivel_Keep": (["C", "1", "2", "1"],
                    ["coefficients (first input)", "rule (second input)",
                     "kept count or threshold (third input)",
                     "number of exempt coefficients (fourth input)"]),
    "Brivel_Paste": (["Q", "8", "8", "2"],
                     ["patches (first input)", "height (second input)", "width (third input)",
                      "step (fourth input)"]),
    "Brivel_Denoise_Picture": (["A", "T", "1", "4", "2", "3", "1"],
                       ["picture (first input)", "Table (second input)", "step (third input)",
                        "number of kept coefficients (fourth input)",
                        "decomposition level (fifth input)", "rule (sixth input)",
                        "kept count or threshold (seventh input)"]),
    "Brivel_Coded_Rate": (["C", "4"],
                          ["coefficients (first input)", "quantiser step (second input)"]),
}
# The rated choice reads its first four inputs as Pick_Dir does (the first value of k and
# the level, any array of patches); the weight is one real value.
RATED = (["P", "T", "k", "L", "1"],
         ["patches (first input)", "Table (second input)",
          "number of kept coefficients (third input)", "decomposition level (fourth input)",
          "rate weight lambda (fifth input)"])
SCALAR = "The {} must be a real scalar!"
# Steps are one number or two (down, across): [2 9] is read as a pair, beyond the 4-by-4
# patches' side.
STEP_SLOTS = {("Brivel_Paste", 3), ("Brivel_Denoise_Picture", 2)}
STEP_MESSAGES = {"vector": "The {} must be a whole number from 1 to 4!",
                 "complex": "The {} must be one real whole number, or two (down, across)!"}
MATRIX = "The {} must be a 2-D matrix, not an array of 3 dimensions!"


def check(condition):
    """A call that must return, and whose result must satisfy `condition`."""
    return f"if ~({condition}), error('sweep:wrong', 'wrong result'); end;"


def experiment_cases():
    for module, (args, names) in EXPERIMENTS.items():
        for slot, arg in enumerate(args):
            yield from class_cases(module, args, names, slot)
            scalar = slot > 0 and not (module == "Brivel_Denoise_Picture" and slot == 1)
            for label, value in ([("vector", "[2 9]"), ("complex", "2 + 3i")] if scalar
                                 else [("3-D", f"cat(3, {arg}, {arg})")]):
                changed = list(args)
                changed[slot] = value
                expected = (STEP_MESSAGES[label] if (module, slot) in STEP_SLOTS
                            else SCALAR if scalar else MATRIX)
                yield (f"{module} {label} input {slot + 1}", call(module, changed),
                       expected.format(names[slot]))
        # Without an output variable the result goes to ans.
        yield (f"{module} no output", call(module, args, outputs="") + " assert(exist('ans'));",
               RESULT)
    args, names = RATED
    for slot in range(len(args)):
        yield from class_cases("Brivel_Pick_Dir_Rated", args, names, slot)
    for label, value in [("vector", "[2 9]"), ("complex", "2 + 3i")]:
        yield (f"Brivel_Pick_Dir_Rated {label} weight",
               call("Brivel_Pick_Dir_Rated", args[:4] + [value]), SCALAR.format(names[4]))
    # Keeping at the ends of the double range, and what it refuses.
    yield ("Brivel_Keep sizes beyond 1e154",
           check("isequal(Brivel_Keep([1e200; 1e201], 1, 1), [0; 1e201]) && "
                 "isequal(Brivel_Keep([1e200 1e201], 2, 1), [0 1e201])"), RESULT)
    yield ("Brivel_Keep sizes below 1e-162",
           check("isequal(Brivel_Keep([1e-200; 3e-200], 1, 1), [0; 3e-200])"), RESULT)
    yield ("Brivel_Keep complex thresholds beyond 1e154",
           check("isequal(Brivel_Keep(complex([1e200; 1e201], [1; 1]), 3, 5e200), "
                 "complex([0; 1e201], [0; 1]))"), RESULT)
    yield ("Brivel_Keep one long patch", "x = Brivel_Keep(randn(4e6, 1), 1, 2e6);", RESULT)
    yield "Brivel_Keep NaN count", call("Brivel_Keep", ["C", "1", "NaN"]), \
        "The kept count or threshold (third input) is NaN!"
    yield "Brivel_Keep rule 6", call("Brivel_Keep", ["C", "6", "1"]), (
        "The rule (second input) must be 1 (largest of every patch), 2 (largest overall), 3 "
        "(hard threshold), 4 (soft threshold) or 5 (Wiener shrinkage by a guide)!")
    yield "Brivel_Keep rule 5 without a guide", call("Brivel_Keep", ["C", "5", "1"]), \
        "Wiener shrinkage (rule 5) needs the guide's coefficients (fifth input)!"
    # Pasting: the mean at the extremes, whatever the patches' order.
    yield ("Brivel_Paste infinities and huge values",
           "p = ones(4, 2); p(3, 1) = Inf; q = ones(4, 2); q(3, 1) = 1e308; q(1, 2) = -1e308;"
           + check("isequal(Brivel_Paste(p, 2, 3, 1), [1 Inf 1; 1 1 1]) && "
                   "isequal(Brivel_Paste(q, 2, 3, 1), [1 0 1; 1 1 1])"), RESULT)
    yield "Brivel_Paste huge picture", call("Brivel_Paste", ["ones(1, 0)", "2^40", "2^40", "1"]), \
        "The picture (1099511627776-by-1099511627776) is too large!"
    yield "Brivel_Paste step 0", call("Brivel_Paste", ["Q", "8", "8", "0"]), \
        "The step (fourth input) must be a positive whole number!"
    # Denoising: finite pictures only, and none it cannot transform.
    yield "Brivel_Denoise_Picture huge picture", call("Brivel_Denoise_Picture", ["1e308 * ones(8)"] + EXPERIMENTS[
        "Brivel_Denoise_Picture"][0][1:]), ("The picture (first input) holds a value too large to "
                                    "transform at (1, 1): with 4-by-4 patches every value must "
                                    "be at most 1.676e+153 in size!")
    yield "Brivel_Denoise_Picture NaN pixel", call("Brivel_Denoise_Picture", ["[A(:, 1:7), [1; NaN(7, 1)]]"]
                                           + EXPERIMENTS["Brivel_Denoise_Picture"][0][1:]), \
        "The picture (first input) holds a NaN or an infinite value at (2, 8)!"
    yield "Brivel_Denoise_Picture complex table", call(
        "Brivel_Denoise_Picture", ["A", "complex(T, 1)", "1", "4", "2", "3", "1"]), \
        "The Table (second input) must be real!"
    # The candidates and the choice: codes only, read whole, and the choice only where it can.
    denoise_args = EXPERIMENTS["Brivel_Denoise_Picture"][0] + ["0", "[]", "[]", "0", "0"]
    for label, candidates, choice, expected in [
        ("candidates NaN", "NaN", "0", "The candidates (thirteenth input) must be 0 (the Table's "
         "directions), 1 (those and the 2-D DCT) or 2 (the 2-D DCT alone)!"),
        ("candidates complex", "2i", "0", "The candidates (thirteenth input) must be a real scalar!"),
        ("candidates 3-D", "zeros(1, 1, 2)", "0",
         "The candidates (thirteenth input) must be a 2-D matrix, not an array of 3 dimensions!"),
        ("choice vector", "0", "[1 1]", "The choice (fourteenth input) must be a real scalar!"),
        ("choice char", "0", "'1'", "The choice (fourteenth input) must be a full double matrix!"),
        ("choice without Wiener", "2", "1", "The choice by the least expected error (fourteenth "
         "input) needs Wiener shrinkage (rule 5 or 6)!"),
    ]:
        yield (f"Brivel_Denoise_Picture {label}",
               call("Brivel_Denoise_Picture", denoise_args + [candidates, choice]), expected)
    # The helpers: their pictures and options checked before any work, named as written.
    helper_errors = [
        ("brivel_denoise(A)", "give PICTURE and SIGMA, the standard deviation of the noise"),
        ("brivel_denoise(A, 'a')", "SIGMA must be a real number"),
        ("brivel_denoise(A, [20 30])", "SIGMA must be one value or 1 (one a channel)"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'step', 9)",
         "'step' must be a whole number from 1 to 8; got 9"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'step', 2 + 3i)",
         "'step' must be a real number or two [down across]"),
        ("brivel_denoise(A, 0, 'method', 'patches', 'threshold', Inf)",
         "'threshold' must be a finite number >= 0; got Inf"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'rule', {'hard'})",
         "'rule' must be 'hard', 'soft' or 'wiener'"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'candidates', 2)",
         "'candidates' must be 'directions', 'directions+dct', 'dct'"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'choice', {'energy'})",
         "'choice' must be 'energy', 'least-error'"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'stages', 2, 'first_stage', 'directions+dct')",
         "'first_stage' must be 'directions', 'dct'"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'first_stage', 'dct')",
         "'first_stage' goes with 'stages', 2"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'n', 3000)",
         "PICTURE (8-by-8) is smaller than a patch (3000-by-3000)"),
        ("brivel_denoise(sparse(A), 20)", "PICTURE must be a full real H-by-W or H-by-W-by-C array"),
        ("brivel_denoise({A}, 20)", "PICTURE must be a full real H-by-W or H-by-W-by-C array"),
        ("brivel_denoise(@sin, 20)", "PICTURE must be a full real H-by-W or H-by-W-by-C array"),
        ("brivel_denoise(1e308 * ones(8), 20, 'method', 'patches')",
         "PICTURE holds a value too large to transform at (1, 1): with 8-by-8 patches every "
         "value must be at most 8.38e+152 in size"),
        ("brivel_denoise(A, 20, 'step', 2)", "'step' goes with 'method', 'patches'"),
        ("brivel_denoise(A, 20, 'method', 'bm3d', 'guide', A)",
         "'guide' goes with 'method', 'patches'"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'hard', struct())",
         "'hard' goes with 'method', 'groups' or 'bm3d'"),
        ("brivel_denoise(A, 20, 'method', 'nlm')", "'method' must be 'groups', 'bm3d', 'patches'"),
        ("brivel_denoise(A, 20, 'hard', struct('serch', 4))",
         "'hard' has no field 'serch' (its fields: patch, step, search, group_max, match, kinds, "
         "directions, across, threshold, kaiser, combine)"),
        ("brivel_denoise(A, 20, 'wiener', struct('kinds', 'dct+wavelet'))",
         "'wiener' field 'kinds' must be kinds that group, joined by '+' ('dct', 'haar2d', "
         "'bior15'), or the sum of their bits; got 'dct+wavelet'"),
        ("brivel_denoise(A, 20, 'hard', struct('kinds', 16))",
         "'hard' field 'kinds' must be a sum of the bits of kinds that group"),
        ("brivel_denoise(A, 20, 'hard', struct('step', 9))",
         "'hard' field 'step' must be a whole number from 1 to its patch"),
        ("brivel_denoise(A, 20, 'wiener', struct('directions', 0, 'kinds', ''))",
         "'wiener' needs a kind ('kinds') or 'directions'"),
        ("brivel_denoise(A, 20, 'wiener', struct('patch', 12))",
         "PICTURE (8-by-8) is smaller than the 'wiener' stage's patch (12-by-12)"),
        ("brivel_denoise(cat(3, A, A), 20, 'colour', 'opponent')",
         "'colour', 'opponent' needs an H-by-W-by-3 picture"),
        ("brivel_denoise(cat(3, A, A, A), [10 20 30])",
         "opponent colours need one SIGMA for every channel"),
        ("brivel_denoise(1e152 * ones(8), 20)",
         "PICTURE holds a value too large to transform at (1, 1): every value must be at most "
         "2.619e+151 in size"),
        ("brivel_approximate(A, 8)", "give PICTURE, N and K (or [] and the option 'budget')"),
        ("brivel_approximate(A, 8, [4 8])", "K must be a real number"),
        ("brivel_approximate(A, 8, 1.5)", "K must be a whole number >= 0; got 1.5"),
        ("brivel_approximate(A, 8, [], 'budget', -1)", "'budget' must be a whole number >= 0; got -1"),
        ("brivel_approximate([A(:, 1:7), NaN(8, 1)], 8, 4)",
         "PICTURE holds a NaN or an infinite value at (1, 8)"),
        ("brivel_patches(@sin, 1)", "PICTURE must be a full numeric H-by-W matrix"),
        ("brivel_unpatch(Q, 4, 8, 8, 5)", "STEP must be a whole number from 1 to 4; got 5"),
        ("brivel_psnr([], [])", "REFERENCE and PICTURE are empty"),
        ("brivel_psnr([1 2], [1 2i])", "REFERENCE and PICTURE must be real numeric arrays"),
        ("brivel_psnr([1 2], [1 3], 0)", "PEAK must be a real number > 0"),
    ]
    # Wrong results that once passed silently, and messages that named what the caller never
    # passed: each now an answer or an error in the caller's terms.
    helper_errors += [
        ("Brivel_Coded_Rate([1e300 2e300 3e300 4e300], 1e-10)",
         "The quantiser step (second input) 1e-10 codes coefficients up to 1.798e+298 in "
         "size; entry 4 is 4e+300!"),
        ("Brivel_Coded_Rate(10 * [1 -2; 3 4], 5e-324)",
         "The quantiser step (second input) 4.941e-324 codes coefficients up to 8.882e-16 in "
         "size; entry 4 is 40!"),
        ("Brivel_Keep(C, 5, 1, 0, subsasgn(C, substruct('()', {2, 3}), NaN))",
         "The guide's coefficients (fifth input) hold a NaN at (2, 3)!"),
        ("brivel_pick_dir_blocks(Q, T, 4, 2, 0)", "BLOCK_SIZE must be a whole number >= 1; got 0"),
        ("brivel_pick_dir_blocks(Q, T, 4, 2, -5)", "BLOCK_SIZE must be a whole number >= 1; got -5"),
        ("brivel_pick_dir_blocks(Q, T, 4, 2, 2.5)",
         "BLOCK_SIZE must be a whole number >= 1; got 2.5"),
        ("brivel_pick_dir_blocks(Q, T, 4, 2, [])", "BLOCK_SIZE must be a real number"),
        ("brivel_pick_dir_blocks(Q, T, 4, 2, NaN)", "BLOCK_SIZE must be a real number"),
        ("brivel_pick_dir_blocks(Q, T, 4, 2, [10 20])", "BLOCK_SIZE must be a real number"),
        ("brivel_pick_dir_blocks(Q, T, 4, 2, 'a')", "BLOCK_SIZE must be a real number"),
        ("brivel_denoise(A, Inf, 'method', 'patches', 'threshold', 0)",
         "SIGMA must be a finite number >= 0; got Inf"),
        ("brivel_denoise(A, 20, 'method', 'patches', 'table', sparse(brivel_direction_table(8, 8)))",
         "'table' must be a full real matrix of n^2 = 64 rows"),
        ("brivel_denoise(A, 20, {1}, 2)",
         "option 1 must be named by text (a NAME, VALUE pair); got a cell"),
        ("brivel_approximate(A, 8, 4, 'direction_bits', [1 2])",
         "'direction_bits' must be 8 finite numbers >= 0, one a direction"),
        ("brivel_approximate(A, 8, 4, 'direction_bits', 'garbage')",
         "'direction_bits' must be 8 finite numbers >= 0, one a direction"),
        ("brivel_denoise(5e152 * sign(randn(24)), 20, 'method', 'patches', 'stages', 2)",
         "PICTURE holds a value too large to transform at (1, 1): with 8-by-8 patches in two "
         "stages every value must be at most 1.047e+152 in size"),
        ("brivel_denoise(8e152 * ones(24, 24, 3), 20, 'method', 'patches', 'colour', 'opponent')",
         "PICTURE holds a value too large to transform at (1, 1, 1): with 8-by-8 patches in "
         "opponent colours every value must be at most 4.838e+152 in size"),
        ("brivel_ssim(zeros(48, 48, 0), zeros(48, 48, 0))",
         "REFERENCE and PICTURE must be at least 11 by 11, with a channel or more"),
    ]
    for expression, message in helper_errors:
        yield f"helper {expression}", f"x = {expression};", message
    yield from codec_cases()
    yield ("Brivel_Paste weights whose sum overflows",
           "p = [ones(4, 1), 3 * ones(4, 1)];"
           + check("isequal(Brivel_Paste(p, 2, 3, 1, [], [1e308 1e308]), [1 2 3; 1 2 3]) && "
                   "isequal(Brivel_Paste(p, 2, 3, 1, [], [realmax realmax]), [1 2 3; 1 2 3])"),
           RESULT)
    yield ("Brivel_Keep an infinite coefficient dropped by a gain of 0",
           check("isequal(Brivel_Keep([Inf; -Inf; 2], 5, 1, 0, [0; 0; 1]), [0; 0; 1])"), RESULT)
    yield ("helper SIGMA of other classes",
           "B = 100 + 20 * randn(24);"
           + check("isequal(brivel_denoise(B, int8(20)), brivel_denoise(B, 20)) && "
                   "isequal(brivel_denoise(B, single(20)), brivel_denoise(B, 20))"), RESULT)
    yield ("helper clip bounds of another class",
           check("strcmp(class(brivel_denoise(A, 20, 'clip', int8([0 100]))), 'double')"), RESULT)
    yield ("helper SSIM of logical pictures",
           check("brivel_ssim(true(16), true(16)) == 1"), RESULT)
    yield ("helper colour denoise", check("isequal(size(brivel_denoise(cat(3, A, A), 20, "
                                          "'method', 'patches', 'step', 4)), [8 8 2])"), RESULT)
    yield ("helper grouped colour denoise",
           check("isequal(size(brivel_denoise(cat(3, A, A), 20)), [8 8 2]) && "
                 "isequal(size(brivel_denoise(cat(3, A, A, A), [], 'stages', 1)), [8 8 3])"),
           RESULT)
    yield ("helper column picture, n = 1",
           "z = rand(5, 1);" + check("isequal(brivel_unpatch(brivel_patches(z, 1), 1, 5, 1), z)"),
           RESULT)
    yield "helper equal pictures", check("brivel_psnr([300 300], [300 300]) == Inf"), RESULT


# Compression: the modules' inputs and streams, and the helpers' options as written.
CODEC_ERRORS = [
    ("Brivel_Quantise(A, 0)", "The quantiser step (second input) must be finite and > 0!"),
    ("Brivel_Quantise(A, 1, 0.7)", "The rounding (third input) must be from 0 to 0.5!"),
    ("Brivel_Quantise([1 NaN], 1)", "The values (first input) must be finite (entry 2 is not)!"),
    ("Brivel_Quantise(1e300, 1e-300)", "The quantiser step (second input) 1e-300 quantises "
     "values below 9.007e-285 in size; entry 1 is 1e+300!"),
    ("Brivel_Quantise(complex(A, 1), 1)", "The values (first input) must be real!"),
    ("Brivel_Dequantise([1.5 2], 1)",
     "The quantised values (first input) must be whole numbers (entry 1 is 1.5)!"),
    ("Brivel_Dequantise(2^60, 1)", "The quantised values (first input) must be below 2^53 in "
     "size (entry 1 is 1.153e+18)!"),
    ("Brivel_Block_Transform(A, 5)",
     "The transform kind (second input) must be 1 (scan), 2 (2-D DCT), 3 (2-D Haar) or 4 (Bior1.5)!"),
    ("Brivel_Block_Transform(ones(63, 2), 2)", "The data (first input) must have n^2 rows "
     "(n-by-n blocks), or the patch size (third input) be given!"),
    ("Brivel_Block_Transform(A, 2, 8, 3)",
     "The patch size (third input) (8-by-8) does not fit the data (first input): 8 rows!"),
    ("Brivel_Encode_Picture(A, 0, 8, [], 4)", "The table (second input) must be a count of directions "
     "from 1 to 1024, or a table of as many columns!"),
    ("Brivel_Encode_Picture(A, 8, 65, [], 4)", "The patch size (third input) must have sides from 1 to 64!"),
    ("Brivel_Encode_Picture(A, 8, 8, [], -1)",
     "The quantiser (fifth input) must hold steps > 0 and at most 1.339e+300!"),
    ("Brivel_Encode_Picture(A, 8, 8, [], 4, [3 0.1 2 8])",
     "The choice (sixth input) must start with 1 (energy) or 2 (rate and distortion)!"),
    ("Brivel_Encode_Picture(A, 8, 8, [], 4, [], 4)",
     "The candidates (seventh input) must be 0, 1 (2-D DCT), 2 (2-D Haar) or their sum!"),
    ("Brivel_Encode_Picture(A, 8, 8, [], 4, [], 3, [5 1])",
     "The range of the samples (eighth input) must be finite, low <= high!"),
    ("Brivel_Encode_Picture(cat(3, A, A), 8, 8, [], 4)",
     "The picture (first input) must be a real H-by-W or H-by-W-by-3 array, not empty!"),
    ("Brivel_Encode_Picture(1e300 * ones(8), 8, 8, [], 1e-300)", "The picture (first input) holds 1e+300 "
     "at entry 1; the steps code pixels up to 1.407e-286 in size!"),
    ("Brivel_Encode_Picture(int8(A), 8, 8, [], 4)", "The picture (first input) must be a full double matrix!"),
    ("Brivel_Decode_Stream(uint8([]))", "The stream (first input) cannot be decoded: 0 bytes are too "
     "short for a brivel stream!"),
    ("Brivel_Decode_Stream(uint8(1:40))", "The stream (first input) cannot be decoded: it is not a "
     "brivel stream (its first bytes are not \"BRVL\")!"),
    ("Brivel_Decode_Stream(S, NaN)", "The pixel limit (second input) is NaN!"),
    ("Brivel_Decode_Stream(reshape([S; S], [], 2))", "The stream (first input) must be a uint8 vector!"),
    ("Brivel_Decode_Stream(double(S))", "The stream (first input) must be a uint8 vector!"),
    ("brivel_encode(A, 8, 'colour', 'rgb')", "'colour' must be 'opponent' or 'none'"),
    ("brivel_encode(A, 8, 'clip', [5 1])", "'clip' must be [LOW HIGH], finite, with LOW <= HIGH"),
    ("brivel_encode(A, 8, 'lambda', -1)", "'lambda' must be a finite number >= 0; got -1"),
    ("brivel_encode(A, [1 2])", "STEP must be one finite number > 0"),
    ("brivel_encode(uint8(A), 8, 'clip', [0 9])",
     "'clip' is for pictures of doubles (uint8 ones decode as bytes)"),
    ("brivel_encode(A, 8, 'directions', 2000)",
     "'directions' must be a whole number from 1 to 1024; got 2000"),
    ("brivel_encode(A, 8, 'file', '/nonexistent-brivel/x.brvl')",
     "cannot write the file '/nonexistent-brivel/x.brvl'"),
    ("brivel_encode(ones(4), 1, 'n', 2, 'table', [1 2 3 4; 1 1 3 4]')",
     "Column 2 of 'table' is not a permutation of the patch's pixels"),
    ("brivel_encode(ones(16), 1, 'table', brivel_direction_table(4, 3))",
     "'n' (8-by-8) does not fit 'table': 16 rows"),
    ("brivel_encode(1e300 * ones(8), 1e-300)",
     "PICTURE holds 1e+300 at entry 1; the steps code pixels up to 1.407e-286 in size"),
    # Values past what the double range carries through a transform and back.
    ("brivel_encode(1e308 * ones(8), 1e300)",
     "PICTURE holds 1e+308 at entry 1; the steps code pixels up to 6.697e+299 in size"),
    ("brivel_encode(A, 1e301)", "STEP must hold steps > 0 and at most 1.339e+300"),
    ("Brivel_Block_Transform(1e308 * ones(64, 1), 2)",
     "The data (first input) must be at most 1.072e+301 in size (entry 1 is 1e+308)!"),
    ("brivel_decode(S, 'max_pixels', 10)",
     "STREAM cannot be decoded: its picture has more pixels than the limit of 10"),
    ("brivel_decode(S(1:12))", "STREAM cannot be decoded: it is damaged: its checksum does "
     "not match its 12 bytes"),
    ("brivel_bd_rate([1 2], [30 30], [1 2], [30 31])", "PSNR_A holds a value twice"),
    ("brivel_bd_psnr([0 1], [30 31], [1 2], [30 31])", "rates must be > 0"),
]
STREAM = "S = Brivel_Encode_Picture(A, 8, 8, [], 4);"
# The helpers' own checks, as written in the caller's words: the module's rules for the
# choice's settings and the clip, a table of integers, a colour picture's one step (once
# read as three steps), and the curves' errors as the curves' own.
COLOUR = "A2 = [A A; A A]; B = cat(3, A2, A2 / 2, 255 - A2);"
HELPER_CHECKS = [
    ("brivel_encode(A, 8, 'iterations', 101)",
     "'iterations' must be a whole number from 0 to 100; got 101"),
    ("brivel_encode(A, 8, 'k', 0)", "'k' must be a whole number >= 1; got 0"),
    ("brivel_encode(A, 8, 'k', 2.5)", "'k' must be a whole number >= 1; got 2.5"),
    ("brivel_encode(A, 8, 'k', true)", "'k' must be a real number"),
    ("brivel_encode(A, 8, 'iterations', true)", "'iterations' must be a real number"),
    ("brivel_encode(A, 8, 'directions', true)", "'directions' must be a real number"),
    ("brivel_encode(A, 8, 'n', true)", "'n' must be a real number or two [h w]"),
    ("brivel_encode(A, 8, 'clip', [0 Inf])", "'clip' must be [LOW HIGH], finite, with LOW <= HIGH"),
    ("brivel_encode(A, 8, 'table', true(64, 8))", "'table' must be a full real matrix of pixel "
     "numbers, a row a pixel of the patch and a column a direction"),
    ("brivel_encode(A, 8, 'table', 5)", "'n' (8-by-8) does not fit 'table': 1 rows"),
    ("brivel_encode(A, 8, 'colour', 'opponent')",
     "'colour', 'opponent' needs an H-by-W-by-3 picture"),
    ("brivel_encode(A, 8, 'rounding', sparse(0.2))", "'rounding' must be a number from 0 to 0.5"),
    ("brivel_encode(A, sparse(8))", "STEP must be one finite number > 0"),
    ("brivel_encode(B, [8 8])", "STEP must be one finite number > 0 or 3 (one a channel)"),
    ("brivel_decode(S, 'max_pixels', sparse(1e6))", "'max_pixels' must be a number > 0"),
    ("brivel_decode(['ab'; 'cd'])", "STREAM must be a uint8 vector or a file name"),
    ("brivel_rd_curve(A2, 8, 'k', 0)", Whole("brivel_rd_curve: 'k' must be a whole number >= 1; got 0")),
    ("brivel_rd_curve(A2, 8, 'iterations', 101)",
     Whole("brivel_rd_curve: 'iterations' must be a whole number from 0 to 100; got 101")),
    ("brivel_rd_curve(A2, 8, 'm', 1)", Whole("brivel_rd_curve: unknown option 'm'")),
    ("brivel_rd_curve(A2, 8, 'file', tempname())", Whole(
        "brivel_rd_curve: unknown option 'file': the curve keeps none of its streams "
        "(brivel_encode writes one to a file)")),
    ("brivel_rd_curve(A2, [])", Whole("brivel_rd_curve: STEPS must hold at least one step")),
    ("brivel_rd_curve(A2, 8, 'peak', 0)", Whole("brivel_rd_curve: 'peak' must be a real number > 0")),
    ("brivel_rd_curve(A, 8)", Whole(
        "brivel_rd_curve: PICTURE (8-by-8) is smaller than the SSIM's window (11-by-11)")),
    ("brivel_rd_curve({A}, 8)",
     Whole("brivel_rd_curve: PICTURE must be a full real H-by-W or H-by-W-by-C array")),
    ("brivel_rd_curve(300 * ones(16), 8)", Whole(
        "brivel_rd_curve: the range of PICTURE is 0 (outside [0, 255]): give 'peak'")),
    ("brivel_rd_curve(A2, 8, 'csv', '/nonexistent-brivel/c.csv')",
     Whole("brivel_rd_curve: cannot write the file '/nonexistent-brivel/c.csv'")),
    ("brivel_rd_curve(A2, 8, 'csv', 3)", Whole("brivel_rd_curve: 'csv' must be a file name")),
    ("brivel_bd_rate([1 2], [30 31], [1 2], [30 31], 'ab')",
     "PSNR_RANGE must be [LOW HIGH], finite, with LOW < HIGH"),
    ("brivel_bd_rate([1 2], [30 31], [1 2], [30 31], [])",
     "PSNR_RANGE must be [LOW HIGH], finite, with LOW < HIGH"),
    ("brivel_bd_rate([1 2], [30 31], [1 2], [30 31], [NaN 31])",
     "PSNR_RANGE must be [LOW HIGH], finite, with LOW < HIGH"),
    ("brivel_bd_rate([1 2], [30 31], [1 2], [30 31], [30 NaN])",
     "PSNR_RANGE must be [LOW HIGH], finite, with LOW < HIGH"),
    ("brivel_bd_rate([1 2], [30 31], [1 2], [30 31], [31 30])",
     "PSNR_RANGE must be [LOW HIGH], finite, with LOW < HIGH"),
    ("brivel_bd_psnr([1 2], [30 31], [1 2], [30 31], [0 2])",
     "RATE_RANGE must be [LOW HIGH], finite rates > 0, with LOW < HIGH"),
    ("brivel_bd_psnr([1 2], [30 31], [1 2], [30 31], [1 NaN])",
     "RATE_RANGE must be [LOW HIGH], finite rates > 0, with LOW < HIGH"),
    ("brivel_bd_psnr([1 2], [30 31], [1 2], [30 31], [-Inf 2])",
     "RATE_RANGE must be [LOW HIGH], finite rates > 0, with LOW < HIGH"),
    ("brivel_bd_rate([1 2; 3 4], [30 31; 32 33], [1 2], [30 31])",
     "PSNR_A and RATE_A must be vectors, not matrices"),
    ("brivel_bd_psnr([1 2], [30 31], [1 2; 3 4], [30 31; 32 33])",
     "RATE_B and PSNR_B must be vectors, not matrices"),
]
HELPER_RESULTS = [
    ("helper colour, one step as three",
     check("isequal(brivel_encode(B, 8), brivel_encode(B, [8 8 8])) && "
           "isequal(brivel_encode(B, 8, 'offset', 0.1), brivel_encode(B, [8 8 8], 'offset', 0.1))"
           " && isequal(brivel_encode(B, 8, 'colour', 'none'), "
           "Brivel_Encode_Picture(B, 8, 8, [], [8 8 8 0.4 0], [2 0.1 2 8], 3, 0, 0))")),
    ("helper colour curve",
     "U = uint8(B); c = brivel_rd_curve(U, [8 16]); [s, Y] = brivel_encode(U, [16 16 16]);"
     + check("isequal(c.bytes, [c.bytes(1); numel(s)]) && c.bytes(1) > c.bytes(2) && "
             "c.psnr(2) == brivel_psnr(double(U), double(Y), 255)")),
    ("helper table of integers",
     "T8 = brivel_direction_table(8, 8);"
     + check("isequal(brivel_encode(A, 8, 'table', int32(T8)), brivel_encode(A, 8, 'table', T8))")),
    # The files follow the umask, as every file fopen creates.
    ("helper files follow the umask",
     "d = tempname(); mkdir(d); umask(027); brivel_encode(A2, 8, 'file', fullfile(d, 's'));"
     " brivel_rd_curve(A2, 8, 'csv', fullfile(d, 'c')); umask(002);"
     " brivel_encode(A2, 8, 'file', fullfile(d, 't')); a = stat(fullfile(d, 's'));"
     " b = stat(fullfile(d, 'c')); t = stat(fullfile(d, 't')); x = dir(d);"
     " confirm_recursive_rmdir(false); rmdir(d, 's');"
     + check("isequal(bitand([a.mode b.mode t.mode], 511), base2dec({'640', '640', '664'}, 8)') "
             "&& numel(x) == 5")),
]
# Every option of the coding helpers, and their positional arguments, given values of every
# wrong kind: each refused by the helper itself, in the words the caller wrote.
WRONG_VALUES = ["true", "{1}", "struct('a', 1)", "NaN", "[1 2 3]", "2i", "sparse(1)"]
ENCODE_OPTIONS = ["n", "directions", "table", "level", "rounding", "offset", "choice",
                  "lambda", "iterations", "k", "candidates", "clip", "colour", "file"]


def option_cases():
    for value in WRONG_VALUES:
        for option in ENCODE_OPTIONS:
            for caller in ("brivel_encode", "brivel_rd_curve"):
                yield (f"{caller} '{option}' {value}",
                       f"{STREAM} {COLOUR} x = {caller}(A2, 8, '{option}', {value});",
                       Names(caller, f"'{option}'"))
        for option in ("peak", "csv"):
            yield (f"brivel_rd_curve '{option}' {value}",
                   f"{COLOUR} x = brivel_rd_curve(A2, 8, '{option}', {value});",
                   Names("brivel_rd_curve", f"'{option}'"))
        curves = ["[1 2]", "[30 31]", "[1 3]", "[30 32]"]
        for caller, names, bounds in (
                ("brivel_bd_rate", ["RATE_A", "PSNR_A", "RATE_B", "PSNR_B"], "PSNR_RANGE"),
                ("brivel_bd_psnr", ["RATE_A", "PSNR_A", "RATE_B", "PSNR_B"], "RATE_RANGE")):
            for slot, what in enumerate(names + [bounds]):
                changed = curves + [value] if slot == 4 else list(curves)
                if slot < 4:
                    changed[slot] = value
                yield (f"{caller} {what} {value}", call(caller, changed), Names(caller, what))
        for caller, expression, what in (
                ("brivel_encode", f"brivel_encode(A, {value})", "STEP"),
                ("brivel_rd_curve", f"brivel_rd_curve(A2, {value})", "STEPS"),
                ("brivel_decode", f"brivel_decode({value})", "STREAM"),
                ("brivel_decode", f"brivel_decode(S, 'max_pixels', {value})", "'max_pixels'")):
            if what == "STEPS" and value == "[1 2 3]":
                continue  # three steps, a curve of three points
            yield (f"{expression}", f"{STREAM} {COLOUR} x = {expression};", Names(caller, what))


GROUP_OPTIONS = ["method", "stages", "hard", "wiener", "colour", "clip"]
STAGE_FIELDS = ["patch", "step", "search", "group_max", "match", "kinds", "directions", "across",
                "threshold", "kaiser", "combine"]


def group_option_cases():
    for value in WRONG_VALUES:
        for option in GROUP_OPTIONS:
            yield (f"brivel_denoise '{option}' {value}",
                   f"x = brivel_denoise(A, 20, '{option}', {value});",
                   Names("brivel_denoise", f"'{option}'"))
        for field in STAGE_FIELDS:
            if field == "combine" and value in ("true", "sparse(1)"):
                continue  # true, as a flag may be
            for stage in ("hard", "wiener"):
                yield (f"brivel_denoise '{stage}' field '{field}' {value}",
                       f"x = brivel_denoise(A, 20, '{stage}', setfield(struct(), '{field}', "
                       f"{value}));", Names("brivel_denoise", f"'{stage}' field '{field}'"))


def codec_cases():
    for expression, message in CODEC_ERRORS:
        yield f"codec {expression}", f"{STREAM} x = {expression};", message
    for expression, message in HELPER_CHECKS:
        yield f"codec {expression}", f"{STREAM} {COLOUR} x = {expression};", message
    for name, expression in HELPER_RESULTS:
        yield name, f"{COLOUR} {expression}", RESULT
    yield from option_cases()
    # A stream whose step (its eight bytes found by their value, 4) is made 1e308 and whose
    # checksum (CRC-32 of the version byte and every byte from the tenth on) is made right
    # again: its sizes would decode past the double range.
    yield ("codec a stream whose step decodes past the double range",
           STREAM + " p = strfind(char(S'), char(typecast(4, 'uint8'))); h = S;"
           " h(p(1):p(1) + 7) = typecast(1e308, 'uint8'); c = uint32(4294967295);"
           " for b = double([h(5); h(10:end)])', c = bitxor(c, uint32(b)); for k = 1:8,"
           " m = bitand(c, uint32(1)); c = bitshift(c, -1); if m, c = bitxor(c, uint32(3988292384));"
           " end, end, end; h(6:9) = typecast(bitxor(c, uint32(4294967295)), 'uint8');"
           " x = Brivel_Decode_Stream(h);",
           "The stream (first input) cannot be decoded: slice 1 is damaged!")
    # Every byte of a stream changed, and every cut: errors, never a crash or a hang.
    yield ("codec every byte flipped and every cut",
           STREAM + " for i = 1:numel(S), t = S; t(i) = bitxor(t(i), 255);"
           " try, Brivel_Decode_Stream(t); catch, end; try, Brivel_Decode_Stream(S(1:i - 1)); catch, end; end;"
           + check("isequal(size(Brivel_Decode_Stream(S)), [8 8])"), RESULT)
    yield ("codec a row vector stream and the bytes out",
           STREAM + check("isequal(Brivel_Decode_Stream(S'), Brivel_Decode_Stream(S)) && "
                          "isa(brivel_decode(brivel_encode(uint8(A), 4)), 'uint8')"), RESULT)


# Every input of the newer modules, in every class of CLASSES: each call names the input it
# refuses, and none reads another class's data as doubles. Every input is given (and each one
# valid), so that every one is read: rule 5 for the guide, candidates 1 with the choice 1, a
# colour picture for the colour flag. The stream is the one input of another class, uint8.
EVERY_INPUT = [
    ("Brivel_Keep", "", ["C", "5", "1", "1", "abs(C)"],
     ["coefficients (first input)", "rule (second input)",
      "kept count or threshold (third input)", "number of exempt coefficients (fourth input)",
      "guide's coefficients (fifth input)"], None),
    ("Brivel_Paste", "", ["Q", "8", "8", "2", "4", "ones(1, 9)"],
     ["patches (first input)", "height (second input)", "width (third input)",
      "step (fourth input)", "patch size (fifth input)", "weights (sixth input)"], None),
    ("Brivel_Denoise_Picture", "",
     ["A", "T", "1", "4", "2", "5", "1", "1", "4", "A", "1", "0", "1", "1"],
     ["picture (first input)", "Table (second input)", "step (third input)",
      "number of kept coefficients (fourth input)", "decomposition level (fifth input)",
      "rule (sixth input)", "kept count or threshold (seventh input)",
      "number of exempt coefficients (eighth input)", "patch size (ninth input)",
      "guide (tenth input)", "weighting (eleventh input)", "progress (twelfth input)",
      "candidates (thirteenth input)", "choice (fourteenth input)"], None),
    ("Brivel_Pick_Dir_Rated", "", ["P", "T", "k", "L", "1", "ones(1, 3)"],
     ["patches (first input)", "Table (second input)",
      "number of kept coefficients (third input)", "decomposition level (fourth input)",
      "rate weight lambda (fifth input)", "direction bits (sixth input)"], None),
    ("Brivel_Coded_Rate", "", ["C", "4", "G"],
     ["coefficients (first input)", "quantiser step (second input)",
      "directions (third input)"], None),
    ("Brivel_Quantise", "", ["A", "4", "0.4"],
     ["values (first input)", "quantiser step (second input)", "rounding (third input)"], None),
    ("Brivel_Dequantise", "", ["round(A)", "4", "0.1"],
     ["quantised values (first input)", "quantiser step (second input)",
      "reconstruction offset (third input)"], None),
    ("Brivel_Denoise_Groups", "",
     ["cat(3, A, A, A)", "20", "2", "[8 3 4 16 2500 8 0 0 2.7 2 0]",
      "[8 3 4 32 400 6 4 0 0 2 1]", "1"],
     ["picture (first input)", "sigma (second input)", "stages (third input)",
      "hard stage (fourth input)", "Wiener stage (fifth input)", "shared (sixth input)"], None),
    ("Brivel_Block_Transform", "", ["P", "3", "4", "1", "1"],
     ["data (first input)", "transform kind (second input)", "patch size (third input)",
      "decomposition level (fourth input)", "inverse flag (fifth input)"], None),
    ("Brivel_Encode_Picture", "", ["A", "8", "8", "3", "4", "[2 0.1 2 8]", "3", "[0 255]"],
     ["picture (first input)", "table (second input)", "patch size (third input)",
      "level (fourth input)", "quantiser (fifth input)", "choice (sixth input)",
      "candidates (seventh input)", "samples (eighth input)"], None),
    ("Brivel_Encode_Picture", "",
     ["cat(3, A, A, A)", "8", "8", "3", "[4 4 4]", "[2 0.1 2 8]", "3", "0", "1"],
     [None] * 8 + ["colour (ninth input)"], [8]),
    ("Brivel_Decode_Stream", STREAM, ["S", "1e6"],
     ["stream (first input)", "pixel limit (second input)"], None),
]
# The stream is read as bytes: uint8 decodes, every other class is refused as what it is not
# (a sparse array as a double one: Octave keeps no sparse uint8).
STREAM_CLASSES = {cls: (form, "The stream (first input) must be a uint8 vector!")
                  for cls, form in CLASSES.items()}
STREAM_CLASSES["uint8"] = ("uint8({})", RESULT)
STREAM_CLASSES["sparse"] = ("sparse(double({}))", STREAM_CLASSES["sparse"][1])
OTHER_CLASSES = {("Brivel_Decode_Stream", 0): STREAM_CLASSES}


def every_input_cases():
    for module, setup, args, names, slots in EVERY_INPUT:
        yield (f"{module} every input given", setup + call(module, args), RESULT)
        for slot in range(len(args)) if slots is None else slots:
            forms = OTHER_CLASSES.get((module, slot), {
                cls: (form, FULL_DOUBLE.format(names[slot])) for cls, form in CLASSES.items()})
            for cls, (form, expected) in forms.items():
                changed = list(args)
                changed[slot] = form.format(args[slot])
                yield (f"{module} {cls} input {slot + 1} of {len(args)}",
                       setup + call(module, changed), expected)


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
    if isinstance(expected, Names):
        if (not message.startswith(expected.caller + ": ") or expected.what not in message
                or " input)" in message):
            return name, f"expected an error of {expected.caller} naming {expected.what}, got '{message}'"
        return name, None
    if isinstance(expected, Whole):
        return name, None if message == expected else f"expected '{expected}', got '{message}'"
    prefix, _, text = message.partition(": ")
    if text != expected:
        return name, f"expected '{expected}', got '{message}'"
    return name, None


def main():
    all_cases = (list(cases()) + list(experiment_cases()) + list(every_input_cases())
                 + list(group_option_cases()))
    if len(sys.argv) > 3:  # only the cases whose names hold this text
        all_cases = [case for case in all_cases if sys.argv[3] in case[0]]
    workers = max(2, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(run, all_cases))
    failures = [(name, why) for name, why in results if why]
    for name, why in failures:
        print(f"FAIL {name}: {why}")
    print(f"{len(all_cases) - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures or not all_cases else 0)


main()
