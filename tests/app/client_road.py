#!/usr/bin/env python3
"""The newcomer's road (client_road_interop.cpp), run in a network namespace
of its own with loopback and one LAN address (10.77.0.1): SOURCE_DIR/
scripts/serve.sh starts the server of BUILD_DIR in a new working directory
with the README's ports (SIP 5060, HTTP 8080, HTTPS 8443), "root_ca.pem"
goes into the browser's certificate store with certutil, and from then on
every change is made in headless Chromium at https://localhost:8443/ as
the README tells it: the administrator signs in with "admin_password.txt",
makes the domain "pbx.test", the extensions 101 and 102 with typed
passwords, the trunk "carrier" to a far end on loopback (a baresip that
answers), the dial plan "outside" whose rule sends numbers beginning with 0
over it whole (the far end answers only its own number) and gives 101
that plan; 101 signs in, its browser phone registers, calls the desk phone
102 (baresip, registered with 102's SIP password) and is called by it, and
each time each hears the other's tone (1000 Hz from the browser's fake
microphone, 440 Hz from 102: what 102 decoded, the browser's analyser and
its getStats); the keys 1, 2 and # pressed in the call reach 102; a call
whose media cannot reach the server says "No audio connection" in time;
then 101 dials 0301234567 over "carrier".  curl only reads back, with the
administrator's password or 101's.

"localhost" is what a newcomer types: this browser resolves it to ::1 (the
usual first answer); a second and a third browser, resolving it to
127.0.0.1 and to the LAN address, sign in as 101 and make both calls again.
Chromium gathers no loopback candidates, so in every one its media comes
from the LAN address whatever address the page was loaded from.

Usage: client_road.py SOURCE_DIR BUILD_DIR CASE_DIR SHOTS_DIR (the
browser's profile and screenshots).  The desk phone's folder is
CASE_DIR/phone_102 (its decoded audio in rec/); the script prints
"ok CASE" or "FAIL CASE: why" per case and exits with the number of failed
cases."""
import json
import math
import os
import re
import struct
import subprocess
import sys
import time
import wave

import baresip_peer
import client
from chromium import say
from client import expect
from road import started, stop_all, text_of, trust_root_certificate, until
from tone_power import power

SOURCE, BUILD, CASE, SHOTS = sys.argv[1:5]
RUN = os.path.join(CASE, "run")
BASE = "https://localhost:8443"
SIP_PORT = 5060
FAR_END_PORT = 5070
DESK_CONSOLE = 5089
LAN = "10.77.0.1"
# The server's media ports (the settings port_begin and port_end).
MEDIA_PORTS = "49152:64512"
# How long after the answer the panel waits for the audio (audio_path.js).
AUDIO_WAIT_S = 5
D = "/rest/domain/pbx.test"
OUTSIDE = "0301234567"
# The passwords the newcomer types (strong enough for the default policy).
SECRETS = {"101": ("Sip-Road-101-kQ7", "Web-Road-101-zP4"), "102": ("Sip-Road-102-mW3", "Web-Road-102-hT8")}


