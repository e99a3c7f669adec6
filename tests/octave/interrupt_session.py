# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C in a real Octave session: a long module call stops where it is, makes no output, and
the session goes on with calls that give what they gave before.

Usage: interrupt_session.py OCTAVE_CLI PATH[:PATH...]

The session reads its commands from a pipe (--interactive), as a user at the prompt types
them. Two stages over a 6000-by-6000 picture print their progress a tenth at a time; SIGINT
goes to Octave when the first tenth is printed. The call must print no second tenth, the
variable it was to set must not exist, and a small call afterwards must give the bits it gave
before the interrupt. Prints how long after the signal Octave's next prompt came.
"""
import signal
import subprocess
import sys
import threading
import time

OCTAVE, PATHS = sys.argv[1], sys.argv[2]
TIMEOUT = 600

COMMANDS = f"""addpath('{PATHS}');
T = brivel_direction_table(8, 8); S = 255 * rand(64); R1 = Brivel_Denoise_Picture(S, T, 1, 8, 9, 6, [60 20], 1);
A = 255 * rand(6000);
B = Brivel_Denoise_Picture(A, T, 1, 8, 9, 6, [70 20], 1, [], [], [], 1);
disp('next command')
printf('B exists: %d\\n', exist('B', 'var'));
R2 = Brivel_Denoise_Picture(S, T, 1, 8, 9, 6, [60 20], 1); printf('same again: %d\\n', isequal(R1, R2));
exit(0)
"""


def main():
    session = subprocess.Popen(
        [OCTAVE, "--norc", "--no-window-system", "--interactive", "--no-line-editing"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        bufsize=1)
    timer = threading.Timer(TIMEOUT, session.kill)
    timer.start()
    session.stdin.write(COMMANDS)
    session.stdin.flush()
    signalled = None
    latency = None
    lines = []
    for line in session.stdout:
        lines.append(line.rstrip())
        if signalled is None and "Brivel_Denoise_Picture: 10%" in line:
            signalled = time.monotonic()
            session.send_signal(signal.SIGINT)
        elif signalled is not None and latency is None and "octave:" in line:
            latency = time.monotonic() - signalled
    session.wait()
    timer.cancel()
    output = "\n".join(lines)
    failures = []
    if signalled is None:
        failures.append("the call printed no progress")
    if "Brivel_Denoise_Picture: 20%" in output:
        failures.append("the call went on after the signal")
    if "next command" not in output:
        failures.append("the session did not go on")
    if "B exists: 0" not in output:
        failures.append("the interrupted call made its output")
    if "same again: 1" not in output:
        failures.append("the next call did not give the bits it gave before")
    if failures:
        print(output)
        print("FAILED: " + "; ".join(failures))
        return 1
    print(f"interrupted two stages over 6000 by 6000 at 10 %: the prompt was back "
          f"{latency:.3f} s after SIGINT")
    return 0


if __name__ == "__main__":
    sys.exit(main())
