"""Local ports for the peers a Python test starts on loopback (baresip,
sipp, the browser's driver), claimed as tests/loopback_ports.h claims them
for the C++ tests: an advisory lock on one file per port in
/tmp/calvorn-test-ports, held until this process exits, so that no other
test process on the machine (of this test command or one beside it) picks
the same port between the check and the peer's bind.  A port the kernel
hands out for port 0 and the test gives back is no claim: any process may
take it before the peer binds it.  The blocks start below the system's
ephemeral ports, spread by process."""
import fcntl
import os
import socket

FOLDER = "/tmp/calvorn-test-ports"
LOWEST, END = 27000, 32768  # below the ephemeral ports
_held = []  # the open lock files: the claims last while they are open


def _bindable(first, count, host):
    for port in range(first, first + count):
        for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
            with socket.socket(socket.AF_INET, kind) as s:
                try:
                    s.bind((host, port))
                except OSError:
                    return False
    return True


def _claim(first, count, host):
    """Locks the ports' files, then tries each port by binding it: only once
    the locks are held, as that bind holds a port for a moment and a peer
    another test started on a port it claimed would fail to bind it then."""
    os.makedirs(FOLDER, mode=0o1777, exist_ok=True)
    files = []
    for port in range(first, first + count):
        try:
            fd = os.open(os.path.join(FOLDER, str(port)), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
        except OSError:
            break
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            break
        files.append(fd)
    if len(files) == count and _bindable(first, count, host):
        _held.extend(files)
        return True
    for fd in files:
        os.close(fd)
    return False


def claimed_block(count, step=None, host="127.0.0.1"):
    """The first of `count` ports in a row, free on `host` for UDP and TCP
    and claimed for this process: 40 tries from this process's start, `step`
    apart (`count` by default), then anywhere in the range."""
    step = step or count
    start = LOWEST + os.getpid() % 100 * 40
    firsts = [start + n * step for n in range(40)] + list(range(LOWEST, END - count + 1, step))
    for first in firsts:
        if first + count <= END and _claim(first, count, host):
            return first
    raise RuntimeError("no %d free loopback ports to claim" % count)


def claimed_port(host="127.0.0.1"):
    """One claimed port, and the one after it (baresip binds its SIP over
    TLS there)."""
    return claimed_block(2, host=host)
