# SPDX-License-Identifier: BSD-3-Clause
# The compiled part of the Python package: the toolkit's core, built from the same sources and
# with the same floating-point flags as the host modules (see CMakeLists.txt), and its binding.
from glob import glob

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

# Compile the core's files in parallel (BRIVEL_BUILD_JOBS, default: every CPU).
ParallelCompile("BRIVEL_BUILD_JOBS", default=0).install()

core = Pybind11Extension(
    "brivel._core",
    sources=["python/src/core_binding.cpp"] + sorted(glob("core/*.cpp")),
    include_dirs=["."],
    cxx_std=17,
    # Bit-exact double arithmetic: no fused multiply-adds, no fast-math.
    extra_compile_args=["-O3", "-Wall", "-Wextra", "-ffp-contract=off", "-fno-fast-math"],
    extra_link_args=["-pthread"],
)

setup(ext_modules=[core])
