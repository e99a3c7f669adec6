# SPDX-License-Identifier: BSD-3-Clause
# Entry points for a fresh Debian machine: `make demo` and `make test` install what is missing,
# build into build/ and run.
SHELL := bash
.SHELLFLAGS := -o pipefail -c
BUILD ?= build
# Octave 7 prints this line on every exit of octave-cli; it reports nothing about the run.
OCTAVE_EXIT_NOISE := grep -v --line-buffered 'ignoring const execution_exception'

JOBS ?= $(shell nproc)
# Builds say what they compile, not which directories make enters.
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build modules sanitize tsan test check demo fuzz cross bench package python docs study clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The C++ suites again, built with AddressSanitizer (leak checking included) and
# UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVEL_SANITIZE=ON
	cmake --build $(BUILD)/asan -j $(JOBS)

# The threaded suites again, built with ThreadSanitizer (clang's: GCC 12's runtime does not start
# on some kernels' address layouts).
tsan: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVEL_TSAN=ON
	cmake --build $(BUILD)/tsan -j $(JOBS) --target core_tests module_tests

# Every suite runs even when one fails; the last line sums them all up.
test: build sanitize tsan
	$(BUILD)/tests/cpu_variants
	bash scripts/run-tests.sh $(BUILD) $(JOBS)

# The Release build's suite alone, but for its slowest tests (clang-tidy over every source,
# build_mex, the Octave package, valgrind): a few minutes, one closing line. make test runs
# everything; docs/development.md says how to run one suite.
check: build
	bash scripts/run-tests.sh $(BUILD) $(JOBS) check

# Only what the demo runs: the Octave modules (their help files come with the configure).
include build_settings.mk
modules: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(addsuffix _octave,$(BRIVEL_MODULES))

# The demo; IMAGE=path/to/picture.png runs it on a picture of your own.
IMAGE ?=
demo: modules
	octave-cli --norc --no-window-system --eval \
	  "addpath('$(BUILD)/mex', 'toolbox', 'demo'); brivel_demo('$(IMAGE)', '$(BUILD)/demo')" 2>&1 | $(OCTAVE_EXIT_NOISE)

# Bounded libFuzzer runs of every target (clang, ASan + UBSan); CI runs this after the tests.
# Its own tree: $(BUILD)/fuzz is where the main build puts its fuzz/ directory.
FUZZ_SECONDS ?= 60
# The fuzz targets, as fuzz/CMakeLists.txt lists them.
FUZZ_TARGETS := $(shell sed -n 's/^set(BRIVEL_FUZZ_TARGETS \(.*\))$$/\1/p' fuzz/CMakeLists.txt)
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/libfuzzer -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVEL_FUZZ=ON
	cmake --build $(BUILD)/libfuzzer -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	bash scripts/fuzz.sh $(BUILD)/libfuzzer $(FUZZ_SECONDS)

# The C++ suites and fuzz replays built for Linux on aarch64 (GCC and clang, run under
# qemu-user) and Windows on x86-64 (MinGW-w64, run under wine).
cross:
	bash scripts/install-deps.sh cross
	bash scripts/cross.sh $(BUILD)/cross

# The Octave package tarball (pkg install compiles the modules).
package: deps
	bash scripts/package.sh $(BUILD)/package

# The Python package, built and installed into the virtual environment $(BUILD)/python/venv.
python: deps
	bash scripts/python-package.sh $(BUILD)/python

# The documentation site, offline, into $(BUILD)/docs/html: the user guide, the reference of
# both hosts, and the gallery, whose examples run as it is built.
docs: python
	bash scripts/docs.sh $(BUILD)/docs $(BUILD)/python/venv/bin/python

# The study on real photographs (by default scikit-image's samples; PHOTOS=folder for your
# own): tables and figures in $(BUILD)/study. The grouped denoiser's study takes the samples
# alone: its default is chosen on the nine and reported on the held-out ones.
PHOTOS ?=
study: build python
	OPENBLAS_NUM_THREADS=1 $(BUILD)/python/venv/bin/python study/brivel_study.py $(PHOTOS) --out $(BUILD)/study
	OPENBLAS_NUM_THREADS=1 $(BUILD)/python/venv/bin/python study/compression.py --out $(BUILD)/study
	OPENBLAS_NUM_THREADS=1 $(BUILD)/python/venv/bin/python study/grouped.py --out $(BUILD)/study

clean:
	rm -rf $(BUILD) python/brivel.egg-info

# Benchmarks (not part of the tests): kernels and modules on the substitute host (concurrent
# host threads too), then the three modules in Octave against a vectorised Octave formulation
# and the host floor, all on one thread (the vectorised formulation's matrix products too),
# then the Python package beside the modules on the same inputs and against PyWavelets, and
# beside Python's own parallelism (threads, Dask, fork), and every call's parallel efficiency
# against the machine's own ceiling, the codec beside Pillow's JPEG 2000 and JPEG, and how soon
# a long call stops after Ctrl-C.
bench: build python
	$(BUILD)/tests/cpu_variants
	$(BUILD)/bench/kernel_bench
	$(BUILD)/bench/pool_bench
	$(BUILD)/bench/module_bench
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 octave-cli --norc --no-window-system --eval \
	  "addpath('$(BUILD)/mex', '$(BUILD)/bench', 'toolbox', 'bench'); brivel_bench()" 2>&1 | $(OCTAVE_EXIT_NOISE)
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BUILD)/python/venv/bin/python bench/python_bench.py \
	  "$$(command -v octave-cli)" "$(abspath $(BUILD))/mex" 2>&1 | $(OCTAVE_EXIT_NOISE)
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BUILD)/python/venv/bin/python -W ignore::DeprecationWarning \
	  bench/python_threads_bench.py
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 octave-cli --norc --no-window-system --eval \
	  "addpath('$(BUILD)/mex', '$(BUILD)/bench', 'toolbox', 'bench'); brivel_experiments_bench()" 2>&1 | $(OCTAVE_EXIT_NOISE)
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BUILD)/python/venv/bin/python bench/experiments_bench.py --scale
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BUILD)/python/venv/bin/python bench/chunked_bench.py
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BUILD)/python/venv/bin/python bench/parallel_bench.py
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BUILD)/python/venv/bin/python bench/codec_bench.py
	$(BUILD)/python/venv/bin/python bench/interrupt_bench.py "$$(command -v octave-cli)" \
	  "$(abspath $(BUILD))/mex:$(abspath toolbox)"
