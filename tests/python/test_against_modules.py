# SPDX-License-Identifier: BSD-3-Clause
"""The package and the Octave modules agree bit for bit on the same seeded cases."""
import functools
import os

import numpy as np
import pytest

import brivel
from conftest import same_bits


# These tests are of the patch method (denoise's method="patches"), the default of earlier
# releases, by its own options.
patch_denoise = functools.partial(brivel.denoise, method="patches")


def seeded_patches(rng, n_patches, m, is_complex=False):
    """Gaussian patches with a zero, a constant and a NaN-free tied patch among them."""
    values = rng.standard_normal((n_patches, m))
    values[0] = 0.0
    values[1] = 3.5
    values[2] = np.arange(m) % 2  # the same score along many scans
    if is_complex:
        values = values + 1j * rng.standard_normal((n_patches, m))
    return values


def odd_table(rng, d, m, permutations=True):
    """D scans of M pixels: permutations, or rows that name some pixels twice."""
    if permutations:
        return np.stack([rng.permutation(m) for _ in range(d)])
    return rng.integers(0, m, size=(d, m))


def module_table(table):
    return np.asarray(table, dtype=np.float64) + 1.0  # one-based pixel numbers


def level_literal(level):
    return "Inf" if level is None else str(level)


def test_direction_table_matches_toolbox(octave):
    sizes = [(1, 1), (3, 4), (5, 7), (8, 8), (16, 16)]
    for n, count in sizes:
        # The toolbox numbers pixels column by column from 1; convert to row-major from 0.
        octave.call(f"mod(brivel_direction_table({n}, {count}) - 1, {n}) * {n} + "
                    f"floor((brivel_direction_table({n}, {count}) - 1) / {n})", (count, n * n))
    for (n, count), expected in zip(sizes, octave.run()):
        assert np.array_equal(brivel.direction_table(n, count), expected), (n, count)


