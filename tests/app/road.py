"""What the scripts that walk a road of the docs share (desk_phones.py,
client_road.py, ready_addresses.py): the processes they start, ended in
reverse order at the end, a log's text, a bounded wait for the event a
step needs, and the browser's trust in the installation's root."""
import os
import subprocess
import time


class Failed(Exception):
    pass


def expect(condition, why):
    if not condition:
        raise Failed(why)


processes = []


def started(argv, log, **options):
    """The process of `argv`, its output in the file `log`, no input."""
    with open(log, "w") as out:
        process = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **options)
    processes.append(process)
    return process


def stop_all():
    for process in reversed(processes):
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()


def text_of(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def seen(why):
    """The text of a wait's failure: `why`, or what it gives when it is a
    function (what the wait saw at its deadline)."""
    if not callable(why):
        return why
    try:
        return why()
    except Exception as e:  # noqa: BLE001 - the failure stays the wait's
        return "(its description failed: %r)" % e


def until(condition, why, seconds):
    """Waits for `condition` at most `seconds`; then fails with `why` (a
    text, or a function giving it, to say what was seen by then)."""
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise Failed(seen(why))
        time.sleep(0.1)


def trust_root_certificate(home, root_pem):
    """`root_pem` as an authority of the browser's certificate store
    (Chromium's NSS database under HOME), as the README tells."""
    store = "sql:" + os.path.join(home, ".pki", "nssdb")
    os.makedirs(os.path.join(home, ".pki", "nssdb"))
    for argv in (["certutil", "-d", store, "-N", "--empty-password"],
                 ["certutil", "-d", store, "-A", "-t", "C,,", "-n", "calvorn", "-i", root_pem]):
        subprocess.run(argv, check=True, capture_output=True, timeout=30)
