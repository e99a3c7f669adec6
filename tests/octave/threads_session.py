# SPDX-License-Identifier: BSD-3-Clause
"""The modules' worker threads beside Octave's own parallelism, each case in its own octave-cli
process with a timeout, so that a hang fails its case instead of stopping the run.

Usage: threads_session.py OCTAVE_CLI PATH[:PATH...]

- fork: after large calls in the parent (whose workers then exist), a child that exits at
  once ends at once; a child that calls a module gets workers of its own, in the number
  asked for, and `clear` ends them.
- parcellfun (Octave's parallel package, which forks its workers): gives the direct call's
  result.
- a BRIVEL_NUM_THREADS that is no count warns once per module, and the calls go on.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

OCTAVE, PATHS = sys.argv[1], sys.argv[2]
TIMEOUT = 120

SETUP = f"""
addpath('{PATHS}');
count = @() numel (dir ('/proc/self/task')) - 2;
randn ('state', 3);
t = brivel_direction_table (8, 8);
p = randn (64, 65536);
"""

# The parent waits for its child with a deadline and kills it if it hangs.
WAIT_FOR_CHILD = """
started = tic ();
status = [];
while (toc (started) < 20)
  [got, st] = waitpid (pid, WNOHANG ());
  if (got == pid)
    status = WEXITSTATUS (st);
    break;
  endif
  pause (0.005);
endwhile
if (isempty (status))
  kill (pid, 9);
  waitpid (pid);
  printf ("child hung\\n");
  exit (1);
endif
printf ("child ended with %d after %.3f s\\n", status, toc (started));
exit (status != 0);
"""

CASES = {
    "a forked child exits at once": SETUP + """
setenv ("BRIVEL_NUM_THREADS", "4");
d = Pick_Dir (p, t, 8, 3);
c = Brivel_Forward_Complex (p, d - 1, t, 3);
pid = fork ();
if (pid == 0)
  exit (0);
endif
""" + WAIT_FOR_CHILD,
    "a forked child starts workers of its own and clear ends them": SETUP + """
setenv ("BRIVEL_NUM_THREADS", "4");
d = Pick_Dir (p, t, 8, 3);
pid = fork ();
if (pid == 0)
  alone = count ();
  ok = isequal (Pick_Dir (p, t, 8, 3), d) && count () == alone + 3;
  clear Pick_Dir
  for i = 1:200  # a thread just joined can stay listed while the kernel finishes its exit
    if (count () == alone)
      break;
    endif
    pause (0.005);
  endfor
  ok = ok && count () == alone;
  exit (3 * !ok);
endif
""" + WAIT_FOR_CHILD,
    "parcellfun gives the direct call's result": SETUP + """
pkg load parallel
d = Pick_Dir (p, t, 8, 3);
edges = [0:8192:columns(p)-1, columns(p)];
blocks = mat2cell (p, rows (p), diff (edges));
setenv ("BRIVEL_NUM_THREADS", "1");
parts = parcellfun (4, @(B) Pick_Dir (B, t, 8, 3), blocks, "UniformOutput", false,
                    "VerboseLevel", 0);
exit (!isequal ([parts{:}], d));
""",
    "a bad thread setting warns once per module": SETUP + """
setenv ("BRIVEL_NUM_THREADS", "1");
d = Pick_Dir (p, t, 8, 3);
c = Brivel_Forward_Complex (p, d - 1, t, 3);
setenv ("BRIVEL_NUM_THREADS", "4x");
ok = isequal (Pick_Dir (p, t, 8, 3), d) && isequal (Pick_Dir (p, t, 8, 3), d);
ok = ok && isequal (Brivel_Forward_Complex (p, d - 1, t, 3), c);
[~, id] = lastwarn ();
exit (!(ok && strcmp (id, "brivel:threadSetting")));
""",
}

WARNING = 'BRIVEL_NUM_THREADS is "4x", not a positive integer: using all'


def main():
    failed = 0
    folder = tempfile.mkdtemp()
    for number, (name, script) in enumerate(CASES.items()):
        # Octave forks only inside a function, not from the command line.
        function = f"threads_case_{number}"
        with open(os.path.join(folder, function + ".m"), "w", encoding="utf-8") as file:
            file.write(f"function {function} ()\n{script}\nendfunction\n")
        begun = time.monotonic()
        try:
            run = subprocess.run(
                [OCTAVE, "--norc", "--no-window-system", "--eval",
                 f"addpath('{folder}'); {function} ();"],
                capture_output=True, text=True, timeout=TIMEOUT)
            ok = run.returncode == 0
            if name.startswith("a bad thread setting"):
                ok = ok and run.stderr.count(WARNING) == 2
            output = run.stdout + run.stderr
        except subprocess.TimeoutExpired:
            ok, output = False, "timed out"
        print(f"{'ok  ' if ok else 'FAIL'} {name} ({time.monotonic() - begun:.1f} s)")
        if not ok:
            failed += 1
            print(output)
    shutil.rmtree(folder)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
