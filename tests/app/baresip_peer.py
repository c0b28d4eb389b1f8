"""baresip as a peer of the browser client's suites: whether an extension
registers with a password (a phone of its own, started and ended here),
the phones the suite's C++ case started (their logs and consoles, named in
"phones.json" of the server's directory)."""
import glob
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

import client
import loopback_ports


def sip_port(server_dir):
    with open(os.path.join(server_dir, "pbx.xml"), encoding="utf-8") as f:
        return int(re.search(r"<ip_sip_udp_port>(\d+)<", f.read()).group(1))


def modules_dir():
    for folder in glob.glob("/usr/lib/*/baresip/modules") + ["/usr/lib/baresip/modules"]:
        if os.path.isdir(folder):
            return folder
    return ""


def phone_of(c, user, domain, password, seconds, registers=True, command=None, microphone=None):
    """A baresip of the extension on a free port, quitting after `seconds`
    (or running `command` at its start), with a WAV file (8 kHz mono) as its
    microphone if one is named; its folder and process.  Its ports are
    claimed (tests/app/loopback_ports.py): SIP and the one after it (TCP,
    TLS), and ten for RTP (else baresip picks them at random, perhaps a
    port another test has claimed and not yet bound)."""
    port = loopback_ports.claimed_port()
    rtp = loopback_ports.claimed_block(10)
    folder = tempfile.mkdtemp(prefix="bs-", dir=c.directory)
    with open(os.path.join(folder, "config"), "w", encoding="utf-8") as f:
        f.write("poll_method epoll\nsip_listen 127.0.0.1:%d\nnet_interface 127.0.0.1\ndns_server 127.0.0.1:53\n"
                "rtp_ports %d-%d\nmodule_path %s\nmodule g711.so\nmodule menu.so\nmodule_tmp account.so\n"
                % (port, rtp, rtp + 9, modules_dir()))
        if microphone:
            f.write("audio_source aufile,%s\nausrc_srate 8000\nausrc_channels 1\nmodule aufile.so\n" % microphone)
    with open(os.path.join(folder, "accounts"), "w", encoding="utf-8") as f:
        f.write('<sip:%s@%s>;auth_pass=%s;outbound="sip:127.0.0.1:%d";regint=%d;mwi=no\n'
                % (user, domain, password, sip_port(c.server_dir), 600 if registers else 0))
    log = os.path.join(folder, "out.log")
    with open(log, "w", encoding="utf-8") as out:
        # Its log line by line: the case reads it while the phone runs.
        phone = subprocess.Popen(["stdbuf", "-oL", "baresip", "-f", folder, "-t", str(seconds)]
                                 + (["-e", command] if command else []),
                                 stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    return folder, phone


class Call:
    """The extension calls `to` from a phone of its own, which hangs up
    when told (hang_up) or, at the latest, `longest` seconds after it
    started."""

    def __init__(self, c, user, domain, password, to, longest=90):
        self.c = c
        self.folder, self.phone = phone_of(c, user, domain, password, longest, False, "/dial sip:%s@%s" % (to, domain))

    def log(self):
        with open(os.path.join(self.folder, "out.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def established(self, why, seconds=30):
        """Waits until the call is answered; the failure says `why` and
        shows the phone's log."""
        self.c.wait_for(lambda: "Call established" in self.log(), lambda: why + ":\n" + self.log()[-2000:], seconds)

    def hang_up(self):
        """Hangs up (a signal makes baresip end its call, with a BYE or a
        CANCEL, and quit); waits until the phone has quit; its log."""
        try:
            if self.phone.poll() is None:
                self.phone.send_signal(signal.SIGTERM)
            self.phone.wait(20)
            return self.log()
        finally:
            self.phone.kill()
            self.phone.wait()
            shutil.rmtree(self.folder, ignore_errors=True)


def registers(c, user, domain, password):
    """Whether baresip registers as the extension with the password (its
    200 or its refusal, within 15 s)."""
    folder, phone = phone_of(c, user, domain, password, 20)
    log = os.path.join(folder, "out.log")
    try:
        end = time.monotonic() + 15
        while time.monotonic() < end:
            with open(log, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if "} 200 " in text:
                return True
            if re.search(r"(\} |: )(401|403|407) ", text):
                return False
            time.sleep(0.1)
        raise client.Failed("baresip said neither yes nor no:\n" + text)
    finally:
        phone.kill()
        phone.wait()
        shutil.rmtree(folder, ignore_errors=True)


class Phones:
    """The phones of "phones.json": {extension: {"dir", "console"}}."""

    def __init__(self, server_dir):
        with open(os.path.join(server_dir, "phones.json")) as f:
            self.phones = json.load(f)

    def log(self, extension):
        """baresip's log without its running audio figures."""
        with open(self.phones[extension]["dir"] + ".log", errors="replace") as f:
            return "\n".join(l for l in re.split(r"[\r\n]+", f.read()) if l.strip() and "audio=" not in l)

    def type(self, extension, command):
        """Types a command into baresip's console: an empty line first, which
        ends whatever was typed before, then the command."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            for line in ("\n", command + "\n"):
                s.sendto(line.encode(), ("127.0.0.1", self.phones[extension]["console"]))


def dumped(folder, side):
    """The samples of the newest call of the baresip of that folder that
    sndfile.so wrote on one side ("dec" what it decoded, "enc" what it
    encoded), read as far as written."""
    rec = os.path.join(folder, "rec")
    suffix = "-%s.wav" % side
    files = [os.path.join(rec, f) for f in os.listdir(rec) if f.endswith(suffix)] if os.path.isdir(rec) else []
    if not files:
        return []
    with open(max(files, key=os.path.getmtime), "rb") as f:
        data = f.read()
    at = data.find(b"data")
    body = data[at + 8:] if at >= 0 else b""
    body = body[:len(body) // 2 * 2]
    return struct.unpack("<%dh" % (len(body) // 2), body)


def decoded(folder):
    """What the baresip of that folder decoded in its newest call."""
    return dumped(folder, "dec")


def first_audio(folder, holds):
    """Seconds from the answer of the newest call of the baresip of that
    folder until the first 100 ms of what it decoded for which `holds`
    (samples) is true, on the phone's own clocks: what it encoded grows
    in real time from the answer on (its tone file plays from then), what
    it decoded only by the packets that came; the audio it sent without
    receiving any, plus what it received before, is the wait.  None while
    no 100 ms holds."""
    received = decoded(folder)
    sent = dumped(folder, "enc")  # read second: it includes all of `received`'s time
    first = next((at for at in range(0, len(received) - 800 + 1, 160) if holds(received[at:at + 800])), None)
    return None if first is None else (len(sent) - len(received) + first) / 8000.0
