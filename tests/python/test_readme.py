# SPDX-License-Identifier: BSD-3-Clause
"""The README's worked Python example runs as written and denoises its picture."""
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
