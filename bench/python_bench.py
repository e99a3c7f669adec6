# SPDX-License-Identifier: BSD-3-Clause
"""Times the Python package beside the Octave modules, on the very same inputs, and the plain
Haar step against PyWavelets' wavedec.

    python_bench.py OCTAVE_CLI OCTAVE_PATH [REPEATS]

Every workload's zero-mean Gaussian patches, table and directions are written to raw files
that one octave-cli process, kept open, reads; the module and the package are then timed in
turn on the same arrays, so that both see the same drift of this machine's speed. Figures are
medians of REPEATS calls (default 11) after a warm-up, in milliseconds, on one thread
(BRIVEL_NUM_THREADS=1 and threads=1) and on every CPU the process may use.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

import brivel
from timing import median_ms

WORKLOADS = [
    # name, patch side, N, D, k, level, complex
    ("(a) 8x8", 8, 65536, 8, 8, 3, False),
    ("(b) 4x4", 4, 262144, 4, 4, 2, False),
    ("(c) 16x16", 16, 8192, 16, 16, 4, False),
    ("(a) 8x8 complex", 8, 65536, 8, 8, 3, True),
]


ROUNDS = 5


def bench_table(rng, n, d):
    """The identity, the transposed scan, the two diagonals, then seeded permutations."""
    scans = brivel.direction_table(n, 4)  # rows (the identity here), 45 deg, columns, 135 deg
    rows = [scans[0], scans[2], scans[1], scans[3]] + [rng.permutation(n * n) for _ in range(4, d)]
    return np.stack(rows[:d])


def write(path, array):
    np.ascontiguousarray(array.real if np.iscomplexobj(array) else array,
                         dtype=np.float64).tofile(path + "r")
    if np.iscomplexobj(array):
        np.ascontiguousarray(array.imag, dtype=np.float64).tofile(path + "i")


class OctaveModules:
    """One octave-cli process, kept open, that times a module call whenever asked."""

    def __init__(self, octave_cli, octave_path, directory, cases):
        setup = os.path.join(directory, "setup.m")
        with open(setup, "w") as f:
            f.write(SETUP)
            for i, (m, n_patches, d, is_complex) in enumerate(cases):
                base = os.path.join(directory, f"case{i}_")
                c = "true" if is_complex else "false"
                f.write(f"P{{{i + 1}}} = rd('{base}P', {m}, {n_patches}, {c});\n"
                        f"T{{{i + 1}}} = rd('{base}T', {m}, {d}, false);\n"
                        f"g{{{i + 1}}} = rd('{base}g', 1, {n_patches}, false);\n")
        self.process = subprocess.Popen(
            [octave_cli, "--norc", "--no-window-system", "--quiet"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1"),
        )
        self._ask(f"addpath('{octave_path}'); source('{setup}'); printf('ready\\n'); "
                  f"fflush(stdout);\n", "ready")

    def _ask(self, command, expect=None):
        self.process.stdin.write(command)
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise SystemExit("octave-cli ended; the modules could not be timed")
        if expect is not None and line.strip() != expect:
            raise SystemExit(f"octave-cli said: {line}")
        return line

    def time(self, expression, threads, repeats):
        """Median ms of `expression` over `repeats` calls after a warm-up."""
        setting = "1" if threads == 1 else ""
        return float(self._ask(f"setenv('BRIVEL_NUM_THREADS', '{setting}'); "
                               f"printf('%.6f\\n', ms(@() {expression}, {repeats})); "
                               f"fflush(stdout);\n"))

    def run(self, statement):
        self._ask(f"{statement}; printf('done\\n'); fflush(stdout);\n", "done")

    def close(self):
        self.process.stdin.close()
        self.process.wait()


SETUP = """1;
function x = rd(p, r, c, is_complex)
  f = fopen([p 'r']); x = reshape(fread(f, Inf, 'double'), r, c); fclose(f);
  if is_complex
    f = fopen([p 'i']); x = complex(x, reshape(fread(f, Inf, 'double'), r, c)); fclose(f);
  end
end
function t = ms(f, repeats)
  x = f(); times = zeros(1, repeats);
  for r = 1:repeats, s = tic; x = f(); times(r) = toc(s); end
  t = 1e3 * median(times);
