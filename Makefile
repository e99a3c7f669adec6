# Entry points for a fresh Debian machine: `make demo` and `make test` install what is missing,
# build into build/ and run.
SHELL := bash
.SHELLFLAGS := -o pipefail -c
BUILD ?= build
# Octave 7 prints this line on every exit of octave-cli; it reports nothing about the run.
OCTAVE_EXIT_NOISE := grep -v --line-buffered 'ignoring const execution_exception'

JOBS ?= $(shell nproc)

.PHONY: deps configure build test demo clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The demo; IMAGE=path/to/picture.png runs it on a picture of your own.
IMAGE ?=
demo: build
	octave-cli --norc --no-window-system --eval \
	  "addpath('$(BUILD)/mex', 'toolbox', 'demo'); brivel_demo('$(IMAGE)')" 2>&1 | $(OCTAVE_EXIT_NOISE)

clean:
	rm -rf $(BUILD)
