#!/usr/bin/env python3
"""The addresses of the ready line (client_road_interop.cpp), in a network
namespace of its own with loopback and one LAN address (10.77.0.1): a first
start of SOURCE_DIR/scripts/serve.sh on the server of BUILD_DIR in a new
working directory names https://localhost:8443/ and the LAN address; curl
with "root_ca.pem" and headless Chromium with it in its certificate store
open the sign-in page at every address the line names without a
certificate error.  Then the host gets a second network card with the
address 10.77.1.1 and the server is started again: the installation's certificate (made at
the first start, never signed again) does not name it, so the line leaves
it out and points to the README.

Usage: ready_addresses.py SOURCE_DIR BUILD_DIR CASE_DIR SHOTS_DIR; prints
"ok CASE" or "FAIL CASE: why" per case and exits with the number of failed
cases."""
import os
import re
import subprocess
import sys

import client
from chromium import say
from client import expect
from road import started, stop_all, text_of, trust_root_certificate, until

SOURCE, BUILD, CASE, SHOTS = sys.argv[1:5]
RUN = os.path.join(CASE, "run")
LAN = "10.77.0.1"
LATER = "10.77.1.1"
READY = re.compile(r": (Ready[:;][^\n]*)\n")


def start_server(log):
    """serve.sh on RUN with the README's ports; the ready line once it came."""
    run_log = os.path.join(RUN, "server.log")
    before = len(text_of(run_log))
    server = started([os.path.join(SOURCE, "scripts", "serve.sh"), RUN], os.path.join(CASE, log),
                     env=dict(os.environ, CALVORN_BUILD_DIR=BUILD))

    def ready():
        expect(server.poll() is None, "the server stopped:\n" + text_of(os.path.join(CASE, log))[-3000:])
        return READY.search(text_of(run_log)[before:] + text_of(os.path.join(CASE, log)))
    until(ready, lambda: "no ready line:\n" + text_of(os.path.join(CASE, log))[-3000:], 120)
    return ready().group(1)


def curl_opens(url):
    done = subprocess.run(["curl", "-sS", "--max-time", "20", "--cacert", os.path.join(RUN, "root_ca.pem"),
                           "-o", "/dev/null", "-w", "%{http_code}", url + "welcome.htm"],
                          capture_output=True, text=True, timeout=60)
    expect(done.returncode == 0 and done.stdout == "200",
           "curl at %s: exit %d, %s %s" % (url, done.returncode, done.stdout, done.stderr.strip()))


def browser_opens(url):
    def run():
        c.driver.get(url + "welcome.htm")
        c.wait_for(lambda: c.driver.execute_script('return !!document.getElementById("signin")'),
                   lambda: "no sign-in page at %s: %r, %r" % (
                       url, c.driver.title, c.driver.execute_script("return document.body && document.body.innerText")[:400]))
    return run


failed = 0
c = None
try:
    line = start_server("first.log")
    first_words = text_of(os.path.join(CASE, "first.log")).splitlines()
    bare = "Starting up" in first_words
    failed += bare
    say("FAIL" if bare else "ok", "no bare \"Starting up\" line before the log's own")
    urls = re.findall(r"https?://\S+/", line)
    say("ok" if urls == ["https://localhost:8443/", "https://%s:8443/" % LAN] else "FAIL",
        "the first start names localhost and the LAN address: %s" % line)
    failed += urls != ["https://localhost:8443/", "https://%s:8443/" % LAN]
    for url in urls:
        try:
            curl_opens(url)
            say("ok", "curl opens %s with root_ca.pem" % url)
        except Exception as e:  # noqa: BLE001 - each address is its own case
            failed += 1
            say("FAIL", "curl opens %s with root_ca.pem: %s" % (url, e))
    home = os.path.join(CASE, "home")
    trust_root_certificate(home, os.path.join(RUN, "root_ca.pem"))
    os.environ["HOME"] = home
    # The LAN address stays as written (every other name but localhost
    # resolves to nothing).
    c = client.Client("https://localhost:8443", "", SHOTS, address=LAN)
    for url in urls:
        c.case("Chromium opens %s without a certificate error" % url, browser_opens(url))
    failed += c.failed
    c.close()
    c = None
    stop_all()
    subprocess.run("ip link add lan2 type veth peer name lan3 && ip addr add %s/24 dev lan2 && ip link set lan2 up "
                   "&& ip link set lan3 up" % LATER, shell=True, check=True, timeout=30)
    line = start_server("second.log")
    urls = re.findall(r"https?://\S+/", line)
    good = urls == ["https://localhost:8443/", "https://%s:8443/" % LAN] and "README" in line
    failed += not good
    say("ok" if good else "FAIL", "a later address is left out, with a pointer to the README: %s" % line)
finally:
    if c:
        c.close()
    stop_all()
sys.exit(failed)
