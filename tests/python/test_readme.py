# SPDX-License-Identifier: BSD-3-Clause
"""The worked Python examples of the README and of the package's own README run as written
and denoise their pictures."""
import os

import numpy as np


def test_worked_example_runs():
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("```python\nimport numpy as np\nimport brivel\n") + len("```python\n")
    example = text[start:text.index("```", start)]
    names = {}
    exec(compile(example, "README.md", "exec"), names)  # noqa: S102 - the project's own text
    assert names["R"].shape == names["image"].shape
    assert names["brivel"].psnr(names["image"], names["clean"]) > \
        names["brivel"].psnr(names["image"], names["noisy"]) + 10
    assert np.count_nonzero(names["small"], axis=1).max() <= 8


def test_package_readme_example_runs():
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(root, "python", "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("```python\n") + len("```python\n")
    names = {}
    exec(compile(text[start:text.index("```", start)], "python/README.md", "exec"), names)  # noqa: S102
    psnr = names["brivel"].psnr
    assert psnr(names["image"], names["clean"]) > psnr(names["image"], names["noisy"]) + 3
    assert names["result"].psnr == psnr(names["image"], names["result"].image)
