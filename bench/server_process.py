"""The server processes of the benchmarks: ours and each peer run as a
session of their own pinned to one core, paused (SIGSTOP) while the other
is measured so that the two never share that core, and measured by the
CPU time and memory of all their processes and threads; and the run around
them that every benchmark shares (its options, the tools it needs, the
load average, the working directory kept or removed at the end).  Used by
every Python benchmark but rtpengine_transcoding.py."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time


def add_run_arguments(ap, server_core=6, build="build/release"):
    """The options of every benchmark run: the build folder, the core of
    the servers and --keep."""
    ap.add_argument("--build", default=build)
    ap.add_argument("--server-core", type=int, default=server_core)
    ap.add_argument("--keep", action="store_true", help="keep the working directory with the servers' output")


def require_tools(tools, installer="scripts/install-deps.sh --bench"):
    """Ends the run when a tool the benchmark needs is missing."""
    for tool in tools:
        if not shutil.which(tool):
            sys.exit("%s is missing: %s installs the peers" % (tool, installer))


def leave_work(work, keep):
    """Keeps the working directory (saying where) or removes it."""
    if keep:
        print("kept " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)


def stop_servers(servers):
    """The end of a run, whatever happened: every server stopped, the load
    average printed."""
    for s in servers:
        s.stop()
    print("load average after: %s" % load_average(), flush=True)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


# How the servers run, which every benchmark states: calvorn as a service
# runs it, every thread started and every lock taken; the peers as shipped.
LOCK_MODE = "lock mode: calvorn with all its threads, every lock live (the service's); peers as shipped"


def print_run_head():
    """The first line of a run: the load average and the lock mode."""
    print("load average before: %s; %s" % (load_average(), LOCK_MODE), flush=True)


def free_port(kind=socket.SOCK_DGRAM):
    """A port of 127.0.0.1 that nothing uses now (UDP, or TCP given
    socket.SOCK_STREAM)."""
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def waits_for_answer(port, request, accepted, limit=120.0):
    """Sends the probe `request(n, local_port)` (SIP text) to the server's
    UDP port every half second until an answer satisfies `accepted(data)`;
    False after `limit` seconds."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(0.5)
    local = s.getsockname()[1]
    end = time.monotonic() + limit
    n = 0
    while time.monotonic() < end:
        n += 1
        s.sendto(request(n, local).encode(), ("127.0.0.1", port))
        try:
            if accepted(s.recv(65536)):
                return True
        except socket.timeout:
            pass
    return False


def clock_ticks():
    return os.sysconf("SC_CLK_TCK")


def cpu_seconds(pids):
    """User + system time of the processes (all their threads), seconds."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total / clock_ticks()


def thread_cpu_ns(pids):
    """Time on a processor of every live thread of the processes, in
    nanoseconds, by thread id with the thread's name: the scheduler's own
    count (/proc/PID/task/TID/schedstat), to which a client's own time or a
    server's wait for its wake-up adds nothing.  A thread that ends takes
    its count with it."""
    threads = {}
    for pid in pids:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    ns = int(f.read().split()[0])
                with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                    threads[int(task)] = (f.read().strip(), ns)
            except (OSError, IndexError, ValueError):
                pass
    return threads


def cpu_ns(pids):
    """The sum of `thread_cpu_ns`."""
    return sum(ns for _, ns in thread_cpu_ns(pids).values())


def cpu_between(before, after, names=None):
    """The nanoseconds the threads spent between two readings of
    `thread_cpu_ns` (a thread new in the second counts whole), only those
    named in `names` when given, or all but them with `names` as
    ("not", NAMES)."""
    total = 0
    for tid, (name, ns) in after.items():
        if names is not None:
            wanted = name not in names[1] if names[0] == "not" else name in names
            if not wanted:
                continue
        total += max(0, ns - before.get(tid, (name, 0))[1])
    return total


def memory_mb(pids):
    """Proportional set size of the processes, MB."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def children_of(pid):
    out = [pid]
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                out += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return out


class ServerProcess:
    """One server of a benchmark, started by its subclass's start()."""
    name = ""

    def __init__(self, work, core):
        self.work = work
        self.core = core
        self.proc = None

    def run_pinned(self, argv):
        """Starts the server as a session of its own on its core, its output
        in WORK/NAME.out."""
        self.out = open(os.path.join(self.work, "%s.out" % self.name), "w")
        self.proc = subprocess.Popen(["taskset", "-c", str(self.core)] + argv, stdout=self.out,
                                     stderr=subprocess.STDOUT, start_new_session=True)

    def run_calvorn(self, build, wd):
        """The server program in the prepared working directory.  taskset
        holds every thread to the core; the setting affinity_mask places
        only the RTP thread."""
        self.run_pinned([os.path.join(build, "app", "calvorn"), "--no-daemon", "--dir", wd])

    def pids(self):
        return children_of(self.proc.pid)

    # The server that is not measured waits stopped, so that the two never
    # share their core.
    def pause(self):
        os.killpg(self.proc.pid, signal.SIGSTOP)

    def resume(self):
        os.killpg(self.proc.pid, signal.SIGCONT)

    # Every process of the server's session goes: a peer's children can
    # outlive their main process.
    def stop(self):
        if not self.proc:
            return
        try:
            self.resume()
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
