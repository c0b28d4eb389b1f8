#!/usr/bin/env python3
"""The call set-up benchmark (call_setup_rate.py) with call records: every
call leaves its records in both servers, and the same ramp compares them.

calvorn's domain has a "file:" target (a CSV line per leg in
cdr/<domain>/<date>.csv) and a "cdr:" target (a text line per leg over TCP
to a socat listener), beside the rows it always writes (the extension's
call list, the trunk and recording rows, the quality histories).  The peer
is Kamailio as a stateful proxy with rtpengine, as in call_setup_rate.py,
with its acc module writing one CDR per call (the dialog module's call
start, end and duration, with the call's Call-ID and parties) to its log.

After the ramp each server's records are counted beside the calls that
completed and failed: calvorn a CSV line and a TCP line per leg (two legs
per completed call), Kamailio one CDR per call.  Every line also shows the load average of the machine, which other
work may share.

    python3 bench/call_records_rate.py [the options of call_setup_rate.py]

Not run by the tests: it needs kamailio, rtpengine, sipp and socat
(scripts/install-deps.sh --bench), the release build (targets calvorn and
calvorn_bench_accounts) and two idle cores.
"""
import glob
import os
import socket
import subprocess

import call_setup_rate
from call_setup_rate import CalvornCalls, KamailioRtpengine
from register_rate import DOMAIN
from server_process import free_port, require_tools

# The peer's records: the dialog module follows each call from its INVITE;
# acc writes one CDR when it ends (its log at level NOTICE, so with
# log_stderror on the peer's output file), with the Call-ID and the
# parties beside start, end and duration.
ACC_MODULES = """loadmodule "dialog.so"
loadmodule "acc.so"
modparam("acc", "cdr_enable", 1)
modparam("acc", "cdr_log_enable", 1)
modparam("acc", "cdr_start_on_confirmed", 1)
modparam("acc", "cdr_extra", "call_id=$ci;src_user=$fU;dst_user=$tU;src_ip=$si")
"""


def kamailio_acc_cfg():
    cfg = call_setup_rate.KAMAILIO_CALL_CFG
    cfg = cfg.replace('loadmodule "rtpengine.so"\n', 'loadmodule "rtpengine.so"\n' + ACC_MODULES, 1)
    return cfg.replace("    record_route();\n", "    dlg_manage();\n    record_route();\n", 1)


def calls_of(work, name):
    """Calls that the caller's sipp completed, and those that failed, over
    all steps (a failed call leaves the records of its legs too)."""
    ok = failed = 0
    for path in glob.glob(os.path.join(work, "stat-%s-*.csv" % name)):
        row = call_setup_rate.last_stat_row(path)
        ok += int(row.get("SuccessfulCall(C)", 0))
        failed += int(row.get("FailedCall(C)", 0))
    return "%d calls completed and %d failed" % (ok, failed)


class CalvornRecords(CalvornCalls):
    """calvorn with a CSV file and a TCP line per leg."""

    def start(self, build):
        self.cdr_port = free_port(socket.SOCK_STREAM)
        self.lines = os.path.join(self.work, "cdr_lines.txt")
        self.listener = subprocess.Popen(
            ["taskset", "-c", str(self.core + 1), "socat", "-u",
             "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % self.cdr_port, "OPEN:%s,creat,append" % self.lines],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.accounts_extra = ["0", "", "file: cdr:127.0.0.1:%d" % self.cdr_port]
        super().start(build)

    def summary(self):
        csv_lines = 0
        for path in glob.glob(os.path.join(self.work, "calvorn", "cdr", DOMAIN, "*.csv")):
            with open(path, newline="") as f:
                csv_lines += sum(1 for _ in f) - 1  # the header line
        with open(self.lines, "rb") as f:
            tcp_lines = f.read().count(b"\n")
        print("calvorn records: %s, %d CSV lines, %d TCP lines (one of each per leg)" %
              (calls_of(self.work, self.name), csv_lines, tcp_lines), flush=True)

    def stop(self):
        super().stop()
        self.listener.terminate()
        self.listener.wait()


class KamailioAcc(KamailioRtpengine):
    """Kamailio with rtpengine and one acc CDR per call."""
    cfg = kamailio_acc_cfg()

    def summary(self):
        self.out.flush()
        with open(os.path.join(self.work, "kamailio.out"), errors="replace") as f:
            cdrs = sum(1 for line in f if "call_id=" in line and "duration=" in line)
        print("kamailio records: %s, %d acc CDRs (one per call)" % (calls_of(self.work, self.name), cdrs),
              flush=True)


if __name__ == "__main__":
    require_tools(("socat",))
    print("load average at the start: %.1f %.1f %.1f" % os.getloadavg(), flush=True)
    call_setup_rate.main({"calvorn": CalvornRecords, "kamailio": KamailioAcc})
    print("load average at the end: %.1f %.1f %.1f" % os.getloadavg(), flush=True)
