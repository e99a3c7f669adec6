# SPDX-License-Identifier: BSD-3-Clause
"""Runs tests/octave/valgrind_session.m in octave-cli under valgrind's memcheck and fails on
any memory error or leak that belongs to the modules.

Usage: valgrind_check.py VALGRIND OCTAVE_CLI MEX_DIR TOOLBOX_DIR SESSION_FILE

Telling the modules' records from the host's: a leak belongs to the modules when the first
stack frame above the allocator (malloc, operator new, ...) is in one of the module files
(*.mex), that is when module code asked for the memory itself; memory the host allocates
for its own bookkeeping inside a host call (say, mxGetN) has a host frame there and is the
host's. Any other error (invalid read or write, use of uninitialised values, bad free)
belongs to the modules when any frame of its stack is in a module file. No suppression file is
used: host records are counted and reported, not hidden.
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

valgrind, octave, mex_dir, toolbox, session = sys.argv[1:6]
ALLOCATORS = ("malloc", "calloc", "realloc", "memalign", "posix_memalign", "aligned_alloc",
              "operator new", "operator new[]", "operator new(", "operator new[](")


def is_module(frame):
    return (frame.findtext("obj") or "").endswith(".mex")


def is_allocator(frame):
    fn = frame.findtext("fn") or ""
    return fn.startswith(ALLOCATORS) or "vgpreload_memcheck" in (frame.findtext("obj") or "")


with tempfile.TemporaryDirectory() as tmp:
    report = os.path.join(tmp, "memcheck.xml")
    command = [valgrind, "--tool=memcheck", "--keep-debuginfo=yes", "--leak-check=full",
               "--show-leak-kinds=definite,indirect,possible", "--num-callers=50",
               "--xml=yes", f"--xml-file={report}", octave, "--norc", "--no-window-system",
               "--eval", f"addpath('{mex_dir}', '{toolbox}'); source('{session}');"]
    run = subprocess.run(command, capture_output=True, text=True, timeout=1500)
    if "valgrind session done" not in run.stdout:
        print(run.stdout[-2000:], run.stderr[-2000:])
        sys.exit("the session did not finish")
    root = ET.parse(report).getroot()

ours, host = [], 0
for error in root.findall("error"):
    kind = error.findtext("kind")
    frames = list(error.iter("frame"))
    if kind.startswith("Leak_"):
        above = [f for f in frames if not is_allocator(f)]
        mine = bool(above) and is_module(above[0])
    else:
        mine = any(is_module(f) for f in frames)
    if mine:
        what = error.findtext("xwhat/text") or error.findtext("what")
        stack = " < ".join(f"{f.findtext('fn')} ({os.path.basename(f.findtext('obj') or '?')})"
                           for f in frames[:8])
        ours.append(f"{kind}: {what}\n    {stack}")
    else:
        host += 1
modules_seen = sum(1 for f in root.iter("frame") if is_module(f))
print(f"memcheck: {len(ours)} records of the modules, {host} of the host")
for record in ours:
    print(record)
sys.exit(1 if ours else 0)