end
"""


def main():
    octave_cli, octave_path = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    os.environ.pop("BRIVEL_NUM_THREADS", None)  # threads=None: every CPU
    rng = np.random.default_rng(7)
    cases, inputs = [], []
    with tempfile.TemporaryDirectory() as directory:
        for i, (_, n, n_patches, d, k, level, is_complex) in enumerate(WORKLOADS):
            P = rng.standard_normal((n_patches, n * n))
            if is_complex:
                P = P + 1j * rng.standard_normal((n_patches, n * n))
            table = bench_table(rng, n, d)
            directions = rng.integers(0, d, size=n_patches)
            base = os.path.join(directory, f"case{i}_")
            write(base + "P", P)
            write(base + "T", table + 1.0)
            write(base + "g", directions.astype(np.float64))
            cases.append((n * n, n_patches, d, is_complex))
            inputs.append((P, table, directions))
        octave = OctaveModules(octave_cli, octave_path, directory, cases)

    print(f"Python package beside the Octave modules, same inputs (zero-mean Gaussian); "
          f"each figure the median of {ROUNDS} medians of {repeats} calls after a warm-up, "
          f"package and module timed in turn; ms")
    print(f"{'workload':<16} {'call':<9} {'threads':>7} {'package':>9} {'module':>9} "
          f"{'package/module':>15}")
    for i, (name, n, n_patches, d, k, level, is_complex) in enumerate(WORKLOADS):
        P, table, directions = inputs[i]
        C = brivel.forward(P, directions, table, level)
        j = i + 1
        octave.run(f"C{{{j}}} = Brivel_Forward_Complex(P{{{j}}}, g{{{j}}}, T{{{j}}}, {level})")
        for threads in (1, None):
            calls = [
                ("pick_dir", f"Pick_Dir(P{{{j}}}, T{{{j}}}, {k}, {level})",
                 lambda: brivel.pick_dir(P, table, k, level, threads=threads)),
                ("forward", f"Brivel_Forward_Complex(P{{{j}}}, g{{{j}}}, T{{{j}}}, {level})",
                 lambda: brivel.forward(P, directions, table, level, threads=threads)),
                ("backward", f"Brivel_Backward_Complex(C{{{j}}}, g{{{j}}}, T{{{j}}}, {level})",
                 lambda: brivel.backward(C, directions, table, level, threads=threads)),
            ]
            for call, expression, run in calls:
                if is_complex and call == "pick_dir":
                    continue  # the module scores the real part only
                # This machine's speed drifts over seconds: time the two in turn.
                ours, theirs = [], []
                for _ in range(ROUNDS):
                    theirs.append(octave.time(expression, threads, repeats))
                    ours.append(median_ms(run, repeats))
                t, t_module = float(np.median(ours)), float(np.median(theirs))
                label = "1" if threads == 1 else "all"
                print(f"{name:<16} {call:<9} {label:>7} {t:9.1f} {t_module:9.1f} "
                      f"{t / t_module:15.2f}", flush=True)
    octave.close()


    try:
        import pywt
    except ImportError:
        print("\nPyWavelets is not installed: no wavedec comparison")
        return
    print("\nThe plain Haar step (no reordering) on the same real patches, one thread: "
          "brivel.forward with the identity scan against pywt.wavedec(..., 'haar', "
          "mode='periodization', axis=1); ms")
    print(f"{'workload':<16} {'brivel':>9} {'wavedec':>9} {'wavedec/brivel':>15}")
    for i, (name, n, n_patches, d, k, level, is_complex) in enumerate(WORKLOADS):
        if is_complex:
            continue
        P = inputs[i][0]
        identity = np.arange(n * n)[None, :]
        zeros = np.zeros(n_patches, dtype=np.int64)
        ours = brivel.forward(P, zeros, identity, level, threads=1)
        theirs = np.concatenate(pywt.wavedec(P, "haar", mode="periodization", level=level, axis=1),
                                axis=1)
        if not np.allclose(ours, theirs, atol=1e-12):
            raise SystemExit(f"{name}: brivel.forward and pywt.wavedec disagree")
        t_ours = median_ms(lambda: brivel.forward(P, zeros, identity, level, threads=1), repeats)
        t_pywt = median_ms(lambda: pywt.wavedec(P, "haar", mode="periodization", level=level,
                                                axis=1), repeats)
        print(f"{name:<16} {t_ours:9.1f} {t_pywt:9.1f} {t_pywt / t_ours:15.2f}")


if __name__ == "__main__":
    main()
