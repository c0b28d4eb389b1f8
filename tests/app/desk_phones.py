"""Desk phones on a lab network without a DNS name for the domain, as
docs/desk-phones.md tells: run in a network namespace of its own, the
server (scripts/serve.sh, the README's ports) sits at 192.0.2.10 on one end
of a veth pair, and the phones in a second namespace at 192.0.2.20 on the
other, where "pbx.test" resolves to nothing.  The administrator makes the
domain and three extensions over REST and binds a Yealink's MAC to 101, a
Snom's to 102 and a Polycom's to 103, which opens their pairing windows.  curl fetches the files
with the phones' User-Agents: by default they name the domain as the
phones' proxy; with provision_domain_name "false" they name the server's
lab address, and the provisioning URL each file names serves the same file
again.  Each family's file names its line by the extension's display name
and carries the extension's time zone in the vendor's form, and the
domain's once the extension has none.  Then baresip registers each extension with exactly the user,
password, domain and proxy its file names, and after the window is closed
the Yealink's file needs its device credentials (Digest).

Arguments: SOURCE BUILD CASE.  Prints "ok STEP" per step, "FAIL STEP: why"
and exits 1 at the first that fails."""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as xml

from road import Failed, expect, started, stop_all, text_of, until

SOURCE, BUILD, CASE = sys.argv[1:4]
RUN = os.path.join(CASE, "run")
BASE = "https://localhost:8443"
SERVER = "192.0.2.10"
PHONES = "192.0.2.20"
WEB = "http://%s:8080" % SERVER
YEALINK = ("001565A1B2C3", "Yealink SIP-T46S 66.85.0.5 00:15:65:a1:b2:c3")
SNOM = ("000413A1B2C3", "Mozilla/4.0 (compatible; snomD785-SIP 10.1.46.16)")
POLYCOM = ("0004F2A1B2C3", "PolycomVVX-VVX_411-UA/5.9.0.9373")
SECRETS = {"101": "Sip-Desk-101-kQ7", "102": "Sip-Desk-102-mW3", "103": "Sip-Desk-103-pZ5"}


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)


# The lab: a veth pair, the server's end here, the phones' end in a
# namespace held open by a sleeping process.
phone_net = []


def in_lab(argv):
    return ["nsenter", "-t", str(phone_net[0]), "-n"] + argv


def lab():
    for argv in (["ip", "link", "add", "lan0", "type", "veth", "peer", "name", "lan1"],
                 ["ip", "addr", "add", SERVER + "/24", "dev", "lan0"], ["ip", "link", "set", "lan0", "up"]):
        done = run(argv)
        expect(done.returncode == 0, " ".join(argv) + ": " + done.stderr)
    holder = started(["unshare", "--net", "sleep", "600"], os.path.join(CASE, "lab.log"))
    ours = os.readlink("/proc/self/ns/net")
    until(lambda: os.path.exists("/proc/%d/ns/net" % holder.pid) and
          os.readlink("/proc/%d/ns/net" % holder.pid) != ours, "the phones' namespace did not come", 10)
    phone_net.append(holder.pid)
    for argv in (["ip", "link", "set", "lan1", "netns", str(holder.pid)],
                 in_lab(["ip", "link", "set", "lo", "up"]), in_lab(["ip", "addr", "add", PHONES + "/24", "dev", "lan1"]),
                 in_lab(["ip", "link", "set", "lan1", "up"])):
        done = run(argv)
        expect(done.returncode == 0, " ".join(argv) + ": " + done.stderr)
    done = run(in_lab(["getent", "hosts", "pbx.test"]))
    expect(done.returncode != 0, "pbx.test resolves in the lab: " + done.stdout)


def rest(method, path, body=None):
    with open(os.path.join(RUN, "admin_password.txt")) as f:
        who = f.read().strip()
    argv = ["curl", "-s", "--max-time", "20", "--cacert", os.path.join(RUN, "root_ca.pem"), "-u", who, "-X", method,
            "-w", "\n%{http_code}", BASE + path]
    if body is not None:
        argv += ["-H", "Content-Type: application/json", "-d", json.dumps(body)]
    out, _, code = run(argv).stdout.rpartition("\n")
    expect(code == "200", "%s %s answered %s: %s" % (method, path, code, out[:300]))
    return json.loads(out) if out else None


