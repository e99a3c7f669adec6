# SPDX-License-Identifier: BSD-3-Clause
"""The grouped denoiser's study (study/grouped.py): its rule for choosing the default, and
that every setting of its grid is one the package takes."""
import importlib.util
import os

import numpy as np
import pytest

import brivel


def _study():
    # By its path, so that the study's other modules do not join the tests' imports.
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "study",
                        "grouped.py")
    found = importlib.util.spec_from_file_location("grouped_study", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


study = _study()

# (mean PSNR per setting, seconds per setting, the index chosen); the first setting is
# BM3D, whose time the others' are measured against.
CHOICES = [
    ([30.0, 30.2, 30.1], [1.0, 2.5, 1.9], 2),  # the best mean is too slow
    ([30.0, 30.2], [1.0, 2.0], 1),  # exactly twice BM3D's time is within the limit
    ([30.0, 30.2], [1.0, 2.0000001], 0),  # just over it is not
    ([30.0, 29.9, 29.0], [1.0, 1.1, 0.5], 0),  # BM3D itself the best
    ([30.0, 30.1, 30.1], [1.0, 1.5, 1.2], 1),  # equal means: the one listed first
    ([30.0, 30.5], [2.0, 3.9], 1),  # the limit is relative to BM3D's time, not in seconds
    ([30.0, 31.0, 30.5], [1.0, 0.1, 1.0], 1),  # faster than BM3D takes part too
    ([30.0, 31.0, 32.0], [1.0, 2.5, 3.0], 0),  # every other setting too slow
]


@pytest.mark.parametrize("means, seconds, chosen", CHOICES)
def test_rule_takes_the_best_mean_within_twice_bm3ds_time(means, seconds, chosen):
    assert study.choose(means, seconds) == chosen


def test_grid_starts_with_bm3d_and_names_every_setting_once():
    names = [name for name, _, _ in study.GRID]
    assert study.GRID[0][1:] == ({}, {})
    assert len(set(names)) == len(names)


@pytest.mark.parametrize("sigma", [25.0, 50.0])
@pytest.mark.parametrize("index", range(len(study.GRID)))
def test_every_setting_of_the_grid_is_taken_and_denoises(index, sigma):
    _, hard, wiener = study.GRID[index]
    y, x = np.mgrid[0:48, 0:48].astype(np.float64)
    clean = np.where(x + y > 47, 180.0, 60.0)
    noisy = study.noisy_version(clean, sigma, 0)
    out = study.grouped(noisy, sigma, hard, wiener)
    assert brivel.psnr(clean, np.clip(out, 0, 255), 255) > \
        brivel.psnr(clean, np.clip(noisy.astype(np.float64), 0, 255), 255) + 3
    stages = study.resolved(hard, wiener, sigma)
    for stage, given in (("hard", hard), ("wiener", wiener)):
        assert {k: stages[stage][k] for k in given} == given


def test_the_package_default_is_a_setting_of_the_grid():
    # The default the study chose is the one the package runs, at every sigma; kinds name the
    # same stage in any order, and any other field makes another.
    for sigma in study.SIGMAS:
        package = brivel.group_settings("groups", sigma)
        assert any(study.same_stages(study.resolved(h, w, sigma), package)
                   for _, h, w in study.GRID)
    stages = study.resolved({"kinds": "bior15+dct"}, {}, 25)
    assert study.same_stages(stages, study.resolved({"kinds": "dct+bior15"}, {}, 25))
    assert not study.same_stages(stages, study.resolved({"kinds": "dct+bior15", "step": 4}, {}, 25))
