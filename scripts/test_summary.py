# SPDX-License-Identifier: BSD-3-Clause
"""One closing line over every test suite make test (or make check) ran, and every skip with
its reason.

Usage: test_summary.py [--target TARGET] NAME=JUNIT.xml ...   (the JUnit files ctest
--output-junit wrote; TARGET, default "test", names the make target in the line)
Exits non-zero when a suite failed, had no tests, or left no file (it did not run).
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def skip_reason(case):
    """Why a test was skipped: GoogleTest's message, or the last line the test printed."""
    out = case.findtext("system-out") or ""
    lines = [line.strip() for line in out.splitlines() if line.strip()]
    for i, line in enumerate(lines):
        if re.match(r"^\S+:\d+: Skipped$", line) and i + 1 < len(lines):
            return lines[i + 1]
    for line in reversed(lines):
        if not line.startswith("["):
            return line
    return "no reason given"


def main():
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    parts, failed_suites = [], []
    arguments = sys.argv[1:]
    target = "test"
    if arguments[:1] == ["--target"]:
        target, arguments = arguments[1], arguments[2:]
    for argument in arguments:
        name, path = argument.split("=", 1)
        try:
            cases = ElementTree.parse(path).getroot().iter("testcase")
        except (OSError, ElementTree.ParseError):
            failed_suites.append(f"{name}: did not run")
            continue
        counts = {"passed": 0, "failed": 0, "skipped": 0}
        for case in cases:
            status = case.get("status")
            if case.find("failure") is not None or status == "fail":
                counts["failed"] += 1
            elif case.find("skipped") is not None or status in ("notrun", "disabled"):
                counts["skipped"] += 1
                print(f"skipped {name} {case.get('name')}: {skip_reason(case)}")
            else:
                counts["passed"] += 1
        if sum(counts.values()) == 0:
            failed_suites.append(f"{name}: no tests")
        for key in totals:
            totals[key] += counts[key]
        parts.append(f"{name} {counts['passed'] + counts['failed'] + counts['skipped']}")
    for problem in failed_suites:
        print(problem)
    print(f"make {target}: {totals['passed']} passed, {totals['failed']} failed, "
          f"{totals['skipped']} skipped ({', '.join(parts)})")
    return 1 if totals["failed"] or failed_suites else 0


sys.exit(main())