def tone_file(path, hz, seconds=60):
    """`seconds` of `hz` as 8 kHz 16-bit mono WAV."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * n / 8000)))
                               for n in range(8000 * seconds)))


# The server, as the README starts it: its start half on this build.
def start_server():
    server = started([os.path.join(SOURCE, "scripts", "serve.sh"), RUN], os.path.join(CASE, "server.log"),
                     env=dict(os.environ, CALVORN_BUILD_DIR=BUILD))
    ca = os.path.join(RUN, "root_ca.pem")

    def answers():
        expect(server.poll() is None, "the server stopped:\n" + text_of(os.path.join(CASE, "server.log"))[-3000:])
        return os.path.exists(os.path.join(RUN, "admin_password.txt")) and os.path.exists(ca) and subprocess.run(
            ["curl", "-s", "--max-time", "5", "--cacert", ca, "-o", "/dev/null", BASE + "/rest/system/session"]).returncode == 0
    until(answers, "the server did not answer on 8443 with a certificate that root_ca.pem checks", 60)
    return server


# baresip phones: the desk phone 102 and the trunk's far end.
def baresip(folder, port, account, hz, console=None):
    """A baresip in `folder` with SIP on `port` (UDP and TCP, TLS on the
    next) and RTP on the ten ports from `port` + 2, sending `hz`; its
    console on the UDP port `console` when given."""
    os.makedirs(os.path.join(folder, "rec"))
    tone_file(os.path.join(folder, "tone.wav"), hz)
    modules = next(f for f in ["/usr/lib/x86_64-linux-gnu/baresip/modules", "/usr/lib/baresip/modules"]
                   + [os.path.join("/usr/lib", d, "baresip/modules") for d in os.listdir("/usr/lib")] if os.path.isdir(f))
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("poll_method epoll\nsip_listen 127.0.0.1:%d\ncall_local_timeout 60\naudio_source aufile,%s/tone.wav\n"
                "ausrc_srate 8000\nausrc_channels 1\naudio_level no\naudio_buffer 20-160\nrtp_ports %d-%d\n"
                "rtp_timeout 0\njitter_buffer_delay 1-10\nnet_interface 127.0.0.1\nmodule_path %s\nmodule g711.so\n"
                "module aufile.so\nmodule sndfile.so\nmodule_tmp account.so\nmodule_app menu.so\nsnd_path %s/rec\n"
                "menu_bell no\nringback_disabled yes\n" % (port, folder, port + 2, port + 11, modules, folder))
        if console:
            f.write("module cons.so\ncons_listen 127.0.0.1:%d\n" % console)
    with open(os.path.join(folder, "accounts"), "w") as f:
        f.write(account + "\n")
    return started(["stdbuf", "-oL", "baresip", "-f", folder, "-t", "600"], folder + ".log")


def hears_1000(folder):
    samples = baresip_peer.decoded(folder)[-4000:]
    return len(samples) == 4000 and power(samples, 1000) > 1e9 and power(samples, 1000) > 10 * power(samples, 440)


# Read back with curl only: Basic credentials on each request.
def read(path, who=None, status=200):
    if who is None:
        with open(os.path.join(RUN, "admin_password.txt")) as f:
            who = f.read().strip()
    out = subprocess.run(["curl", "-s", "--max-time", "20", "--cacert", os.path.join(RUN, "root_ca.pem"), "-u", who,
                          "-w", "\n%{http_code}", BASE + path], capture_output=True, text=True, timeout=30).stdout
    body, _, code = out.rpartition("\n")
    expect(int(code or 0) == status, "GET %s answered %s, not %d: %s" % (path, code, status, body[:300]))
    return json.loads(body) if status == 200 and body else body


# The page's analyser on the remote stream of the call shown: the strongest
# bin's frequency every 100 ms for `seconds` (the stream also plays on a
# muted audio element, which Chromium needs before WebAudio gets samples).
HEARD = """
const [seconds, done] = arguments;
const element = document.querySelector("section.call.talking audio.remote");
if (!element || !element.srcObject) { done(null); return; }
const quiet = document.createElement("audio");
quiet.muted = true;
quiet.srcObject = element.srcObject;
quiet.play().catch(() => {});
const context = new AudioContext();
context.resume();
const analyser = context.createAnalyser();
analyser.fftSize = 8192;
const source = context.createMediaStreamSource(element.srcObject);
source.connect(analyser);
const peaks = [];
const bins = new Float32Array(analyser.frequencyBinCount);
const timer = setInterval(() => {
  analyser.getFloatFrequencyData(bins);
  let best = 1;
  for (let i = 2; i < bins.length; i++) if (bins[i] > bins[best]) best = i;
  peaks.push([best * context.sampleRate / analyser.fftSize, bins[best]]);
  if (peaks.length >= seconds * 10) {
    clearInterval(timer);
    source.disconnect();
    context.close();
    quiet.srcObject = null;
    done(peaks);
  }
}, 100);
"""


def browser_hears(hz, seconds=2, within=30):
    """The strongest bin stays within 25 Hz of `hz` for `seconds`, found
    within `within` seconds."""
    end = time.monotonic() + within
    peaks = None
    while time.monotonic() < end:
        peaks = c.driver.execute_async_script(HEARD, seconds)
        if peaks and all(abs(f - hz) <= 25 and level > -80 for f, level in peaks):
            return
    raise client.Failed("the browser did not hear %d Hz for %d s: %r" % (hz, seconds, peaks))


def hear_both_ways():
    """Each side hears the other: the browser's analyser and its getStats
    (packets both ways, a level in), and what 102 decoded."""
    browser_hears(440)
    until(lambda: hears_1000(DESK), "102 did not hear the browser's 1000 Hz", 30)
    stats = [0, 0, 0]
    end = time.monotonic() + 30
    while time.monotonic() < end and not (stats[0] > 50 and stats[1] > 50 and stats[2] > 0.01):
        stats = c.audio_stats()
        time.sleep(0.2)
    expect(stats[0] > 50 and stats[1] > 50 and stats[2] > 0.01, "getStats: audio in, out, level in %r" % stats)


# The road in the browser: each step needs the one before, so the first
# failed step ends it (in a later browser too).
def step(name, run, refusals=()):
    if c.failed or failed:
        say("FAIL", name + ": not reached")
    else:
        c.case(name, run, refusals)


def sign_in_form(name, password):
    c.wait('return !!document.getElementById("signin")', "no sign-in form")
    c.type("Name", name)
    c.type("Password", password)
    c.button("Sign in").click()


def administrator_signs_in():
    c.open("")
    # A certificate the browser does not trust shows its warning page
    # instead of the sign-in.
    c.wait('return document.readyState === "complete" && (!!document.getElementById("signin") || '
           '!document.querySelector("script[type=module]"))', "the start page did not load")
    expect(c.driver.execute_script('return window.isSecureContext && !!document.getElementById("signin")'),
           "no trusted sign-in page at %s (certificate warning?): %r, %r" % (
               BASE, c.driver.title, c.driver.execute_script("return document.body && document.body.innerText")[:400]))
    c.look("road-signin")
    sign_in_form(c.admin_name, c.admin_password)
    c.wait('return location.pathname.endsWith("/reg_index.htm") && !!document.querySelector("main [data-screen]")',
           "the administrator did not land on reg_index.htm")


def domain_made():
    c.link("Domains").click()
    c.type("Names", "pbx.test")
    c.button("Create domain").click()
    c.shows("Created: pbx.test.")
    c.look("road-domains")
    c.button("Work in this domain").click()
    c.wait('return document.querySelector(".current-domain").textContent === "pbx.test"', "not working in pbx.test")


def extensions_made():
    c.link("Accounts").click()
    for name, (sip, web) in SECRETS.items():
        c.button("New extension").click()
        c.type("Names (for example 101/alice)", name)
        c.type("SIP password", sip)
        c.type("Web password", web)
        c.confirm("Create")
        c.shows("Extension %s created" % name)
        if name == "102":
            c.look("road-extension-created")
        c.confirm("Close")
    c.wait('return document.querySelector("main [data-screen=accounts] table")?.innerText.includes("102")',
           "the list does not show 102")
    c.look("road-accounts")


def trunk_made():
    c.link("Trunks").click()
    c.link("New trunk").click()
    c.type("Name", "carrier")
    c.choose("Type", "Gateway")
    c.type("Outbound proxy", "127.0.0.1:%d" % FAR_END_PORT)
    c.look("road-trunk")
    c.button("Create trunk").click()
    c.shows("Trunk carrier created.")


def plan_made():
    c.link("Dial plans").click()
    c.type("Name of a new plan", "outside")
    c.button("Create plan").click()
    c.shows("Dial plan outside")
    c.button("Add rule").click()
    c.type("Rule 1: Pattern", "0*")
    c.type("Rule 1: Replacement", "0*")
    c.choose("Rule 1: Trunk or action", "carrier")
    c.look("road-dial-plan")
    c.button("Save plan").click()
    c.shows("Saved with 1 rule.")


def plan_given():
    c.link("Accounts").click()
    c.link("101").click()
    c.tab("Administrator")
    c.choose("Dial plan", "outside")
    c.look("road-extension-editor")
    c.button("Save").click()
    c.shows("Saved")


def classic_page():
    """The system's classic page, and from it the domain's."""
    c.link("Classic pages").click()
    c.wait('return location.pathname.endsWith("/reg_classic.htm") && !!document.getElementById("gotodomain")',
           "reg_classic.htm did not open")
    c.driver.find_element("id", "gotodomain").send_keys("pbx.test")
    c.driver.find_element("id", "go").click()
    c.wait('return location.pathname.endsWith("/dom_classic.htm") && document.readyState === "complete"',
           "dom_classic.htm did not open")
    c.wait_for(lambda: "101" in c.text() and "102" in c.text(), "dom_classic.htm does not list 101 and 102")
    c.open("reg_index.htm")
    c.wait('return !!document.querySelector("main [data-screen]")', "reg_index.htm did not open again")


def refusals():
    before = read(D + "/users")
    c.button("Sign out").click()
    sign_in_form("101", SECRETS["101"][1])
    c.shows("Name or password is wrong")
    c.shows("Users sign in as extension@domain")
    sign_in_form("101@pbx.test", "wrong-" + SECRETS["101"][1])
    c.wait('return !document.body.innerText.includes("Users sign in as")', "the hint stays for a name with a domain")
    c.shows("Name or password is wrong")
    expect(c.driver.execute_script('return location.pathname.endsWith("/welcome.htm")'), "a refused sign-in signed in")
    expect(read(D + "/users") == before, "a refused sign-in changed the accounts")


def phone_on():
    c.shows("Browser phone")
    c.driver.find_element("css selector", "[role=switch]").click()
    c.shows("Ready")
    until(lambda: any(r.get("user") == "101" and r.get("ua") == "calvorn-WebRTC" for r in read(D + "/registrations")),
          lambda: "the browser phone is not registered: %s" % json.dumps(read(D + "/registrations"))[:1000], 30)


def user_signs_in():
    c.type("Name", "101@pbx.test")
    c.type("Password", SECRETS["101"][1])
    c.button("Sign in").click()
    c.wait('return location.pathname.endsWith("/usr_index.htm") && !!document.querySelector("main [data-screen]")',
           "101 did not land on usr_index.htm")
    admin = {"Domains", "Accounts", "Trunks", "Dial plans", "System administrators", "Settings"} & set(c.menu())
    expect(not admin, "101's menu offers %s" % sorted(admin))
    read(D + "/domain_trunks", "101@pbx.test:" + SECRETS["101"][1], status=403)
    phone_on()
    c.look("road-user")


def signs_in_again():
    """101 in another browser: the sign-in page, then the phone on."""
    c.open("")
    sign_in_form("101@pbx.test", SECRETS["101"][1])
    c.wait('return location.pathname.endsWith("/usr_index.htm") && !!document.querySelector("main [data-screen]")',
           "101 did not land on usr_index.htm")
    phone_on()


def keys_received(since):
    """The keys 102 logged after the first `since` characters, as RFC 4733
    events (once each, at its end) or as INFO."""
    return re.findall(r"received (?:event|DTMF): '(.)'(?! \(end=0\))", text_of(DESK + ".log")[since:])


def calls_102():
    until(lambda: any(r.get("user") == "102" for r in read(D + "/registrations")),
          lambda: "102 is not registered:\n" + text_of(DESK + ".log")[-2000:], 30)
    c.type("Number", "102")
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    hear_both_ways()
    if c.road == "::1":
        c.look("road-call")
    # The keys of the call, as a person presses them one after the other.
    since = len(text_of(DESK + ".log"))
    for key in ("1", "2", "#"):
        c.driver.find_element("xpath", '//*[@role="group"][@aria-label="Keys for the call"]//button[.="%s"]' % key).click()
    until(lambda: keys_received(since) == ["1", "2", "#"],
          lambda: "102 received the keys %r, not 1, 2, #:\n%s"
          % (keys_received(since), text_of(DESK + ".log")[since:][-2000:]), 30)
    c.button("Hang up").click()
    c.shows("Call ended")


def called_by_102():
    DESK_PHONE.type("102", "/dial sip:101@pbx.test")
    c.shows("Incoming call from 102")
    c.button("Answer").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    hear_both_ways()
    c.button("Hang up").click()
    c.shows("Call ended")


def audio_blocked():
    """The browser's checks never reach the server's media ports: the panel
    says so instead of "In call" once the promised time (the phone's own,
    not the longer one of the other calls here) has passed, measured by the
    page, and hangs up."""
    rule = ["INPUT", "-p", "udp", "-s", LAN, "--dport", MEDIA_PORTS, "-j", "DROP"]
    subprocess.run(["iptables", "-I"] + rule, check=True, capture_output=True, timeout=30)
    c.audio_wait(None)
    try:
        c.stamp_when_shown("connecting", "Connecting the audio")
        c.stamp_when_shown("no audio", "No audio connection")
        c.type("Number", "102")
        c.button("Call").click()
        c.shows("Connecting the audio")
        c.shows("No audio connection", seconds=AUDIO_WAIT_S + 30)
        waited = (c.stamped("no audio") - c.stamped("connecting")) / 1000
        expect(waited <= AUDIO_WAIT_S + 3, "no audio connection shown after %.1f s, not within %d s"
               % (waited, AUDIO_WAIT_S))
        c.shows("The server did not answer the connection checks")
        expect("In call" not in c.text(), "a call without audio says In call")
        c.look("road-no-audio")
        # The panel sits below the screen at 390 px: a picture of it there.
        c.driver.set_window_size(390, 900)
        c.driver.execute_script('document.querySelector("aside.phone section.call").scrollIntoView()')
        c.screenshot("road-no-audio-panel-390")
        c.driver.set_window_size(1280, 900)
        c.button("Hang up").click()
        c.shows("Call ended")
    finally:
        subprocess.run(["iptables", "-D"] + rule, check=True, capture_output=True, timeout=30)
        c.audio_wait(client.BUSY_MACHINE_AUDIO_WAIT_MS)


def calls_out():
    c.type("Number", OUTSIDE)
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    until(lambda: "Call established" in text_of(FAR + ".log"),
          lambda: "the trunk's far end did not answer:\n" + text_of(FAR + ".log")[-2000:], 30)
    c.button("Hang up").click()
    c.shows("Call ended")
    c.link("Call history").click()
    c.shows(OUTSIDE)
    c.look("road-history")
    history = json.dumps(read("/rest/user/101@pbx.test/history"))
    expect(OUTSIDE in history and "102" in history, "101's history: %s" % history[:1000])


def read_back():
    domains = [d["name"] for d in read("/rest/system/domains").values()]
    expect("pbx.test" in domains, "the domains: %r" % domains)
    names = {u["name"] for u in read(D + "/users")}
    expect({"101", "102"} <= names, "the accounts: %r" % names)
    trunk = [t for t in read(D + "/domain_trunks") if t["name"] == "carrier"]
    expect(trunk and trunk[0]["type"] == "gateway", "the trunk: %r" % trunk)
    plan = [p for p in read(D + "/dialplans") if p["name"] == "outside"]
    expect(plan, "no plan outside")
    rules = [(r["pattern"], r["replacement"], r["trunk"])
             for r in read(D + "/edit_dialplan?dialplan=%s" % plan[0]["value"])["dps"]]
    expect(rules == [("0*", "0*", trunk[0]["id"])], "the plan's rules: %r" % rules)
    settings = read(D + "/user_settings/101")
    expect(str(settings.get("dial_plan")) == str(plan[0]["value"]), "101's plan: %r" % settings.get("dial_plan"))
    expect(any(r.get("user") == "102" for r in read(D + "/registrations")), "102 is not registered")
    cdrs = read(D + "/cdrs?page=1&size=20&user=101")
    rows = cdrs.get("cdrs", cdrs) if isinstance(cdrs, dict) else cdrs
    through = sorted(str(t) for r in rows for t in r.get("trunks", []))
    expect(len(rows) == 4 and through == [str(trunk[0]["id"])],
           "101's call records, one of them through carrier (%s): %s" % (trunk[0]["id"], json.dumps(rows)[:2000]))


def browser(address, shots):
    """Headless Chromium resolving localhost to `address`, its microphone
    the 1000 Hz file; the page's peer connections kept for getStats."""
    b = client.Client(BASE, "", shots, arguments=(
        "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
        "--use-file-for-fake-audio-capture=" + os.path.join(CASE, "microphone.wav"),
        "--autoplay-policy=no-user-gesture-required"), address=address)
    b.keep_connections()
    b.road = address
    return b


