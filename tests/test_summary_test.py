#!/usr/bin/env python3
"""The test command's closing line (scripts/test_summary.py) on made-up
ctest JUnit files and GoogleTest reports of whole suites: skips are counted
apart from passes, under CI a skip fails the run unless the standards test
data is absent, and a suite counts case by case."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "test_summary.py")


def case(name, status, output, extra=""):
    return (f'<testcase name="{name}" classname="{name}" time="0.1" status="{status}">{extra}'
            f"<system-out>{output}</system-out></testcase>")


def skipped(name, reason):
    return case(name, "notrun", f"[ RUN      ] {name}\n/t.cpp:1: Skipped\n{reason}\n[  SKIPPED ] {name} (0 ms)\n",
                '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>')


# GoogleTest's own report of a suite's cases (--gtest_output=xml), as
# GoogleTest 1.12 writes it.
def gtest_case(name, result):
    head = f'<testcase name="{name}" file="t.cpp" line="1" status="run" result="{result[0]}" time="0" classname="s"'
    return head + (f">{result[1]}</testcase>" if len(result) > 1 else " />")


GTEST_OK = ("completed",)
GTEST_BAD = ("completed", '<failure message="t.cpp:4&#x0A;Expected equality" type=""><![CDATA[t.cpp:4]]></failure>')
GTEST_DATA = ("skipped", '<skipped message="t.cpp:3&#x0A;standards test data absent: /x"><![CDATA[t.cpp:3]]></skipped>')
GTEST_PEER = ("skipped", '<skipped message="t.cpp:3&#x0A;slapd is not installed"><![CDATA[t.cpp:3]]></skipped>')


class summary(unittest.TestCase):
    def run_summary(self, cases, ci, reports=None):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "asan", "gtest-xml"))
            name = os.path.join(d, "asan", "junit.xml")
            with open(name, "w") as f:
                f.write("<testsuite>" + "".join(cases) + "</testsuite>")
            for test, results in (reports or {}).items():
                with open(os.path.join(d, "asan", "gtest-xml", test + ".xml"), "w") as f:
                    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<testsuites><testsuite name="s">' +
                            "".join(gtest_case(f"c{i}", r) for i, r in enumerate(results)) +
                            "</testsuite></testsuites>")
            env = dict(os.environ, CI="true" if ci else "false")
            p = subprocess.run([sys.executable, SCRIPT, name], env=env, capture_output=True, text=True)
            return p.returncode, p.stdout

    def test_cases(self):
        ok = case("a.ok", "run", "fine")
        data = skipped("a.data", "standards test data absent: /shared/testdata/stun-rfc5769/x.hex")
        peer = skipped("a.peer", "sipp is not installed")
        bad = case("a.bad", "fail", "boom", '<failure message="Failed"/>')
        table = [
            # cases, CI, exit status, closing line
            ([ok, ok], True, 0, "total: 2 passed, 0 failed, 0 skipped"),
            ([ok, data], True, 0, "total: 1 passed, 0 failed, 1 skipped"),
            ([ok, peer], False, 0, "total: 1 passed, 0 failed, 1 skipped"),
            ([ok, peer], True, 1, "total: 1 passed, 0 failed, 1 skipped"),
            ([ok, bad, data], False, 1, "total: 1 passed, 1 failed, 1 skipped"),
        ]
        for cases, ci, status, line in table:
            with self.subTest(line=line, ci=ci):
                got, out = self.run_summary(cases, ci)
                self.assertEqual(got, status, out)
                self.assertIn("\n" + line + "\n", "\n" + out, out)
                if peer in cases:
                    self.assertIn("SKIPPED asan: a.peer: sipp is not installed", out)

    def test_suites(self):
        # The ctest test of a suite, its status, its report's cases; CI;
        # exit status; closing line (a fuzz corpus's test passes beside).
        table = [
            ("run", [GTEST_OK, GTEST_OK, GTEST_DATA], True, 0, "total: 3 passed, 0 failed, 1 skipped"),
            ("run", [GTEST_OK, GTEST_PEER], True, 1, "total: 2 passed, 0 failed, 1 skipped"),
            ("fail", [GTEST_OK, GTEST_BAD, GTEST_BAD], False, 1, "total: 2 passed, 2 failed, 0 skipped"),
            # Every case passed, the process did not: a leak report at exit.
            ("fail", [GTEST_OK, GTEST_OK], False, 1, "total: 3 passed, 1 failed, 0 skipped"),
            # The process died before its report: the suite is one failure.
            ("fail", None, False, 1, "total: 1 passed, 1 failed, 0 skipped"),
        ]
        for status, results, ci, exit_status, line in table:
            with self.subTest(line=line, status=status):
                cases = [case("web_p-suite", status, "out"), case("fuzz_web_x", "run", "fine")]
                reports = {"web_p-suite": results} if results else {}
                got, out = self.run_summary(cases, ci, reports)
                self.assertEqual(got, exit_status, out)
                self.assertIn("\n" + line + "\n", "\n" + out, out)
                if results == [GTEST_OK, GTEST_PEER]:
                    self.assertIn("SKIPPED asan: s.c1: slapd is not installed", out)
                if results == [GTEST_OK, GTEST_OK] and status == "fail":
                    self.assertIn("FAILED  asan: web_p-suite", out)


if __name__ == "__main__":
    unittest.main()
