# SPDX-License-Identifier: BSD-3-Clause
"""Runs calls through the Octave modules, for comparison with the package bit for bit.

ctest sets BRIVEL_OCTAVE_CLI (the octave-cli program) and BRIVEL_OCTAVE_PATH (the built
modules and the toolbox). Arrays travel as raw float64 files: an (N, M) C-ordered array is the
modules' M-by-N matrix byte for byte, so no value is converted on the way.
"""
import os
import subprocess

import numpy as np
import pytest


class OctaveBatch:
    """Collects module calls, runs them in one octave-cli process, returns their outputs."""

    def __init__(self, directory):
        self.directory = directory
        self.lines = []
        self.outputs = []

    def _write(self, array):
        name = f"a{len(self.lines)}_{len(os.listdir(self.directory))}"
        path = os.path.join(self.directory, name)
        array = np.asarray(array)
        # (N, M) is read as M-by-N; a 1-D array as a row.
        shape = f"1, {array.size}" if array.ndim == 1 else f"{array.shape[1]}, {array.shape[0]}"
        if np.iscomplexobj(array):
            np.ascontiguousarray(array.real, dtype=np.float64).tofile(path + "r")
            np.ascontiguousarray(array.imag, dtype=np.float64).tofile(path + "i")
            return f"complex(rd('{path}r', {shape}), rd('{path}i', {shape}))"
        np.ascontiguousarray(array, dtype=np.float64).tofile(path)
        return f"rd('{path}', {shape})"

    def call(self, expression, shape, *arrays):
        """Queues `expression` (a format string with {0}, {1}, ... for the arrays); its
        result comes back as an array of `shape` (C order) and, if complex, complex."""
        names = [self._write(a) for a in arrays]
        out = os.path.join(self.directory, f"out{len(self.outputs)}")
        self.lines.append(f"wr('{out}', {expression.format(*names)});")
        self.outputs.append((out, shape))
        return len(self.outputs) - 1

    def run(self):
        script = os.path.join(self.directory, "batch.m")
        with open(script, "w") as f:
            f.write("1;\n")
            f.write("function x = rd(p, r, c)\n  f = fopen(p); x = reshape(fread(f, Inf, 'double'), r, c); fclose(f);\nend\n")
            f.write("function wr(p, x)\n  f = fopen([p 'r'], 'w'); fwrite(f, real(x), 'double'); fclose(f);\n"
                    "  if iscomplex(x)\n    f = fopen([p 'i'], 'w'); fwrite(f, imag(x), 'double'); fclose(f);\n  end\nend\n")
            f.write("\n".join(self.lines) + "\n")
        env = dict(os.environ, BRIVEL_NUM_THREADS="1")
        result = subprocess.run(
            [os.environ["BRIVEL_OCTAVE_CLI"], "--norc", "--no-window-system", "--eval",
             f"addpath('{os.environ['BRIVEL_OCTAVE_PATH']}'); source('{script}');"],
            env=env, capture_output=True, text=True, timeout=600,
        )
        assert result.returncode == 0, result.stderr
        values = []
        for out, shape in self.outputs:
            value = np.fromfile(out + "r", dtype=np.float64).reshape(shape)
            if os.path.exists(out + "i"):
                # Plane by plane: real + 1j * imag would spread a NaN of the imaginary plane.
                planes = value
                value = np.empty(shape, dtype=np.complex128)
                value.real = planes
                value.imag = np.fromfile(out + "i", dtype=np.float64).reshape(shape)
            values.append(value)
        return values


@pytest.fixture
def octave(tmp_path):
    if "BRIVEL_OCTAVE_CLI" not in os.environ or "BRIVEL_OCTAVE_PATH" not in os.environ:
        pytest.skip("BRIVEL_OCTAVE_CLI and BRIVEL_OCTAVE_PATH name the Octave modules (ctest sets them)")
    return OctaveBatch(str(tmp_path))


def same_bits(a, b):
    """Equal to the bit, NaN and the sign of zero included."""
    a, b = np.asarray(a), np.asarray(b)
    if a.shape != b.shape or np.iscomplexobj(a) != np.iscomplexobj(b):
        return False
    if np.iscomplexobj(a):
        return same_bits(a.real, b.real) and same_bits(a.imag, b.imag)
    return np.array_equal(np.ascontiguousarray(a, dtype=np.float64).view(np.uint64),
                          np.ascontiguousarray(b, dtype=np.float64).view(np.uint64))
