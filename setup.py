# SPDX-License-Identifier: BSD-3-Clause
# The compiled part of the Python package: the toolkit's core, built from the same sources and
# with the same flags as the host modules' release build (build_settings.mk), and its binding.
import glob
import re
import shlex

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup



def build_settings(path="build_settings.mk"):
    """The `NAME = value` lines of the project's build settings, values split as a shell would."""
    with open(path, encoding="utf-8") as f:
        lines = (re.match(r"^([A-Za-z_]+) *= *(.*)$", line.rstrip("\n")) for line in f)
        return {m.group(1): shlex.split(m.group(2)) for m in lines if m}


SETTINGS = build_settings()
# Release optimisation, warnings and bit-exact double arithmetic (no fused multiply-adds, no
# fast-math), as the modules are built; symbols hidden, so that only the module's entry is
# exported.
FLAGS = (SETTINGS["BRIVEL_RELEASE_FLAGS"] + SETTINGS["BRIVEL_WARNING_FLAGS"]
         + SETTINGS["BRIVEL_EXACT_FLAGS"] + ["-fPIC", "-fvisibility=hidden"])
# The flags of the interpreter's own build that say what to build for (macOS: the
# architectures and the SDK), each with its value; they stay.
TARGET_FLAGS = ("-arch", "-isysroot")


def project_command(command):
    """The compiler of `command` with FLAGS instead of the interpreter's own flags, keeping
    the target flags."""
    kept = [command[0]]
    rest = iter(command[1:])
    for word in rest:
        if word in TARGET_FLAGS:
            kept += [word, next(rest, "")]
    return kept + FLAGS


class BuildWithProjectFlags(build_ext):
    """Compiles with the project's flags, not with those this Python was itself built with
    (MSVC: the project's MSVC flags beside its own, as MSVC's compiler class has no command
    to replace)."""

    def build_extensions(self):
        if self.compiler.compiler_type == "msvc":
            for extension in self.extensions:
                extension.extra_compile_args = list(SETTINGS["BRIVEL_MSVC_FLAGS"])
                extension.extra_link_args = []
        else:
            self.compiler.compiler_so = project_command(self.compiler.compiler_so)
        super().build_extensions()


# Compile the core's files in parallel (BRIVEL_BUILD_JOBS, default: every CPU).
ParallelCompile("BRIVEL_BUILD_JOBS", default=0).install()

core = Pybind11Extension(
    "brivel._core",
    sources=[f"python/src/{name}" for name in SETTINGS["BRIVEL_PYTHON_BINDING"]] + [
        f"core/{folder}/{name}" for folder in SETTINGS["BRIVEL_CORE_FOLDERS"]
        for name in SETTINGS[f"BRIVEL_CORE_{folder}"]],
    # Every header too: setuptools rebuilds the extension only when a file named here changed.
    depends=sorted(glob.glob("core/*/*.hpp") + glob.glob("python/src/*.hpp")),
    include_dirs=["."],
    cxx_std=17,
    extra_link_args=["-pthread"],
)

setup(ext_modules=[core], cmdclass={"build_ext": BuildWithProjectFlags})
