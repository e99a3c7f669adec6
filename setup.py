# SPDX-License-Identifier: BSD-3-Clause
# The compiled part of the Python package: the toolkit's core, built from the same sources and
# with the same flags as the host modules' Release build (CMakeLists.txt), and its binding.
from glob import glob

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

# CMake's Release flags and the project's own: bit-exact double arithmetic (no fused
# multiply-adds, no fast-math).
FLAGS = ["-O3", "-DNDEBUG", "-Wall", "-Wextra", "-ffp-contract=off", "-fno-fast-math", "-fPIC"]


class BuildWithProjectFlags(build_ext):
    """Compiles with FLAGS alone, not with the flags this Python was itself built with."""

    def build_extensions(self):
        compiler = self.compiler.compiler_so[0]
        self.compiler.compiler_so = [compiler] + FLAGS
        super().build_extensions()


# Compile the core's files in parallel (BRIVEL_BUILD_JOBS, default: every CPU).
ParallelCompile("BRIVEL_BUILD_JOBS", default=0).install()

core = Pybind11Extension(
    "brivel._core",
    sources=["python/src/core_binding.cpp"] + sorted(glob("core/*.cpp")),
    include_dirs=["."],
    cxx_std=17,
    extra_link_args=["-pthread"],
)

setup(ext_modules=[core], cmdclass={"build_ext": BuildWithProjectFlags})