def test_pick_dir_matches_module(octave):
    rng = np.random.default_rng(10)
    cases = []
    for m, table in [(64, brivel.direction_table(8, 8)), (7, odd_table(rng, 5, 7)),
                     (16, odd_table(rng, 4, 16, permutations=False))]:
        patches = seeded_patches(rng, 301, m)
        patches[3, m // 2] = np.nan
        for k, level in [(0, None), (3, 2), (8, None), (m + 5, 50), (4, 0), (2, -1)]:
            cases.append((patches, table, k, level))
            octave.call(f"Pick_Dir({{0}}, {{1}}, {k}, {level_literal(level)}) - 1",
                        (len(patches),), patches, module_table(table))
    for (patches, table, k, level), expected in zip(cases, octave.run()):
        assert np.array_equal(brivel.pick_dir(patches, table, k, level), expected), (k, level)


def test_transforms_match_modules(octave):
    rng = np.random.default_rng(11)
    cases = []
    for m, table in [(64, brivel.direction_table(8, 8)), (7, odd_table(rng, 3, 7)),
                     (12, odd_table(rng, 3, 12, permutations=False))]:
        for is_complex in (False, True):
            patches = seeded_patches(rng, 97, m, is_complex)
            directions = rng.integers(0, len(table), size=len(patches))
            for level in (None, 2, 0, 40):
                cases.append((patches, directions, table, level))
                lit = level_literal(level)
                octave.call(f"Brivel_Forward_Complex({{0}}, {{1}}, {{2}}, {lit})", patches.shape,
                            patches, directions, module_table(table))
                octave.call(f"Brivel_Backward_Complex({{0}}, {{1}}, {{2}}, {lit})", patches.shape,
                            patches, directions, module_table(table))
    results = octave.run()
    for i, (patches, directions, table, level) in enumerate(cases):
        forward = brivel.forward(patches, directions, table, level)
        backward = brivel.backward(patches, directions, table, level)
        assert same_bits(forward, results[2 * i]), (patches.shape, level)
        assert same_bits(backward, results[2 * i + 1]), (patches.shape, level)


def test_keep_matches_module(octave):
    rng = np.random.default_rng(12)
    cases = []
    for is_complex in (False, True):
        values = rng.standard_normal((211, 16)) * 3
        if is_complex:
            values = values + 1j * rng.standard_normal(values.shape)
        values[5] = np.round(values[5])  # ties
        values[7, 3] = np.nan
        for rule, number, exempt, literal in [("k", 3, 0, "1, 3"), ("k", 0, 1, "1, 0"),
                                               ("budget", 700, 0, "2, 700"),
                                               ("budget", 10**6, 2, "2, 1e6"),
                                               ("hard", 2.5, 1, "3, 2.5"), ("soft", 1.0, 0, "4, 1")]:
            cases.append((values, rule, number, exempt))
            octave.call(f"Brivel_Keep({{0}}, {literal}, {exempt})", values.shape, values)
    for (values, rule, number, exempt), expected in zip(cases, octave.run()):
        got = brivel.keep(values, **{rule: number}, exempt=exempt)
        assert same_bits(got, expected), (rule, number, exempt, values.dtype)


def test_helpers_match_toolbox(octave):
    """approximate, denoise and unpatch give the toolbox helpers' pictures bit for bit: ties
    and pasting follow the picture's geometry, not either host's patch order."""
    rng = np.random.default_rng(13)
    y, x = np.mgrid[0:70, 0:83]
    clean = 120 + 80 * np.sin(0.3 * x + 0.2 * y) * ((x - 40) ** 2 + (y - 30) ** 2 < 900)
    noisy = clean + rng.normal(0, 15, clean.shape)
    tiled = np.tile(np.round(rng.uniform(0, 255, (8, 8))), (9, 11))[:70, :83]  # ties
    cases = []

    def picture_call(expression, picture, python):
        # The toolbox takes the picture as it is laid out (H-by-W) and gives it back so.
        cases.append(python)
        octave.call(f"({expression.format('(' + '{0}' + ')' + chr(39))}){chr(39)}",
                    picture.shape, picture)

    for step, rule, threshold in [(1, "hard", 3.3), (3, "soft", 1.2), (8, "hard", 2.0)]:
        picture_call(f"brivel_denoise({{}}, 15, 'method', 'patches', 'step', {step}, "
                     f"'rule', '{rule}', "
                     f"'threshold', {threshold})", noisy,
                     patch_denoise(noisy, 15, step=step, rule=rule, threshold=threshold))
    for picture in (noisy, tiled):
        approximation = brivel.approximate(picture, 8, k=6)
        picture_call("brivel_approximate({}, 8, 6).picture", picture, approximation.image)
        picture_call("brivel_approximate({}, 8, 6).plain", picture, approximation.plain)
        for budget in (250, 1001):
            picture_call(f"brivel_approximate({{}}, 8, [], 'budget', {budget}).picture", picture,
                         brivel.approximate(picture, 8, budget=budget).image)
    n, step = 5, 2
    patches = rng.normal(0, 50, brivel.patches(noisy, n, step).shape)  # disagreeing patches
    rows, cols = (len(range(0, length - n + 1, step)) + ((length - n) % step != 0)
                  for length in noisy.shape)
    # The same patches in the modules' layout: column of positions by column, pixels
    # column-major.
    module_patches = patches.reshape(rows, cols, n, n).transpose(1, 0, 3, 2).reshape(patches.shape)
    cases.append(brivel.unpatch(patches, n, noisy.shape, step))
    octave.call(f"brivel_unpatch({{0}}, {n}, 70, 83, {step})'", noisy.shape, module_patches)
    for i, (expected, got) in enumerate(zip(cases, octave.run())):
        assert same_bits(got, expected), i


def test_study_calls_match_toolbox(octave):
    """Scores and the rate-aware choice, coded rates, SSIM, the noise estimate, opponent
    colours, tables of one's own and per-channel sigmas: the same bits in both hosts."""
    rng = np.random.default_rng(23)
    y, x = np.mgrid[0:61, 0:75]
    clean = 120 + 70 * np.sin(0.25 * x - 0.1 * y) * ((x - 35) ** 2 + (y - 30) ** 2 < 700)
    noisy = clean + rng.normal(0, 12, clean.shape)
    rgb = np.stack([noisy, np.roll(noisy, 5, axis=1), 255 - noisy], axis=2)
    table = brivel.direction_table(8, 8)
    P = brivel.patches(noisy, 8, 3)
    bits = np.array([0.0, 2.5, 3, 3, 2.5, 3, 3, 3])
    cases = []

    def both(expression, shape, python, *arrays):
        cases.append(python)
        octave.call(expression, shape, *arrays)

    def picture_call(expression, picture, python):
        cases.append(python)
        octave.call(f"({expression.format('(' + '{0}' + ')' + chr(39))}){chr(39)}",
                    picture.shape, picture)

    def colour_call(expression, python):
        # The toolbox gets the H-by-W-by-3 picture; its result goes back in C order.
        cases.append(python)
        picture = "cat(3, {0}', {1}', {2}')"
        octave.call(f"permute({expression.replace('{}', picture)}, [3 2 1])", python.shape,
                    *(np.ascontiguousarray(rgb[:, :, c]) for c in range(3)))

    for weight in (0.0, 40.0):
        d, scores = brivel.pick_dir(P, table, 8, None, rate_weight=weight, direction_bits=bits,
                                    return_scores=True)
        both(f"Brivel_Pick_Dir_Rated({{0}}, {{1}}, 8, Inf, {weight}, {{2}}) - 1", d.shape, d, P,
             module_table(table), bits)
        both(f"nthargout(2, @Brivel_Pick_Dir_Rated, {{0}}, {{1}}, 8, Inf, {weight}, {{2}})",
             scores.shape, scores, P, module_table(table), bits)
    C = brivel.forward(P, brivel.pick_dir(P, table, 8), table)
    d = brivel.pick_dir(P, table, 8)
    for step in (1.0, 7.5, 20.0):
        rate = brivel.coded_rate(C, step, d)
        both(f"Brivel_Coded_Rate({{0}}, {step}, {{1}})", (2,),
             np.array([rate.coefficients, rate.directions]), C, d.astype(np.float64))
    both("brivel_ssim({0}', {1}')", (1,), np.array([brivel.ssim(clean, noisy)]), clean, noisy)
    both("brivel_ssim({0}', {1}', 300)", (1,), np.array([brivel.ssim(clean, noisy, 300)]),
         clean, noisy)
    both("brivel_estimate_sigma({0}')", (1,), np.array([brivel.estimate_sigma(noisy)]), noisy)
    colour_call("brivel_opponent({})", brivel.to_opponent(rgb))
    colour_call("brivel_opponent(brivel_opponent({}), 'inverse')",
                brivel.from_opponent(brivel.to_opponent(rgb)))
    own = table[[0, 2, 5]]
    # The same scans as the toolbox numbers them: column by column, from 1.
    toolbox_own = ((own % 8) * 8 + own // 8).astype(np.float64) + 1.0
    both("brivel_denoise({0}', 12, 'method', 'patches', 'table', {1})'", noisy.shape,
         patch_denoise(noisy, 12, table=own), noisy, toolbox_own)
    picture_call("brivel_denoise({}, [], 'method', 'patches', 'step', 2, 'clip', [40 200])",
                 noisy,
                 patch_denoise(noisy, None, step=2, clip=(40, 200)))
    colour_call("brivel_denoise({}, [10 14 18], 'method', 'patches', 'step', 4)",
                patch_denoise(rgb, [10, 14, 18], step=4))
    colour_call("brivel_denoise({}, 12, 'method', 'patches', 'step', 4, 'colour', 'opponent')",
                patch_denoise(rgb, 12, step=4, colour="opponent"))
    colour_call("brivel_approximate({}, 8, 6, 'colour', 'opponent').picture",
                brivel.approximate(rgb, 8, 6, colour="opponent").picture)
    picture_call(f"brivel_approximate({{}}, 8, 6, 'rate_weight', 30, 'direction_bits', "
                 f"[{' '.join(map(str, bits))}], 'pick_k', 10).picture", noisy,
                 brivel.approximate(noisy, 8, 6, rate_weight=30, direction_bits=bits,
                                    pick_k=10).picture)
    results = octave.run()
    assert len(results) == len(cases)
    for i, (expected, got) in enumerate(zip(cases, results)):
        assert same_bits(got, expected), i


def test_patch_shapes_match_toolbox(octave):
    """h-by-w patches with steps of their own down and across: tables, pasting, the fused
    denoiser and approximations give the same bits in both hosts."""
    rng = np.random.default_rng(29)
    y, x = np.mgrid[0:53, 0:71]
    clean = 110 + 75 * np.sin(0.2 * x + 0.35 * y) * ((x - 30) ** 2 + (y - 25) ** 2 < 600)
    noisy = clean + rng.normal(0, 15, clean.shape)
    cases = []

    def picture_call(expression, python):
        cases.append(python)
        octave.call(f"({expression.format('(' + '{0}' + ')' + chr(39))}){chr(39)}",
                    noisy.shape, noisy)

    for (h, w), count in [((2, 3), 4), ((4, 8), 8), ((8, 3), 6)]:
        table = f"brivel_direction_table([{h} {w}], {count})"
        cases.append(brivel.direction_table((h, w), count))
        octave.call(f"mod({table} - 1, {h}) * {w} + floor(({table} - 1) / {h})",
                    (count, h * w))
    for shape, step in [((4, 8), (2, 3)), ((8, 4), 1), ((3, 6), (3, 6))]:
        steps = np.broadcast_to(step, 2)
        picture_call(f"brivel_denoise({{}}, 15, 'method', 'patches', "
                     f"'n', [{shape[0]} {shape[1]}], "
                     f"'step', [{steps[0]} {steps[1]}])",
                     patch_denoise(noisy, 15, n=shape, step=step))
    picture_call("brivel_approximate({}, [4 8], 5).picture",
                 brivel.approximate(noisy, (4, 8), k=5).picture)
    with pytest.warns(UserWarning, match="holds 5 distinct scans: on 8-by-2 patches"):
        narrow = brivel.approximate(noisy, (8, 2), budget=300).picture
    picture_call("brivel_approximate({}, [8 2], [], 'budget', 300).picture", narrow)
    (h, w), (down, across) = (3, 5), (2, 3)
    patches = rng.normal(0, 50, brivel.patches(noisy, (h, w), (down, across)).shape)
    grid = brivel.patch_grid(noisy.shape, (h, w), (down, across))
    # The same patches in the modules' layout: column of positions by column, pixels
    # column-major.
    module_patches = patches.reshape(grid.rows, grid.cols, h, w).transpose(1, 0, 3, 2)
    cases.append(brivel.unpatch(patches, (h, w), noisy.shape, (down, across)))
    octave.call(f"brivel_unpatch({{0}}, [{h} {w}], 53, 71, [{down} {across}])'", noisy.shape,
                module_patches.reshape(patches.shape))
    for i, (expected, got) in enumerate(zip(cases, octave.run())):
        assert same_bits(got, expected), i


def test_guides_and_two_stages_match_toolbox(octave):
    """Directions from a guide, Wiener shrinkage, weighted pasting and two stages: the same
    bits in both hosts, and the separate Python calls give the fused ones."""
    rng = np.random.default_rng(31)
    y, x = np.mgrid[0:50, 0:67]
    clean = 100 + 70 * np.sin(0.22 * x - 0.3 * y) * ((x - 30) ** 2 + (y - 22) ** 2 < 500)
    noisy = clean + rng.normal(0, 15, clean.shape)
    guide = patch_denoise(noisy, 15, step=2)
    cases = []

    def picture_call(expression, python, *pictures):
        cases.append(python)
        octave.call(f"({expression})'", noisy.shape, *pictures)

    for options, python in [
        ("'stages', 2", dict(stages=2)),
        ("'stages', 2, 'weighted', true, 'n', [4 8], 'step', [1 2]",
         dict(stages=2, weighted=True, n=(4, 8), step=(1, 2))),
        ("'rule', 'wiener', 'guide', {1}', 'step', 3", dict(rule="wiener", guide=guide, step=3)),
        ("'guide', {1}', 'weighted', true", dict(guide=guide, weighted=True)),
        ("'stages', 2, 'first_stage', 'dct', 'candidates', 'directions+dct', 'choice', "
         "'least-error', 'weighted', true, 'step', 2",
         dict(stages=2, first_stage="dct", candidates="directions+dct", choice="least-error",
              weighted=True, step=2)),
        ("'rule', 'wiener', 'guide', {1}', 'candidates', 'dct', 'n', [4 8], 'step', [2 3]",
         dict(rule="wiener", guide=guide, candidates="dct", n=(4, 8), step=(2, 3))),
        ("'rule', 'wiener', 'guide', {1}', 'choice', 'least-error', 'step', 3",
         dict(rule="wiener", guide=guide, choice="least-error", step=3)),
    ]:
        picture_call(f"brivel_denoise({{0}}', 15, 'method', 'patches', {options})",
                     patch_denoise(noisy, 15, **python),
                     noisy, guide)
    picture_call("brivel_approximate({0}', 8, 5, 'guide', {1}').picture",
                 brivel.approximate(noisy, 8, k=5, guide=guide).picture, noisy, guide)
    # Wiener by hand: the fused call's bits from the separate calls.
    table = brivel.direction_table(8, 8)
    P, Q = brivel.patches(noisy, 8, 2), brivel.patches(guide, 8, 2)
    d = brivel.pick_dir(Q, table, 8)
    kept = brivel.keep(brivel.forward(P, d, table), wiener=15, guide=brivel.forward(Q, d, table),
                       exempt=1)
    by_hand = brivel.unpatch(brivel.backward(kept, d, table), 8, noisy.shape, 2)
    assert same_bits(by_hand, patch_denoise(noisy, 15, step=2, rule="wiener", guide=guide))
    weights = rng.uniform(0.1, 2.0, len(P))
    cases.append(brivel.unpatch(P, 8, noisy.shape, 2, weights=weights))
    grid = brivel.patch_grid(noisy.shape, 8, 2)
    module_patches = P.reshape(grid.rows, grid.cols, 8, 8).transpose(1, 0, 3, 2).reshape(P.shape)
    module_weights = weights.reshape(grid.rows, grid.cols).T.reshape(-1)
    octave.call("Brivel_Paste({0}, 50, 67, 2, 8, {1})'", noisy.shape, module_patches,
                module_weights[None, :])
    for i, (expected, got) in enumerate(zip(cases, octave.run())):
        assert same_bits(got, expected), i


def _record_text(value):
    """A record's value as both hosts print it: numbers to 17 digits, in a row."""
    if value is None:
        return "[]"
    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    if isinstance(value, str):
        return value
    if isinstance(value, (list, tuple, np.ndarray)):
        return " ".join(_record_text(v) for v in np.ravel(np.asarray(value, dtype=object)))
    return f"{float(value):.17g}".lower()


def test_records_are_the_same_in_both_hosts(octave, tmp_path):
    """Every result's record has the same keys and values in both hosts: the table by its
    digest, sigma given or estimated, the level, colour and clip in the same words."""
    rng = np.random.default_rng(44)
    noisy = 100 + rng.normal(0, 15, (40, 48))
    rgb = np.stack([noisy, noisy[::-1], noisy[:, ::-1]], axis=2)
    table = brivel.direction_table((4, 8), 3)[::-1]  # a table of one's own: its rows reversed
    module_table = brivel._tables.row_major_indices(table, (8, 4)).T + 1
    for name, array in (("noisy", noisy), ("rgb", rgb), ("table", module_table)):
        np.asfortranarray(array, dtype=np.float64).ravel(order="K").tofile(tmp_path / name)
    shapes = {"noisy": "40, 48", "rgb": "40, 48, 3", "table": f"{module_table.shape[0]}, "
                                                               f"{module_table.shape[1]}"}
    cases = [
        ("[~, r] = brivel_denoise(noisy, 15, 'method', 'patches'); r = r.parameters;",
         patch_denoise(noisy, 15, return_details=True).parameters),
        ("[~, r] = brivel_denoise(noisy, [], 'method', 'patches', 'stages', 2, 'clip', "
         "[0 255]); r = r.parameters;",
         patch_denoise(noisy, None, stages=2, clip=(0, 255), return_details=True).parameters),
        ("[~, r] = brivel_denoise(noisy, 15, 'method', 'patches', 'stages', 2, "
         "'first_stage', 'dct', 'candidates', "
         "'directions+dct', 'choice', 'least-error'); r = r.parameters;",
         patch_denoise(noisy, 15, stages=2, first_stage="dct", candidates="directions+dct",
                        choice="least-error", return_details=True).parameters),
        ("[~, r] = brivel_denoise(rgb, 12, 'method', 'patches', 'colour', 'opponent', "
         "'level', 3); r = r.parameters;",
         patch_denoise(rgb, 12, colour="opponent", level=3, return_details=True).parameters),
        ("[~, r] = brivel_denoise(noisy, 15, 'method', 'patches', 'n', [4 8], 'step', "
         "[1 2], 'table', table); "
         "r = r.parameters;",
         patch_denoise(noisy, 15, n=(4, 8), step=(1, 2), table=table,
                        return_details=True).parameters),
        ("r = brivel_approximate(noisy, 8, 5); r = r.parameters;",
         brivel.approximate(noisy, 8, k=5).parameters),
        ("r = brivel_approximate(noisy, [4 8], [], 'budget', 300, 'table', table, "
         "'rate_weight', 2, 'direction_bits', [1 2 3]); r = r.parameters;",
         brivel.approximate(noisy, (4, 8), budget=300, table=table, rate_weight=2,
                            direction_bits=[1, 2, 3]).parameters),
    ]
    script = tmp_path / "records.m"
    with open(script, "w") as f:
        f.write("1;\nfunction show(s)\n  keys = fieldnames(s);\n  for i = 1:numel(keys)\n"
                "    v = s.(keys{i});\n    if ischar(v)\n      t = v;\n    elseif isempty(v)\n"
                "      t = '[]';\n    elseif islogical(v)\n      t = 'false';\n      if v\n"
                "        t = 'true';\n      end\n    else\n"
                "      t = lower(strtrim(sprintf('%.17g ', v)));\n    end\n"
                "    printf('%s=%s\\n', keys{i}, t);\n  end\n  printf('--\\n');\nend\n")
        for name, shape in shapes.items():
            f.write(f"h = fopen('{tmp_path / name}'); {name} = reshape(fread(h, Inf, 'double'), "
                    f"{shape}); fclose(h);\n")
        for expression, _ in cases:
            f.write(expression + " show(r);\n")
    result = __import__("subprocess").run(
        [os.environ["BRIVEL_OCTAVE_CLI"], "--norc", "--no-window-system", "--eval",
         f"addpath('{os.environ['BRIVEL_OCTAVE_PATH']}'); source('{script}');"],
        capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr
    printed = result.stdout.split("--\n")[:-1]
    assert len(printed) == len(cases)
    for text, (expression, python) in zip(printed, cases):
        octave_record = dict(line.split("=", 1) for line in text.strip().splitlines())
        python_record = {key: _record_text(value) for key, value in python.items()}
        assert octave_record == python_record, expression