def server_started():
    server = started([os.path.join(SOURCE, "scripts", "serve.sh"), RUN], os.path.join(CASE, "server.log"),
                     env=dict(os.environ, CALVORN_BUILD_DIR=BUILD))

    def answers():
        expect(server.poll() is None, "the server stopped:\n" + text_of(os.path.join(CASE, "server.log"))[-3000:])
        return os.path.exists(os.path.join(RUN, "admin_password.txt")) and run(
            ["curl", "-s", "--max-time", "5", "--cacert", os.path.join(RUN, "root_ca.pem"), "-o", "/dev/null",
             BASE + "/rest/system/session"]).returncode == 0
    until(answers, lambda: "the server did not answer on 8443", 60)
    done = run(in_lab(["curl", "-s", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}", WEB + "/"]))
    expect(done.stdout == "200", "the lab does not reach the server's web port: %s %s" % (done.stdout, done.stderr))


def accounts_made():
    expect(rest("POST", "/rest/system/domains", ["pbx.test"]) == "ok", "pbx.test was not made")
    for name, password in SECRETS.items():
        rest("POST", "/rest/domain/pbx.test/addacc", {"type": "extensions", "account_ext": name, "password": password,
                                                      "web_pass": "Web-" + password})
    for (mac, _), name in ((YEALINK, "101"), (SNOM, "102"), (POLYCOM, "103")):
        expect(rest("POST", "/rest/system/prov_phones", {"mac": mac, "extension": name, "domain": "pbx.test"}) is True,
               "%s was not bound to %s" % (mac, name))
    bound = {m["address"]: m["extensions"] for m in rest("GET", "/rest/domain/pbx.test/macs")}
    expect(bound == {YEALINK[0]: ["101"], SNOM[0]: ["102"], POLYCOM[0]: ["103"]}, "the bindings read back as %s" % bound)


def fetched(url, phone, status=200, credentials=None):
    """The body a phone of that kind gets at the URL, fetched in the lab."""
    argv = ["curl", "-s", "--max-time", "20", "-A", phone[1], "-w", "\n%{http_code}", url]
    if credentials:
        argv += ["--digest", "-u", credentials]
    body, _, code = run(in_lab(argv)).stdout.rpartition("\n")
    expect(code == str(status), "%s as %s answered %s, not %d: %s" % (url, phone[1], code, status, body[:400]))
    return body


def yealink_values(text):
    values = dict(re.findall(r"^([\w.]+) = (.*)$", text, re.M))
    expect("account.1.user_name" in values, "no account in the Yealink file:\n" + text)
    return values


def snom_values(text):
    settings = xml.fromstring(text).find("phone-settings")
    values = {(e.tag + ("." + e.get("idx") if e.get("idx") else "")): (e.text or "") for e in settings}
    expect("user_name.1" in values, "no identity in the Snom file:\n" + text)
    return values


def defaults_name_the_domain():
    yealink = yealink_values(fetched("%s/%s.cfg" % (WEB, YEALINK[0]), YEALINK))
    expect((yealink["account.1.outbound_proxy.1.address"], yealink["account.1.sip_server.1.transport_type"]) ==
           ("pbx.test", "0"), "the Yealink file names %s" % yealink)
    snom = snom_values(fetched("%s/%s.xml" % (WEB, SNOM[0].lower()), SNOM))
    expect(snom["user_outbound.1"] == "sip:pbx.test:5060;transport=udp", "the Snom file names %s" % snom)


def lab_address_set():
    rest("POST", "/rest/system/config", {"provision_domain_name": "false"})
    stored = rest("GET", "/rest/system/config").get("provision_domain_name")
    expect(stored == "false", "provision_domain_name reads back as %r" % stored)


files = {}


def yealink_follows():
    first = fetched("%s/%s.cfg" % (WEB, YEALINK[0]), YEALINK)
    values = yealink_values(first)
    expect((values["account.1.user_name"], values["account.1.auth_name"], values["account.1.password"],
            values["account.1.sip_server.1.address"], values["account.1.outbound_proxy_enable"],
            values["account.1.outbound_proxy.1.address"], values["account.1.outbound_proxy.1.port"],
            values["account.1.sip_server.1.transport_type"]) ==
           ("101", "101", SECRETS["101"], "pbx.test", "1", SERVER, "5060", "0"), "the Yealink file names %s" % values)
    url = values["static.auto_provision.server.url"]
    expect(url == WEB + "/prov", "the Yealink file's provisioning URL is %s" % url)
    again = fetched("%s/%s.cfg" % (url, YEALINK[0]), YEALINK)
    expect(again == first, "the provisioning URL serves another file:\n" + again)
    files["yealink"] = values


def snom_follows():
    first = fetched("%s/%s.xml" % (WEB, SNOM[0]), SNOM)
    values = snom_values(first)
    expect((values["user_name.1"], values["user_pname.1"], values["user_pass.1"], values["user_host.1"],
            values["user_outbound.1"]) ==
           ("102", "102", SECRETS["102"], "pbx.test", "sip:%s:5060;transport=udp" % SERVER),
           "the Snom file names %s" % values)
    url = values["setting_server"]
    expect(url == "%s/prov/%s.xml" % (WEB, SNOM[0]), "the Snom file's settings URL is %s" % url)
    again = fetched(url, SNOM)
    expect(again == first, "the settings URL serves another file:\n" + again)
    files["snom"] = values


def polycom_values(text):
    root = xml.fromstring(text)
    values = {}
    for element in root:
        values.update(element.attrib)
    expect("reg.1.address" in values, "no line in the Polycom file:\n" + text)
    return values


# Each phone's own words for its line's name and its clock, as the files
# carry them: New York (UTC-5, with summer time) on the extension, Berlin
# (UTC+1, with summer time) on the domain.
ZONES = {"America/New_York": {"yealink": "-5", "seconds": "-18000"},
         "Europe/Berlin": {"yealink": "+1", "seconds": "3600"}}
NAMES = {"101": "Yara Yealink", "102": "Sam Snom", "103": "Paul Polycom"}


def names_and_zones(zone):
    """What each family's file holds for its line's name and time zone."""
    y = yealink_values(fetched("%s/%s.cfg" % (WEB, YEALINK[0]), YEALINK))
    s = snom_values(fetched("%s/%s.xml" % (WEB, SNOM[0]), SNOM))
    p = polycom_values(fetched("%s/%s-phone.cfg" % (WEB, POLYCOM[0]), POLYCOM))
    got = {"yealink": (y.get("account.1.label"), y.get("account.1.display_name"), y.get("local_time.time_zone"),
                       y.get("local_time.summer_time")),
           "snom": (s.get("user_realname.1"), s.get("user_idle_text.1"), s.get("utc_offset")),
           "polycom": (p.get("reg.1.displayName"), p.get("reg.1.label"), p.get("tcpIpApp.sntp.gmtOffset"),
                       p.get("tcpIpApp.sntp.daylightSavings.enable"))}
    want = {"yealink": (NAMES["101"], NAMES["101"], ZONES[zone]["yealink"], "1"),
            "snom": (NAMES["102"], NAMES["102"], ZONES[zone]["seconds"]),
            "polycom": (NAMES["103"], NAMES["103"], ZONES[zone]["seconds"], "1")}
    expect(got == want, "for %s the files hold %s, not %s:\n%s" % (zone, got, want, "\n".join(
        "%s = %s" % item for item in sorted(y.items()) if item[0].startswith("local_time"))))


def zones_on_the_extensions():
    rest("POST", "/rest/domain/pbx.test/settings", {"tz": "Europe/Berlin"})
    for name, display in NAMES.items():
        rest("POST", "/rest/domain/pbx.test/user_settings/" + name, {"display_name": display, "tz": "America/New_York"})
        stored = rest("GET", "/rest/domain/pbx.test/user_settings/" + name)
        expect((stored.get("display_name"), stored.get("tz")) == (display, "America/New_York"),
               "%s reads back as %s" % (name, stored))
    names_and_zones("America/New_York")


def zone_on_the_domain_only():
    for name in NAMES:
        rest("POST", "/rest/domain/pbx.test/user_settings/" + name, {"tz": ""})
    expect(rest("GET", "/rest/domain/pbx.test/settings").get("tz") == "Europe/Berlin", "the domain's time zone is lost")
    names_and_zones("Europe/Berlin")


def baresip(name, port, aor, user, password, outbound):
    folder = os.path.join(CASE, "phone_" + name)
    os.makedirs(folder)
    modules = next(f for f in ["/usr/lib/x86_64-linux-gnu/baresip/modules", "/usr/lib/baresip/modules"]
                   + [os.path.join("/usr/lib", d, "baresip/modules") for d in os.listdir("/usr/lib")] if os.path.isdir(f))
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("poll_method epoll\nsip_listen %s:%d\nnet_interface lan1\ndns_server %s:53\nmodule_path %s\n"
                "module g711.so\nmodule_tmp account.so\n" % (PHONES, port, SERVER, modules))
    with open(os.path.join(folder, "accounts"), "w") as f:
        f.write('<%s>;auth_user=%s;auth_pass=%s;outbound="%s";regint=600;mwi=no\n' % (aor, user, password, outbound))
    # It runs longer than the whole script may (desk_phones_interop.cpp
    # gives it 200 s): stop_all ends it.
    started(in_lab(["stdbuf", "-oL", "baresip", "-f", folder, "-t", "300"]), folder + ".log")
    return folder + ".log"


def phones_register():
    y, s = files["yealink"], files["snom"]
    transport = {"0": "udp", "1": "tcp", "2": "tls"}[y["account.1.sip_server.1.transport_type"]]
    logs = {
        "101": baresip("101", 5062, "sip:%s@%s" % (y["account.1.user_name"], y["account.1.sip_server.1.address"]),
                       y["account.1.auth_name"], y["account.1.password"],
                       "sip:%s:%s;transport=%s" % (y["account.1.outbound_proxy.1.address"],
                                                   y["account.1.outbound_proxy.1.port"], transport)),
        "102": baresip("102", 5066, "sip:%s@%s" % (s["user_name.1"], s["user_host.1"]), s["user_pname.1"],
                       s["user_pass.1"], s["user_outbound.1"]),
    }
    for name, log in logs.items():
        until(lambda: "} 200 " in text_of(log), lambda: "%s did not register:\n%s" % (name, text_of(log)[-2000:]), 30)
    bindings = {r["user"]: r["adr"] for r in rest("GET", "/rest/domain/pbx.test/registrations")}
    expect(set(bindings) == {"101", "102"} and all(PHONES in a for a in bindings.values()),
           "the domain's bindings are %s" % bindings)


def device_credentials():
    expect(rest("POST", "/rest/user/101@pbx.test/pnp", {"minutes": 0}) is True, "101's window did not close")
    url = "%s/prov/%s.cfg" % (WEB, YEALINK[0])
    fetched(url, YEALINK, 401)
    password = rest("GET", "/rest/domain/pbx.test/macs?adr=" + YEALINK[0]).get("password", "")
    expect(len(password) == 16, "the device password reads %r" % password)
    fetched(url, YEALINK, 401, YEALINK[0] + ":" + password[::-1])
    values = yealink_values(fetched(url, YEALINK, 200, YEALINK[0] + ":" + password))
    expect(values["account.1.password"] == SECRETS["101"], "the file for the device's credentials is %s" % values)


def log_clean():
    log = text_of(os.path.join(CASE, "server.log"))
    expect("Script error" not in log, "the server logged: %s" % re.findall(r".*Script error.*", log))


failed = False
try:
    for why, step in (("the lab has the server at %s and the phones at %s, without pbx.test" % (SERVER, PHONES), lab),
                      ("the server answers on the README's ports, also from the lab", server_started),
                      ("pbx.test, 101, 102 and 103 are made, a Yealink bound to 101, a Snom to 102 and a Polycom to 103",
                       accounts_made),
                      ("by default the files name the domain as the phones' proxy", defaults_name_the_domain),
                      ("provision_domain_name is set to false", lab_address_set),
                      ("the Yealink's file names the lab address, and its provisioning URL serves it", yealink_follows),
                      ("the Snom's file names the lab address, and its settings URL serves it", snom_follows),
                      ("the files name each line and keep the extension's time zone in each vendor's form",
                       zones_on_the_extensions),
                      ("without one on the extension, the files keep the domain's time zone", zone_on_the_domain_only),
                      ("baresip registers 101 and 102 with what the files name", phones_register),
                      ("with the window closed the Yealink's file needs its device credentials", device_credentials),
                      ("no script error was logged", log_clean)):
        try:
            step()
            print("ok", why, flush=True)
        except (Failed, subprocess.SubprocessError, OSError, ValueError, KeyError, xml.ParseError) as e:
            print("FAIL %s: %s: %s" % (why, type(e).__name__, e), flush=True)
            failed = True
            break
finally:
    stop_all()
sys.exit(1 if failed else 0)
