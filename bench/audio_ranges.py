#!/usr/bin/env python3
"""Keep-alive GETs of byte ranges of an attendant prompt per second,
calvorn against Debian's nginx serving the same file and ranges, with wrk
as the load (wrk -t2 -c64 -d15s --latency by default).

calvorn is set up by scripts/first-steps.sh in a new working directory
(the domain "pbx.test"); the benchmark adds the auto attendant 60 over
REST and uploads its prompt 1, a WAV of 10 MB (8000 Hz, mono, 16 bits,
made by sox).  Every request is GET /rest/attendant/60@pbx.test/wave/1
with the administrator's session cookie and "Range: bytes=S-E" of 122880
bytes at an offset that wrk's script draws at random (the same seed for
both servers), as a player seeks in a long prompt.  nginx (worker_processes
1, access_log off, keep-alive requests without a limit) serves the same
file at the same path and answers the ranges itself.

Pinning as in bench/rest_get.py: each server on --server-core, wrk on
--wrk-cores, the server not measured stopped, the two alternating from
round to round.  The summary gives the medians and calvorn's requests/s
and p99 as a multiple of nginx's (goal: requests/s at least 0.8).

    python3 bench/audio_ranges.py [--build DIR] [--seconds S] [--threads N]
        [--connections N] [--rounds N] [--server-core N] [--wrk-cores A,B]
        [--keep]

Not run by the tests: it needs wrk, nginx and sox (scripts/install-deps.sh
--bench), the release build (target calvorn) and three idle cores.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import urllib.request

from http_static import add_wrk_arguments, alternating_runs, medians, wrk_figures
from rest_get import get, start_calvorn, start_nginx
from server_process import add_run_arguments, free_port, leave_work, print_run_head, require_tools, stop_servers

PROMPT = "/rest/attendant/60@pbx.test/wave/1"
SLICE = 122880

WRK_SCRIPT = """math.randomseed(1)
request = function()
    local first = math.random(1, {size} - {slice} - 1)
    wrk.headers["Range"] = "bytes=" .. first .. "-" .. (first + {slice} - 1)
    return wrk.format(nil)
end
"""


def rest(port, cookie, method, path, body):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=body, method=method,
                                     headers={"Cookie": "session=" + cookie, "Host": "localhost",
                                              "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as r:
        return r.read()


def ranged(port, cookie, first):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, PROMPT),
                                     headers={"Cookie": "session=" + cookie, "Host": "localhost",
                                              "Range": "bytes=%d-%d" % (first, first + SLICE - 1)})
    with urllib.request.urlopen(request, timeout=10) as r:
        return r.status, r.read()


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=5)
    add_wrk_arguments(ap, connections=64)
    args = ap.parse_args()
    require_tools(("wrk", "nginx", "taskset", "curl", "sox"))
    work = tempfile.mkdtemp(prefix="audio-ranges-")
    os.chmod(work, 0o755)
    print_run_head()
    servers = []
    try:
        ports = [free_port(socket.SOCK_STREAM) for _ in range(4)]
        calvorn, cookie = start_calvorn(args, work, ports)
        servers.append(calvorn)
        wav = os.path.join(work, "prompt.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "625", "sine", "440"],
                       check=True)
        with open(wav, "rb") as f:
            prompt = f.read()
        rest(calvorn.http_port, cookie, "POST", "/rest/domain/pbx.test/addacc",
             b'{"type":"attendants","account":"60"}')
        if rest(calvorn.http_port, cookie, "POST", PROMPT, prompt) != b"true":
            sys.exit("the prompt was not stored")
        root = os.path.join(work, "nginx-root")
        os.makedirs(os.path.dirname(root + PROMPT))
        with open(root + PROMPT, "wb") as f:
            f.write(prompt)
        nginx = start_nginx(args, work, ports[3], root, "audio/wav")
        servers.append(nginx)
        get(nginx.http_port, PROMPT, cookie)
        for s in servers:
            if ranged(s.http_port, cookie, 4096) != (206, prompt[4096:4096 + SLICE]):
                sys.exit("%s does not serve the range" % s.name)
        script = os.path.join(work, "ranges.lua")
        with open(script, "w") as f:
            f.write(WRK_SCRIPT.format(size=len(prompt), slice=SLICE))
        headers = ["-s", script, "-H", "Cookie: session=" + cookie, "-H", "Host: localhost"]
        for s in servers:
            s.pause()

        def show(r):
            print("%-8s %10.0f requests/s  p99 %8.2f ms  errors %6d  server cpu %5.1f %% of its core" %
                  (r["server"], r["rps"], r["p99_ms"], r["errors"], r["cpu_share"]), flush=True)

        results = alternating_runs(servers, ["range"], args, lambda s, row: wrk_figures(
            s, "http://127.0.0.1:%d%s" % (s.http_port, PROMPT), headers, args), show)
        print("median of %d rounds (wrk -t%d -c%d -d%ds --latency; server core %d, wrk cores %s):" %
              (args.rounds, args.threads, args.connections, args.seconds, args.server_core, args.wrk_cores))
        median = {}
        for s in servers:
            median[s.name] = medians(results, s.name, "range")
            print("  %-8s %10.0f requests/s  p99 %8.2f ms  errors %d" % ((s.name,) + median[s.name]))
        ratio = median["calvorn"][0] / median["nginx"][0]
        print("  calvorn / nginx: requests/s %.2f (goal >= 0.8: %s), p99 %.2f" %
              (ratio, "met" if ratio >= 0.8 else "NOT met", median["calvorn"][1] / median["nginx"][1]), flush=True)
    finally:
        stop_servers(servers)
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
