#!/usr/bin/env python3
"""The test command's closing line (scripts/test_summary.py) on made-up
ctest JUnit files: skips are counted apart from passes, and under CI a skip
fails the run unless the standards test data is absent."""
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


class summary(unittest.TestCase):
    def run_summary(self, cases, ci):
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "release"))
            name = os.path.join(d, "release", "junit.xml")
            with open(name, "w") as f:
                f.write("<testsuite>" + "".join(cases) + "</testsuite>")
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
                    self.assertIn("SKIPPED release: a.peer: sipp is not installed", out)


if __name__ == "__main__":
    unittest.main()