failed = 0
c = None
try:
    start_server()
    home = os.path.join(CASE, "home")
    trust_root_certificate(home, os.path.join(RUN, "root_ca.pem"))
    os.environ["HOME"] = home
    DESK = os.path.join(CASE, "phone_102")
    FAR = os.path.join(CASE, "far_end")
    baresip(FAR, FAR_END_PORT, "<sip:%s@127.0.0.1>;regint=0;ptime=20;mwi=no;audio_codecs=PCMU;answermode=auto"
            % OUTSIDE, 440)
    tone_file(os.path.join(CASE, "microphone.wav"), 1000)
    c = browser("::1", SHOTS)
    c.server_dir = RUN
    with open(os.path.join(RUN, "admin_password.txt")) as f:
        c.admin_name, _, c.admin_password = f.read().strip().partition(":")
    step("the administrator signs in over HTTPS that the browser trusts", administrator_signs_in)
    step("pbx.test is made and worked in", domain_made)
    step("101 and 102 are made with typed passwords", extensions_made)
    step("the trunk carrier goes to the far end", trunk_made)
    step("the plan outside sends numbers beginning with 0 over carrier", plan_made)
    step("101 gets the plan in the extension editor", plan_given)
    step("the classic page of the domain lists 101 and 102", classic_page)
    step("a name without the domain and a wrong password are refused and change nothing", refusals,
         refusals=(r"/rest/system/session 4\d\d",))
    step("101 signs in, sees no administrator entry, and its browser phone registers", user_signs_in)
    baresip(DESK, 5090, '<sip:102@pbx.test>;auth_pass=%s;outbound="sip:127.0.0.1:%d";regint=600;ptime=20;mwi=no;'
            'audio_codecs=PCMU;answermode=auto' % (SECRETS["102"][0], SIP_PORT), 440, DESK_CONSOLE)
    with open(os.path.join(RUN, "phones.json"), "w") as f:
        json.dump({"102": {"dir": DESK, "console": DESK_CONSOLE}}, f)
    DESK_PHONE = baresip_peer.Phones(RUN)
    step("101 calls the desk phone 102, each hears the other, and the keys 1, 2, # reach 102", calls_102)
    step("102 calls 101, who answers, and each hears the other", called_by_102)
    step("a call whose audio cannot reach the server says so within %d s and hangs up" % AUDIO_WAIT_S,
         audio_blocked)
    step("101 dials %s, which leaves over carrier and is answered" % OUTSIDE, calls_out)
    step("the server holds what the road made", read_back)
    for address, road in (("127.0.0.1", "localhost as 127.0.0.1"), (LAN, "the LAN address")):
        failed += c.failed
        c.close()
        c = browser(address, os.path.join(SHOTS, address))
        c.server_dir = RUN
        step("over %s, 101 signs in again and the phone registers" % road, signs_in_again)
        step("over %s, 101 calls 102, each hears the other, and the keys reach 102" % road, calls_102)
        step("over %s, 102 calls 101 and each hears the other" % road, called_by_102)
    failed += c.failed
    c.close()
finally:
    stop_all()
sys.exit(failed)
