#!/usr/bin/env python3
"""TFTP serving: 200 concurrent atftp clients each fetch the same 64 KiB
file of the "tftp" folder, 2,000 transfers in all per server and round;
calvorn's TFTP server (all its threads running) against tftpd-hpa's
in.tftpd serving the same bytes from its own folder on another loopback
port.

Both servers run pinned to one core (--server-core); the one that is not
measured waits stopped (SIGSTOP).  Batches of --clients atftp processes
run side by side until --transfers transfers are done; each round runs
both servers, the order alternating from round to round.  Each line
reports transfers per second, failed transfers (a file that is not the
original byte for byte) and the server's CPU time per transfer; the
summary gives the medians (the CPU time counts in.tftpd's children) and calvorn's rate as a multiple of in.tftpd's
(goal: at least 1.0).

    python3 bench/tftp_serving.py [--build DIR] [--clients N] [--transfers N]
        [--rounds N] [--server-core N] [--keep]

Not run by the tests: it needs atftp and in.tftpd (`scripts/install-deps.sh
--bench`) and the release build's server program (target calvorn); a
loaded machine disturbs the figures, so the load average is printed
before and after.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from server_process import ServerProcess, add_run_arguments, clock_ticks, free_port, leave_work, load_average, print_run_head, require_tools

FILE_NAME = "bench.bin"
FILE_SIZE = 64 * 1024


def cpu_seconds(pids):
    """User + system time of the processes and of their children that
    ended (in.tftpd forks one per transfer), seconds."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += sum(int(x) for x in fields[11:15])
        except (OSError, IndexError):
            pass
    return total / clock_ticks()


def content():
    return bytes((i * 131 + 7) % 251 for i in range(FILE_SIZE))


def fetch(port, target):
    """One atftp fetch of the bench file into `target`; its process."""
    return subprocess.Popen(["atftp", "-g", "-r", FILE_NAME, "-l", target, "127.0.0.1",
                             str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def answers(port, scratch, expected, limit=60.0):
    """Waits until the server serves the file byte for byte."""
    end = time.monotonic() + limit
    target = os.path.join(scratch, "probe.bin")
    while time.monotonic() < end:
        p = fetch(port, target)
        p.wait()
        try:
            with open(target, "rb") as f:
                if f.read() == expected:
                    return True
        except OSError:
            pass
        time.sleep(0.5)
    return False


class Calvorn(ServerProcess):
    name = "calvorn"

    def start(self, build, data):
        wd = os.path.join(self.work, "calvorn")
        os.makedirs(os.path.join(wd, "tftp"))
        with open(os.path.join(wd, "tftp", FILE_NAME), "wb") as f:
            f.write(data)
        self.port = free_port()
        # Every listener off but the TFTP port; the server adds the
        # defaults of the rest.
        with open(os.path.join(wd, "pbx.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\r\n<pbx-config>')
            for off in ("ip_sip_udp_port", "ip_sip_tcp_port", "ip_sip_tls_port", "ip_snmp_port", "ip_ftp_port",
                        "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port", "ip_http_port",
                        "ip_https_port"):
                f.write("<%s></%s>" % (off, off))
            f.write("<ip_tftp_port>127.0.0.1:%d</ip_tftp_port><ip_dhcp_monitor>0</ip_dhcp_monitor>" % self.port)
            f.write("<affinity_mask>%d</affinity_mask></pbx-config>" % (1 << self.core))
        self.run_calvorn(build, wd)


class Tftpd(ServerProcess):
    name = "in.tftpd"

    def start(self, data):
        folder = os.path.join(self.work, "tftpd")
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        with open(os.path.join(folder, FILE_NAME), "wb") as f:
            f.write(data)
        os.chmod(os.path.join(folder, FILE_NAME), 0o644)
        self.port = free_port()
        self.run_pinned(["/usr/sbin/in.tftpd", "--foreground", "--listen", "--address", "127.0.0.1:%d" % self.port,
                         "--secure", folder])


def run_batches(server, port, scratch, data, clients, transfers):
    """Transfers per second, failures and CPU ms per transfer."""
    done = failed = 0
    cpu0 = cpu_seconds(server.pids())
    t0 = time.monotonic()
    while done < transfers:
        n = min(clients, transfers - done)
        targets = [os.path.join(scratch, "%s-%d.bin" % (server.name, i)) for i in range(n)]
        for t in targets:
            if os.path.exists(t):
                os.remove(t)
        procs = [fetch(port, t) for t in targets]
        for p in procs:
            p.wait()
        for t in targets:
            try:
                with open(t, "rb") as f:
                    if f.read() != data:
                        failed += 1
            except OSError:
                failed += 1
        done += n
    elapsed = time.monotonic() - t0
    cpu = cpu_seconds(server.pids()) - cpu0
    return done / elapsed, failed, cpu * 1000.0 / done


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=0, build=os.path.join(here, "..", "build", "release"))
    ap.add_argument("--clients", type=int, default=200)
    ap.add_argument("--transfers", type=int, default=2000)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    require_tools(("atftp", "taskset"))
    if not os.path.exists("/usr/sbin/in.tftpd"):
        sys.exit("in.tftpd missing: scripts/install-deps.sh --bench installs tftpd-hpa")
    print_run_head()
    work = tempfile.mkdtemp(prefix="calvorn-tftp-bench-")
    scratch = os.path.join(work, "fetched")
    os.makedirs(scratch)
    data = content()
    ours, peer = Calvorn(work, args.server_core), Tftpd(work, args.server_core)
    results = {ours.name: [], peer.name: []}
    try:
        ours.start(args.build, data)
        if not answers(ours.port, scratch, data):
            sys.exit("calvorn does not serve the file (see %s)" % work)
        ours.pause()
        peer.start(data)
        if not answers(peer.port, scratch, data):
            sys.exit("in.tftpd does not serve the file (see %s)" % work)
        peer.pause()
        for r in range(args.rounds):
            order = [(ours, ours.port), (peer, peer.port)]
            if r % 2:
                order.reverse()
            for server, port in order:
                server.resume()
                rate, failed, cpu_ms = run_batches(server, port, scratch, data, args.clients, args.transfers)
                server.pause()
                results[server.name].append((rate, failed, cpu_ms))
                print("round %d %-9s %8.1f transfers/s  %4d failed  %6.3f ms CPU per transfer" %
                      (r + 1, server.name, rate, failed, cpu_ms))
                sys.stdout.flush()
    finally:
        ours.stop()
        peer.stop()
        leave_work(work, args.keep)
    med = {name: (statistics.median(x[0] for x in rows), statistics.median(x[2] for x in rows))
           for name, rows in results.items()}
    for name, (rate, cpu_ms) in med.items():
        print("median %-9s %8.1f transfers/s  %6.3f ms CPU per transfer" % (name, rate, cpu_ms))
    print("calvorn / in.tftpd: %.2fx (goal >= 1.0x)" % (med[ours.name][0] / med[peer.name][0]))
    print("load average after: %s" % load_average())


if __name__ == "__main__":
    main()
