#!/usr/bin/env python3
"""test_summary.py JUNIT...: the closing line of the test command.

Reads the JUnit files that ctest wrote for each build (--output-junit) and
prints every test that did not pass, then one line over all builds:
"total: N passed, M failed, K skipped".  A ctest test that ran a whole
test suite (CALVORN_TEST_PROCESS=suite) counts as the suite's cases, read
from the GoogleTest report it left in gtest-xml/ beside the JUnit file,
named after the test (cmake/suite_tests.cmake);
such a test that failed with every case passed (a sanitizer's report at
exit) counts one failure more.  The exit status is 1 when a
test failed, and under CI (CI=true) also when a test was skipped for any
reason but the one the README allows: the absent standards test data
(tests/standards_data.h words its skip message).
"""
import html
import os
import re
import sys
import xml.etree.ElementTree as ET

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


def gtest_cases(report):
    """(case, status, skip reason) of each case of a GoogleTest XML report."""
    for case in ET.parse(report).getroot().iter("testcase"):
        name = f"{case.get('classname')}.{case.get('name')}"
        if case.find("failure") is not None:
            yield name, "fail", ""
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            found = case.find("skipped")
            lines = [line.strip() for line in (found.get("message", "") if found is not None else "").splitlines()]
            lines = [line for line in lines if line]  # the first is the skip's file and line
            allowed = [line for line in lines if ALLOWED_SKIP in line]
            yield name, "skipped", (allowed or lines or ["no reason given"])[-1]
        elif case.get("status") == "run":
            yield name, "run", ""
        else:
            yield name, "skipped", "not run"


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
        build_dir = os.path.dirname(os.path.abspath(name))
        build = os.path.basename(build_dir)
        results = []
        for test, status, _, body in CASE.findall(text):
            report = os.path.join(build_dir, "gtest-xml", html.unescape(test) + ".xml")
            if not os.path.exists(report):
                reason = skip_reason(body or "") if status not in ("run", "fail") else ""
                results.append((test, status, reason))
                continue
            try:
                cases = list(gtest_cases(report))
            except ET.ParseError as e:
                cases = [(test, "fail", "")]
                print(f"{report}: {e}")
            results += cases
            if status == "fail" and all(s != "fail" for _, s, _ in cases):
                results.append((test, "fail", ""))
        for case, status, reason in results:
            if status == "run":
                passed += 1
            elif status == "fail":
                failed += 1
                print(f"FAILED  {build}: {case}")
            else:
                skipped += 1
                print(f"SKIPPED {build}: {case}: {reason}")
                if ALLOWED_SKIP not in reason:
                    refused.append(case)
    print(f"total: {passed} passed, {failed} failed, {skipped} skipped")
    if ci and refused:
        print(f"CI: {len(refused)} skipped test(s) for a reason other than absent standards test data")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
