#!/usr/bin/env python3
"""The benchmarks' fairness, where a mistake would flatter calvorn: the
nginx of every web benchmark runs with the serving switches of Debian's
nginx.conf; a fresh GET is measured by the CPU the server spent on it, not
by the client's time to the last byte (two stand-in servers, one that
burns processor time per answer and one that only waits, tell the two
apart); the registration ramp finds every knee within 5 %; and the
browser client's list is judged by its 200 ms budget, its opening too."""
import os
import re
import socket
import subprocess
import sys
import unittest

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench")
sys.path.insert(0, BENCH)

import http_static  # noqa: E402
import register_rate  # noqa: E402
import rest_get  # noqa: E402

DEBIAN_NGINX_CONF = "/etc/nginx/nginx.conf"
# Directives of Debian's http block that say where things are or what a
# site offers, not how files are served: the benchmarks set their own.
NOT_SERVING = {"include", "default_type", "access_log", "error_log", "types_hash_max_size", "ssl_protocols",
               "ssl_prefer_server_ciphers"}


def http_directives(text):
    """The simple directives of the http block, name to value, from an
    nginx configuration's text."""
    text = re.sub(r"#[^\n]*", "", text)
    tokens = re.findall(r"[{};]|[^\s{};]+(?:[ \t]+[^\s{};]+)*", text)
    found, path, words = {}, [], []
    for t in tokens:
        if t == "{":
            path.append(words[0] if words else "")
            words = []
        elif t == "}":
            path.pop()
            words = []
        elif t == ";":
            if path == ["http"] and words:
                found[words[0]] = " ".join(words[1:])
            words = []
        else:
            words += t.split()
    return found


def nginx_configurations():
    return {
        "rest_get.py": rest_get.NGINX_CONF.format(work="/w", http=1, root="/r", default_type="text/plain",
                                                  locations="", debian_http=rest_get.DEBIAN_HTTP),
        "http_static.py": http_static.NGINX_CONF.format(work="/w", http=1, https=2, chain="/c", key="/k", root="/r",
                                                        debian_http=http_static.DEBIAN_HTTP),
    }


# A stand-in web server on one keep-alive connection: "burn" spends 3 ms
# of processor time on each answer, "wait" sleeps 100 ms and spends next to
# none (long enough that a busy machine's burner, kept off the processor,
# still ends first).
STAND_IN = r"""
import socket, sys, time
mode = sys.argv[1]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
data = b""
while True:
    while b"\r\n\r\n" not in data:
        more = c.recv(65536)
        if not more:
            sys.exit(0)
        data += more
    data = data.split(b"\r\n\r\n", 1)[1]
    if mode == "burn":
        end = time.process_time() + 0.003
        while time.process_time() < end:
            pass
    else:
        # Long enough to stay the slower to the last byte while a loaded
        # machine gives the burning one a tenth of a core.
        time.sleep(0.1)
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
"""


class StandIn:
    def __init__(self, mode):
        self.proc = subprocess.Popen([sys.executable, "-c", STAND_IN, mode], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


class BenchFairness(unittest.TestCase):
    def test_nginx_has_the_serving_switches_of_debians_configuration(self):
        with open(DEBIAN_NGINX_CONF) as f:
            debian = {k: v for k, v in http_directives(f.read()).items() if k not in NOT_SERVING}
        self.assertIn("sendfile", debian)
        for name, text in nginx_configurations().items():
            ours = http_directives(text)
            for directive, value in debian.items():
                self.assertEqual(ours.get(directive), value, "%s: %s as Debian ships it" % (name, directive))

    def test_a_fresh_answer_is_measured_by_the_servers_cpu(self):
        burn, wait = StandIn("burn"), StandIn("wait")
        try:
            figures = {}
            for name, server in (("burn", burn), ("wait", wait)):
                c = rest_get.Connection(server.port)
                pids = [server.proc.pid]
                idle = rest_get.idle_cpu_rate(pids, 0.1)
                answers, cpu, _ = rest_get.measured_batch(c, [b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"] * 15, pids,
                                                          2.0, idle)
                for status, body, _ in answers:
                    self.assertEqual((status, body), (b"HTTP/1.1 200 OK", b"hello"))
                wall = sorted(t for _, _, t in answers)
                c.close()
                figures[name] = (cpu / len(answers), wall[len(wall) // 2])
            (burn_cpu, burn_wall), (wait_cpu, wait_wall) = figures["burn"], figures["wait"]
            # The waiting server is the slower to the last byte but spends
            # less: the figure must follow what each one spent.
            self.assertGreater(wait_wall, burn_wall)
            self.assertGreaterEqual(burn_cpu, 2500.0, figures)
            self.assertLess(wait_cpu, 1500.0, figures)
            # Above 1 favours the first server, as for the rates.
            self.assertLess(rest_get.fresh_ratio(burn_cpu, wait_cpu), 1.0)
            self.assertGreater(rest_get.fresh_ratio(wait_cpu, burn_cpu), 1.0)
        finally:
            burn.close()
            wait.close()

    def test_the_ramp_finds_every_knee_within_five_percent(self):
        rates = register_rate.ramp_rates()
        self.assertEqual(rates, sorted(rates))
        # It goes on until a server fails: far past any knee measured.
        self.assertGreaterEqual(rates[-1], 100000)
        for knee in range(register_rate.RAMP_FINE_FROM, rates[-1] + 1, 7):
            found = max(r for r in rates if r <= knee)
            self.assertGreaterEqual(found * 1.05, knee, "a server that keeps up to %d/s is found at %d/s" %
                                    (knee, found))

    def test_every_figure_of_the_list_has_the_200_ms_budget(self):
        # web_client.py drives Chromium through the tests' own module.
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "app"))
        import web_client
        self.assertIn("NOT met", web_client.list_line("open, click to rows drawn", [250.0, 260.0, 240.0]))
        self.assertIn("budget 200 ms: met", web_client.list_line("open, click to rows drawn", [150.0, 160.0]))


if __name__ == "__main__":
    socket.setdefaulttimeout(30)
    unittest.main()
