#!/usr/bin/env python3
"""test_summary.py JUNIT...: the closing line of the test command.

Reads the JUnit files that ctest wrote for each build (--output-junit) and
prints every test that did not pass, then one line over all builds:
"total: N passed, M failed, K skipped".  The exit status is 1 when a
test failed, and under CI (CI=true) also when a test was skipped for any
reason but the one the README allows: the absent standards test data
(tests/standards_data.h words its skip message).
"""
import html
import os
import re
import sys

ALLOWED_SKIP = "standards test data absent: "
CASE = re.compile(r'<testcase name="([^"]*)"[^>]*status="([^"]*)"[^>]*?(/>|>(.*?)</testcase>)', re.S)
SKIP_LINE = re.compile(r"^.*(?:Skipped|SKIPPED).*$", re.M)


def skip_reason(body):
    """The test's own skip message (GoogleTest prints it before [  SKIPPED ])."""
    out = html.unescape(body)
    at = out.find(ALLOWED_SKIP)
    if at >= 0:
        return out[at:out.find("\n", at)] if "\n" in out[at:] else out[at:]
    lines = [line for line in out.splitlines() if line.strip()]
    for i, line in enumerate(lines):
        if "Skipped" in line and i + 1 < len(lines):
            return lines[i + 1].strip()
    match = SKIP_LINE.search(out)
    return match.group(0).strip() if match else "no reason given"


def main(files):
    ci = os.environ.get("CI") == "true"
    passed = failed = skipped = 0
    refused = []
    for name in files:
        try:
            text = open(name, encoding="utf-8", errors="replace").read()
        except OSError as e:
            print(f"{name}: {e.strerror}")
            failed += 1
            continue
        build = os.path.basename(os.path.dirname(os.path.abspath(name)))
        for case, status, _, body in CASE.findall(text):
            if status == "run":
                passed += 1
            elif status == "fail":
                failed += 1
                print(f"FAILED  {build}: {case}")
            else:
                skipped += 1
                reason = skip_reason(body or "")
                allowed = ALLOWED_SKIP in reason
                print(f"SKIPPED {build}: {case}: {reason}")
                if not allowed:
                    refused.append(case)
    print(f"total: {passed} passed, {failed} failed, {skipped} skipped")
    if ci and refused:
        print(f"CI: {len(refused)} skipped test(s) for a reason other than absent standards test data")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
