#!/usr/bin/env python3
"""The domain administrators' routing screens (client_routing_interop.cpp): trunks made in the
editor that register with sipp, their list with its state, actions and refusals."""
import os
import re
import subprocess

import baresip_peer
import client
import loopback_ports
import sipp_scenarios
from client import expect
from selenium.webdriver.common.keys import Keys

c = client.client_from_arguments()
BOSS = ("boss", "boss@pbx.test", "Boss-Pass-19x")
D = "/rest/domain/pbx.test"
PROVIDER = "127.0.0.2"
TRUNK_PASSWORD = "Trunk-Pass-7q"


# The provider: sipp on the second loopback address.  Every registration
# is challenged, and the answer to the challenge checked against the
# account and password ("auth ok" or "auth bad" in the log) and answered
# 200 or 403; each call then waits for the next REGISTER of its Call-ID (a
# receive right after each answer, since the server's next request may
# come before sipp would step past anything else).  An INVITE
# is logged with its To (which carries the rule's number while the trunk
# has no Request-URI template) and answered 486.
PROVIDER_SCENARIO = """<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="provider">
  <recv request="REGISTER" optional="true" next="register"/>
  <recv request="INVITE" next="invite"><action><ereg regexp="To: [^&lt;]*&lt;(sip:[^;&gt;]+)" search_in="msg" assign_to="line,to"/></action></recv>
  <label id="register"/>
  <send><![CDATA[
SIP/2.0 401 Unauthorized
[last_Via:]
[last_From:]
[last_To:];tag=reg[call_number]
[last_Call-ID:]
[last_CSeq:]
WWW-Authenticate: Digest realm="provider.test", nonce="n0nce[call_number]", algorithm=MD5
Content-Length: 0

]]></send>
  <recv request="REGISTER" timeout="600000">%(checks)s</recv>
  <nop hide="true" test="authok" next="good"/>
  <nop><action><log message="auth bad"/></action></nop>
  <send><![CDATA[
SIP/2.0 403 Forbidden
[last_Via:]
[last_From:]
[last_To:];tag=reg[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <recv request="REGISTER" timeout="600000" next="register"/>
  <label id="good"/>
  <nop><action><log message="auth ok"/></action></nop>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=reg[call_number]
[last_Call-ID:]
[last_CSeq:]
[last_Contact:];expires=3600
Content-Length: 0

]]></send>
  <recv request="REGISTER" timeout="600000" next="register"/>
  <label id="invite"/>
  <nop><action><log message="INVITE to [$to]"/></action></nop>
  <send><![CDATA[
SIP/2.0 486 Busy Here
[last_Via:]
[last_From:]
[last_To:];tag=far[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <recv request="ACK"/>
  <Reference variables="line"/>
</scenario>
"""
CHECKS = '<action><verifyauth assign_to="authok" username="acct" password="%s"/></action>' % TRUNK_PASSWORD

# A caller of the provider: an INVITE from +15550100 to `number` at the
# Contact the trunk registered (with the number as its user, as providers
# send it), answered, then ended.
CALLER = "<sip:+15550100@provider.test>;tag=[call_number]"
CALLER_SCENARIO = """<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller">
  <send retrans="500"><![CDATA[
INVITE %(contact)s SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: """ + CALLER + """
To: <sip:%(number)s@provider.test>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:caller@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

""" + sipp_scenarios.pcmu_body("[media_ip]") + """]]></send>
""" + sipp_scenarios.ANSWERED + sipp_scenarios.in_dialog("ACK", 1, CALLER) + """  <pause milliseconds="500"/>
""" + sipp_scenarios.in_dialog("BYE", 2, CALLER, retransmit=True) + """  <recv response="200"/>
</scenario>
"""


class Provider:
    def __init__(self):
        self.port = loopback_ports.claimed_port(PROVIDER)
        folder = c.directory
        self.log = os.path.join(folder, "provider_logs.log")
        self.messages = os.path.join(folder, "provider_messages.log")
        scenario = os.path.join(folder, "provider.xml")
        with open(scenario, "w") as f:
            f.write(PROVIDER_SCENARIO % {"checks": CHECKS})
        self.process = subprocess.Popen(
            ["sipp", "-sf", scenario, "-t", "u1", "-i", PROVIDER, "-p", str(self.port), "-mp", str(loopback_ports.claimed_block(4, host=PROVIDER)),
             "-nostdin", "-trace_logs", "-log_file", self.log, "-trace_msg", "-message_file", self.messages,
             "-trace_err", "-error_file", os.path.join(folder, "provider_errors.log")],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "provider_stderr.log"), "w"))

    def logged(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def count(self, word):
        return self.logged().count(word)

    def call(self, number):
        """A call of the provider to `number` over the trunk's registered
        Contact, answered and ended; sipp's exit status."""
        with open(self.messages, errors="replace") as f:
            contact = re.findall(r"^Contact: <(sip:[^>]+;line=[^>]+)>", f.read(), re.M)
        expect(contact, "the trunk registered no Contact with its line")
        scenario = os.path.join(c.directory, "caller.xml")
        with open(scenario, "w") as f:
            f.write(CALLER_SCENARIO % {"contact": contact[-1].replace("sip:acct@", "sip:%s@" % number), "number": number})
        port = loopback_ports.claimed_port(PROVIDER)
        return subprocess.run(
            ["sipp", "-sf", scenario, "-m", "1", "-t", "u1", "-i", PROVIDER, "-p", str(port), "-mp", str(loopback_ports.claimed_block(4, host=PROVIDER)),
             "-nostdin", "-timeout", "20s", "-trace_err", "-error_file", os.path.join(c.directory, "caller_errors.log"),
             "127.0.0.1:%d" % SIP_PORT], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


provider = Provider()
state = {}
phones = baresip_peer.Phones(c.server_dir)
SIP_PORT = baresip_peer.sip_port(c.server_dir)


def trunk_row(name):
    rows = [r for r in c.rest(BOSS[0], "GET", D + "/domain_trunks") if r["name"] == name]
    return rows[0] if rows else None


def row_text(name):
    """The text of the list's row of the trunk."""
    return c.driver.execute_script(
        'return [...document.querySelectorAll("tbody tr")].map((r) => r.innerText).find((t) => t.startsWith(arguments[0])) ?? ""',
        name)


def trunk_made():
    expect(provider.process.poll() is None, "sipp did not start: " + open(os.path.join(c.directory, "provider_stderr.log")).read()[-500:])
    c.sign_in_both(*BOSS, "dom_index.htm")
    c.screen("Trunks", "Shared", "trunks")
    c.screen("New trunk", "Account and registration", "trunk-new")
    c.type("Name", "Carrier")
    c.type("Account", "acct")
    c.type("Registrar (host:port)", "%s:%d" % (PROVIDER, provider.port))
    c.type("Password", TRUNK_PASSWORD)
    c.button("Create trunk").click()
    c.shows("This field must be filled in.")
    c.choose("Type", "Registers with the provider")
    # A proxy no trunk can reach is refused on its field, as the port is;
    # nothing is sent, and the server refuses it too.
    c.type("Outbound proxy", "127.0.0.1:99999")
    c.shows("Enter a host name or address, optionally with a port from 1 to 65535")
    c.look("trunk-new-refused")
    c.sent("POST", r"/domain_trunks")
    c.button("Create trunk").click()
    c.problem_on("Outbound proxy", "Enter a host name or address", why="a port beyond 65535")
    expect(not c.sent("POST", r"/domain_trunks"), "a trunk with the proxy 127.0.0.1:99999 was sent")
    c.refuses(BOSS[0], "POST", D + "/domain_trunks", {"name": "Bad", "outbound_proxy": "127.0.0.1:99999"},
              "not_host_port", "outbound_proxy")
    c.refuses(BOSS[0], "POST", D + "/domain_trunks", {"name": "Bad", "sip_port": "99999"}, "too_large", "sip_port")
    c.refuses(BOSS[0], "POST", D + "/domain_trunks", {"name": "Bad", "dids": ["abc!"]}, "not_telephone_number", "dids")
    expect(trunk_row("Bad") is None, "a refused trunk was stored")
    c.type("Outbound proxy", "")
    c.button("Create trunk").click()
    c.shows("Trunk Carrier created.")
    row = c.wait_for(lambda: trunk_row("Carrier"), "the trunk was not stored")
    state["trunk"] = row["id"]
    stored = c.rest(BOSS[0], "GET", D + "/edit_trunk/" + row["id"])
    expect((stored["type"], stored["reg_account"], stored["expires"]) == ("register", "acct", "3600"),
           "stored %r" % {k: stored.get(k) for k in ("type", "reg_account", "expires")})
    expect("reg_pass" not in stored, "the password is answered")
    # Within 10 s the list shows it registered: sipp checked the typed password.
    c.link("All trunks").click()
    c.wait_for(lambda: "Registered" in row_text("Carrier"), lambda: "the list does not show Carrier registered: %r" % row_text("Carrier"),
               seconds=10)
    expect(provider.count("auth ok") >= 1 and provider.count("auth bad") == 0,
           "sipp's digest check: %d ok, %d bad" % (provider.count("auth ok"), provider.count("auth bad")))


def trunk_saved_again():
    c.screen("Carrier", "Trunk Carrier", "trunk")
    # A country code that is no number: refused on its field, which takes
    # the focus; the trunk keeps what it had.
    before = c.rest(BOSS[0], "GET", D + "/edit_trunk/" + state["trunk"]).get("country_code")
    c.type("Country code", "abc")
    c.button("Save").click()
    c.problem_on("Country code", "Enter a whole number.")
    expect(c.rest(BOSS[0], "GET", D + "/edit_trunk/" + state["trunk"]).get("country_code") == before, "the country code changed")
    c.look("trunk-refused")
    c.type("Country code", before or "")
    c.type("Display name", "Carrier Line")
    c.button("Save").click()
    c.shows("Saved")
    expect(c.rest(BOSS[0], "GET", D + "/edit_trunk/" + state["trunk"])["reg_display"] == "Carrier Line", "display not stored")
    c.link("All trunks").click()
    # Register now asks first: cancelled nothing is sent, confirmed sipp
    # sees a new REGISTER that still authenticates with the kept password.
    before = provider.count("auth ok")
    sent = c.asks_first("Register Carrier now", "Register now", "GET", r"do=register", asks="The trunk sends a new registration",
                        done="Carrier registers again.")
    expect(len(sent) == 1, "Register now was not sent once: %r" % sent)
    c.wait_for(lambda: provider.count("auth ok") > before, "sipp saw no new authenticated REGISTER", seconds=10)
    expect(provider.count("auth bad") == 0, "a REGISTER failed the digest check")
    c.wait_for(lambda: "Registered" in row_text("Carrier"), "Carrier is not registered again", seconds=10)
    # Disable, then enable, read back.
    c.button("Disable Carrier").click()
    c.shows("Carrier disabled.")
    expect(trunk_row("Carrier")["disabled"] == "true", "disable was not stored")
    c.button("Enable Carrier").click()
    c.shows("Carrier enabled.")
    expect(trunk_row("Carrier")["disabled"] == "false", "enable was not stored")
    # Deleting a trunk names what goes with it, and takes its number along.
    c.rest(BOSS[0], "POST", D + "/domain_trunks", {"name": "Spare", "type": "gateway", "dids": ["4930444"]})
    c.shows("Spare")
    c.button("Delete Spare").click()
    c.shows("This also deletes its 0 CO lines, its 0 dial-plan rules and its 1 number.")
    c.confirm("Delete")
    c.shows("Spare deleted.")
    expect(trunk_row("Spare") is None, "Spare is still listed")
    expect(not [n for n in c.rest(BOSS[0], "GET", D + "/did")["numbers"] if n["name"] == "4930444"], "Spare's number stayed")


def global_trunk():
    shared = trunk_row("Shared")
    expect(shared and shared["own"] is False and shared["global"] == "true", "Shared is listed as %r" % shared)
    expect("Read only" in row_text("Shared"), "Shared offers actions: %r" % row_text("Shared"))
    c.link("Shared").click()
    c.shows("This trunk is shown only")
    c.shows("192.0.2.9")
    c.look("trunk-global")
    # One look at the page (its list is drawn again every 5 s).
    expect(not c.driver.execute_script('return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Save")'),
           "Shared can be saved")
    status, _ = c.curl(BOSS[0], "POST", D + "/edit_trunk/" + shared["id"], {"name": "Mine"})
    expect(status == 404, "a POST to another domain's trunk answered %d" % status)


def plan_id(name):
    return next((p["value"] for p in c.rest(BOSS[0], "GET", D + "/dialplans") if p["name"] == name and p["local"]), None)


def plan_rules(plan):
    return [(r["preference"], r["trunk"], r["pattern"], r["replacement"])
            for r in c.rest(BOSS[0], "GET", D + "/edit_dialplan?dialplan=" + plan)["dps"]]


def invites():
    return re.findall(r"INVITE to (sip:\S+)", provider.logged())


def dial_plan():
    c.screen("Dial plans", "Plans of the domain", "dial-plans")
    c.type("Name of a new plan", "Out")
    c.button("Create plan").click()
    c.shows("Dial plan Out")
    plan = state["plan"] = plan_id("Out")
    expect(plan, "the plan Out was not made")
    # Its empty rule table (wider than a narrow window) can be scrolled by keyboard.
    c.look("dial-plan-new")
    # Two rules: out over the trunk with the number replaced, and 0900 refused first.
    c.button("Add rule").click()
    c.type("Rule 1: Pattern", "0[1-9]*")
    c.type("Rule 1: Replacement", "4930*")
    c.choose("Rule 1: Trunk or action", "Carrier")
    c.button("Add rule").click()
    c.type("Rule 2: Preference", "5")
    c.type("Rule 2: Pattern", "0900*")
    c.choose("Rule 2: Trunk or action", "Refuse the number")
    c.labelled_button("Move Rule 2 up").click()
    expect(c.field("Rule 1: Pattern").get_attribute("value") == "0900*", "the rule did not move up")
    c.look("dial-plan")
    expect(not c.actions_out_of_sight(), "rules whose actions are out of sight: %r" % c.actions_out_of_sight())
    # A rule without its pattern is refused on that cell, the focus there,
    # and nothing is sent.
    c.type("Rule 2: Pattern", "")
    c.sent("POST", "/edit_dialplan")
    c.button("Save plan").click()
    c.focus_on(label="Rule 2: Pattern", invalid=True)
    expect(not c.sent("POST", "/edit_dialplan"), "the plan was sent with an empty pattern")
    expect(plan_rules(plan) == [], "stored rules %r" % plan_rules(plan))
    c.look("dial-plan-empty-pattern")
    c.type("Rule 2: Pattern", "0[1-9]*")
    c.button("Save plan").click()
    c.shows("Saved with 2 rules.")
    expect(sorted(plan_rules(plan)) == sorted([("5", "-", "0900*", ""), ("10", state["trunk"], "0[1-9]*", "4930*")]),
           "stored rules %r" % plan_rules(plan))
    # It becomes the domain's default.
    c.link("All dial plans").click()
    c.choose("Domain default", "Out")
    c.button("Save").click()
    c.shows("The domain's plans are saved.")
    expect(c.rest(BOSS[0], "GET", D + "/settings")["default_dialplan"] == plan, "the default plan was not stored")
    # 101 dials out: sipp gets the replaced number; 0900 is refused before sipp.
    before = len(invites())
    phones.type("101", "/dial sip:0301234@pbx.test")
    sent = c.wait_for(lambda: invites()[before:], "sipp received no INVITE for 0301234", seconds=15)
    expect(re.match(r"sip:493001234@", sent[0]), "sipp received %r" % sent)
    c.wait_for(lambda: re.search(r"session closed: 486", phones.log("101")), "101 heard no answer of sipp", seconds=15)
    phones.type("101", "/hangup")
    start = len(phones.log("101"))
    phones.type("101", "/dial sip:09001@pbx.test")
    refusal = c.wait_for(lambda: re.search(r"session closed: ([4-6]\d\d[^\n]*)", phones.log("101")[start:]),
                         "101 got no refusal for 09001", seconds=15)
    expect(not refusal.group(1).startswith("486"), "the call to 09001 reached sipp: %s" % refusal.group(1))
    expect(len(invites()) == before + 1, "sipp saw the call to 09001: %r" % invites())
    # Reopened, the plan lists both rules as stored.
    c.link("Out").click()
    c.shows("Dial plan Out")
    shown = [(c.field("Rule %d: Preference" % n).get_attribute("value"), c.field("Rule %d: Pattern" % n).get_attribute("value"))
             for n in (1, 2)]
    expect(sorted(shown) == [("10", "0[1-9]*"), ("5", "0900*")], "the editor shows %r" % shown)
    # Made twice, or deleted while in use: the messages.
    c.link("All dial plans").click()
    c.type("Name of a new plan", "Out")
    c.button("Create plan").click()
    c.shows("The domain has a plan of this name already.")
    c.button("Delete Out").click()
    c.shows("This plan is still in use: Out was not deleted.")
    expect(plan_id("Out") == plan, "Out is gone")


def dial_plan_csv():
    c.link("Out").click()
    c.shows("Import rules from CSV")
    path = os.path.join(c.directory, "rules.csv")
    with open(path, "w") as f:
        f.write("5;-;;0900*;;;\n20;Nowhere;;1*;;;\n10;Carrier;;0[1-9]*;4930*;;\n")
    c.field("CSV file of rules").send_keys(path)
    c.shows("2 rules read, 1 line refused.")
    c.shows('Line 2: unknown trunk "Nowhere"')
    c.screenshot("dial-plan-csv")
    c.button("Replace rules").click()
    c.shows("Saved with 2 rules.")
    expect(len(plan_rules(state["plan"])) == 2, "after the import: %r" % plan_rules(state["plan"]))
    # A rule over another domain's own trunk (a system administrator may
    # store it): the domain's save is refused, nothing changes, its row is
    # marked.
    c.log_in("admin", c.admin_name, c.admin_password)
    private = next(i for i, x in c.rest("admin", "GET", "/rest/system/trunks").items() if x["name"] == "Private")
    plan = c.rest("admin", "GET", D + "/edit_dialplan?dialplan=" + state["plan"])
    plan["dps"].append({"preference": "30", "trunk": private, "pattern": "7*"})
    c.rest("admin", "POST", D + "/edit_dialplan?dialplan=" + state["plan"], plan)
    c.driver.refresh()
    c.shows("Trunk %s (not usable)" % private)
    c.type("Rule 1: Replacement", "49*")
    c.button("Save plan").click()
    c.shows("Refused: a marked rule names a trunk this plan may not use. Nothing was changed.")
    marked = c.driver.execute_script('return [...document.querySelectorAll("tr.marked")].map((r) => r.innerText)')
    expect(len(marked) == 1 and "Trunk not usable" in marked[0], "marked rows %r" % marked)
    expect(sorted(plan_rules(state["plan"])) == sorted((r["preference"], r["trunk"], r["pattern"], r.get("replacement", ""))
                                                      for r in plan["dps"]), "the refused save changed %r" % plan_rules(state["plan"]))


def numbers():
    c.screen("Numbers", "Inbound numbers", "numbers")
    # A number no phone can dial is refused on its field; the server
    # refuses it too, for a domain and for the system, and stores nothing.
    c.type("Number", "abc!")
    c.shows("Enter a telephone number")
    c.button("Add number").click()
    c.problem_on("Number", "Enter a telephone number", why="letters in a number")
    c.look("numbers-refused")
    c.refuses(BOSS[0], "POST", D + "/did", {"cmd": "add", "did": "abc!", "user": "101"}, "not_telephone_number", "did")
    c.log_in("admin", c.admin_name, c.admin_password)
    c.refuses("admin", "POST", "/rest/system/did", {"cmd": "add", "did": "abc!", "dom": "1"}, "not_telephone_number", "did")
    expect(not [n for n in c.rest(BOSS[0], "GET", D + "/did")["numbers"] if n["name"] == "abc!"], "abc! was stored")
    c.type("Number", "+4930555")
    c.choose("Trunk", "Carrier")
    c.type_offered("Account", "101")
    c.button("Add").click()
    c.button("Add number").click()
    c.shows("+4930555 added.")
    users = {u["name"]: u["id"] for u in c.rest(BOSS[0], "GET", D + "/users")}
    did = [n for n in c.rest(BOSS[0], "GET", D + "/did")["numbers"] if n["name"] == "+4930555"]
    expect(did and did[0]["user"] == users["101"] and did[0]["trunk"] == state["trunk"], "stored %r" % did)
    # A call of the provider to the number rings 101, which answers.
    answered = phones.log("101").count("Call established")
    expect(provider.call("+4930555") == 0, "the provider's call to +4930555 failed")
    c.wait_for(lambda: phones.log("101").count("Call established") > answered, "101 did not answer the call to +4930555")
    # Given to 102, whose other name stays; 101 keeps its own.
    c.button("Assign +4930555").click()
    c.type_offered("Assign to account", "102").send_keys(Keys.ENTER)
    c.button("Assign").click()
    c.shows("+4930555 is assigned to 102.")
    did = [n for n in c.rest(BOSS[0], "GET", D + "/did")["numbers"] if n["name"] == "+4930555"]
    names = {u["name"] for u in c.rest(BOSS[0], "GET", D + "/users")}
    expect(did[0]["user"] == users["102"] and {"101", "102"} <= names, "after assigning: %r, accounts %r" % (did, names))
    # The only name of the hunt group is asked about; No changes nothing.
    c.button("Assign 4930777").click()
    c.type_offered("Assign to account", "101").send_keys(Keys.ENTER)
    c.button("Assign").click()
    c.shows("Take the only name of 4930777?")
    c.confirm("No")
    c.shows("Nothing was changed.")
    did = [n for n in c.rest(BOSS[0], "GET", D + "/did")["numbers"] if n["name"] == "4930777"]
    expect(did and did[0]["user"] == users["4930777"], "the hunt group's number moved: %r" % did)


def locations():
    c.screen("Emergency locations", "Locations of the extensions", "locations")
    for name, street in (("HQ", "Main Street 1"), ("Annex", "Side Street 2")):
        c.link("New location").click()
        c.shows("Address")
        c.type("Name", name)
        c.type("Street and number", street)
        c.type("City", "Berlin")
        if name == "HQ":
            c.look("location")
        c.button("Create location").click()
        c.shows("Location %s saved." % name)
    c.button("Make HQ the default").click()
    c.shows("HQ is the domain's default.")
    c.button("Give Annex to an account").click()
    c.type_offered("Extension", "102").send_keys(Keys.ENTER)
    c.button("Give").click()
    c.shows("Annex is given to 102.")
    effective = {e["user"]: e["locname"] for e in c.rest(BOSS[0], "GET", D + "/location")["extensions"]}
    expect((effective.get("101"), effective.get("102")) == ("HQ", "Annex"), "locations in effect %r" % effective)


def sms_numbers():
    c.rest(BOSS[0], "POST", D + "/user_settings/102", {"sani": "+4930999"})
    c.link("SMS numbers").click()
    c.shows("+4930999")
    expect("102" in row_text("+4930999"), "the SMS number's row: %r" % row_text("+4930999"))
    c.look("sms-numbers")


def german():
    """The routing screens in German, as a domain administrator reads them:
    no English text; the busiest ones looked at at both widths."""
    c.close_notes()  # the English notes of the cases before
    c.field("Language").send_keys("Deutsch")
    c.shows("Abmelden")
    try:
        for menu, shows, name, look, opens in (
                ("Amtsleitungen", "Carrier", "trunks-de", True, "Carrier"),
                (None, "Konto und Registrierung", "trunk-de", True, None),
                ("Amtsleitungen", "Shared", None, False, "Shared"), (None, "192.0.2.9", "trunk-global-de", False, None),
                ("Amtsleitungen", "Carrier", None, False, "Neue Amtsleitung"),
                (None, "Konto und Registrierung", "trunk-new-de", False, None),
                ("Wählpläne", "Out", "dial-plans-de", False, "Out"), (None, "Regel hinzufügen", "dial-plan-de", True, None),
                ("Rufnummern", "+4930555", "numbers-de", True, None),
                ("Notrufstandorte", "Annex", "locations-de", True, "Neuer Standort"),
                (None, "Adresse", "location-de", False, None),
                ("SMS-Nummern", "+4930999", "sms-numbers-de", False, None)):
            if menu:
                c.link(menu).click()
            c.shows(shows)
            if look:
                c.look(name, german=True)
            elif name:
                c.german(name)
            if opens:
                c.link(opens).click()
        # The dashboard names the trunks as the menu does.
        c.link("Domänenübersicht").click()
        shown = lambda: c.driver.execute_script('return document.querySelector("main").innerText')  # noqa: E731
        c.wait_for(lambda: "Amtsleitung" in shown(), "the German dashboard names no Amtsleitung: %r" % shown()[:600])
        expect(not re.search(r"\bTrunks?\b", shown()), "the German dashboard says Trunk: %r" % shown()[:600])
        c.german("domain-dashboard-de")
    finally:
        c.field("Sprache").send_keys("English")
        c.shows("Sign out")


def system_views():
    c.sign_in_both("admin", c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Trunks of all domains").click()
    c.shows("Trunks of the system")
    expect("pbx.test" in row_text("Carrier") and "other.test" in row_text("Shared"), "the system's trunks: %r %r"
           % (row_text("Carrier"), row_text("Shared")))
    c.look("system-trunks")
    c.screen("Numbers of all domains", "+4930555", "system-numbers")
    c.type("Number", "+4930666")
    c.choose("Domain", "pbx.test")
    c.choose("Trunk", "Carrier")
    c.type_offered("Account", "102").send_keys(Keys.ENTER)
    c.button("Add number").click()
    c.shows("+4930666 added.")
    users = {u["name"]: u["id"] for u in c.rest(BOSS[0], "GET", D + "/users")}
    added = [n for n in c.rest("admin", "GET", "/rest/system/did") if n["name"] == "+4930666"]
    expect(added and added[0]["user"] == users["102"] and added[0]["trunk"] == state["trunk"], "stored %r" % added)
    c.button("Delete +4930666").click()
    c.confirm("Delete")
    c.shows("+4930666 deleted.")
    expect(not [n for n in c.rest("admin", "GET", "/rest/system/did") if n["name"] == "+4930666"], "+4930666 is still stored")
    # The report acts on the server: only when confirmed.
    sent = c.asks_first("Report emergency numbers now", "Report emergency numbers now", "GET", r"/rest/system/location",
                        done="The emergency numbers were reported.")
    expect(len([u for u in sent if re.search(r"/rest/system/location\?sync=true", u)]) == 1, "the report was sent as %r" % sent)
    c.link("SMS numbers of all domains").click()
    c.shows("+4930999")
    expect("pbx.test" in row_text("+4930999"), "the system's SMS row: %r" % row_text("+4930999"))
    c.look("system-sms-numbers")


def pbx_id():
    return next(n["dom"] for n in c.rest("admin", "GET", "/rest/system/did") if n["name"] == "+4930555")


def keyboard_numbers():
    """The system's number form by keyboard alone: Enter with the domain
    not chosen puts the focus on that choice, marked; Enter in the account
    field adds the account and sends nothing; Space turns the switch on;
    the deletion's confirmation starts on Cancel and Tab, Enter delete."""
    c.link("Numbers of all domains").click()
    c.shows("+4930555")
    c.focus(c.field("Number"))
    c.keys("+4930888", Keys.ENTER)
    c.focus_on(tag="select", label="Domain", invalid=True, why="the choice left empty")
    c.shows("Choose the number's domain.")
    c.choose("Domain", "pbx.test")
    c.keys(Keys.TAB)
    c.focus_on(tag="select", label="Trunk")
    c.keys(Keys.TAB)
    c.focus_on(label="Account")
    sent = c.sent("POST", r"/rest/system/did")
    c.keys("102", Keys.ENTER)
    c.wait_for(lambda: c.driver.execute_script('return [...document.querySelectorAll("ul.picked li")].some((l) => l.innerText.includes("102"))'),
               "Enter in the account field did not add 102")
    c.focus_on(label="Account", why="the picker keeps the focus")
    expect(not c.sent("POST", r"/rest/system/did") and not sent, "Enter in the account field sent the form")
    switch = c.field("Also as the account's caller ID")
    c.focus(switch)
    c.keys(Keys.SPACE)
    c.wait_for(lambda: switch.is_selected(), "Space did not turn the switch on")
    c.focus(c.button("Add number"))
    c.keys(Keys.ENTER)
    c.shows("+4930888 added.")
    added = [n for n in c.rest("admin", "GET", "/rest/system/did") if n["name"] == "+4930888"]
    expect(added and added[0]["ani"] == "+4930888", "the switch did not make it 102's caller ID: %r" % added)
    # Deletes in a row: the focus stays in the list, on the next row's
    # Delete, so that the next Enter deletes that one.
    c.rest("admin", "POST", "/rest/system/did", {"cmd": "add", "did": "+4930889", "dom": pbx_id()})
    c.driver.refresh()
    c.focus(c.button("Delete +4930888"))
    c.keys(Keys.ENTER)
    c.focus_on(text="Cancel", inDialog=True)
    c.keys(Keys.TAB, Keys.ENTER)
    c.shows("+4930888 deleted.")
    expect(not [n for n in c.rest("admin", "GET", "/rest/system/did") if n["name"] == "+4930888"], "+4930888 is still stored")
    c.focus_on(text="Delete +4930889", why="the deleted row's place goes to the next row")
    c.keys(Keys.ENTER)
    c.focus_on(text="Cancel", inDialog=True)
    c.keys(Keys.TAB, Keys.ENTER)
    c.shows("+4930889 deleted.")
    c.wait_for(lambda: (c.focused() or {}).get("tag") == "button" and (c.focused() or {}).get("text", "").startswith("Delete"),
               lambda: "after two deletes the focus is on %r" % c.focused())


def refusals():
    c.sign_in("101@pbx.test", "Web-Pass-101x", "usr_index.htm")
    routing = {"Trunks", "Dial plans", "Numbers", "Emergency locations", "SMS numbers"} & set(c.menu())
    expect(not routing, "a user's menu offers %s" % routing)
    c.log_in("u101", "101@pbx.test", "Web-Pass-101x")
    status, _ = c.curl("u101", "GET", D + "/domain_trunks")
    expect(status == 403, "a user's trunk list answered %d" % status)
    c.log_in("chief", "chief@other.test", "Chief-Pass-23y")
    for method, path, body in (("GET", D + "/domain_trunks", None), ("POST", D + "/domain_trunks", {"name": "X"}),
                               ("GET", D + "/edit_trunk/" + state["trunk"], None),
                               ("GET", D + "/edit_dialplan?dialplan=" + state["plan"], None)):
        status, _ = c.curl("chief", method, path, body)
        expect(status == 403, "other.test's administrator: %s %s answered %d" % (method, path, status))
    # Without "trunk_dom_admin" the list stays, read only, without an editor.
    c.log_in("admin", c.admin_name, c.admin_password)
    c.rest("admin", "POST", "/rest/system/config", {"trunk_dom_admin": "false"})
    try:
        c.sign_in(BOSS[1], BOSS[2], "dom_index.htm")
        c.link("Trunks").click()
        c.shows("Carrier")
        expect("Disable Carrier" not in row_text("Carrier"), "actions are offered: %r" % row_text("Carrier"))
        expect(not c.driver.execute_script('return [...document.querySelectorAll("a")].some((a) => a.textContent.trim() === "New trunk")'),
               "New trunk is offered")
        c.link("Carrier").click()
        c.shows("This trunk is shown only")
        c.log_in(*BOSS)
        status, _ = c.curl(BOSS[0], "POST", D + "/domain_trunks", {"name": "Y"})
        expect(status == 403, "a trunk was made without the right: %d" % status)
    finally:
        c.rest("admin", "POST", "/rest/system/config", {"trunk_dom_admin": "true"})


try:
    c.case("a trunk made in the editor registers with the typed password", trunk_made)
    c.case("saved again without a password it still authenticates; Register now, disable, enable and delete",
           trunk_saved_again)
    c.case("another domain's global trunk is read only", global_trunk, refusals=(r"/edit_trunk/\d+ 404",))
    c.case("a dial plan's rules send 101's call out with its number replaced or refuse it", dial_plan)
    c.case("the CSV import names the line of an unknown trunk and replaces the rules; a refused save marks its row",
           dial_plan_csv, refusals=(r"/edit_dialplan\?dialplan=\d+ 403",))
    c.case("numbers are added on the trunk, ring 101, and are assigned", numbers)
    c.case("locations are made, one the default, one given to an account", locations)
    c.case("the domain's SMS numbers are listed", sms_numbers)
    c.case("the routing screens in German show no English", german)
    c.case("system administrators see every trunk, number and SMS number, add and delete numbers and report", system_views)
    c.case("the system's number form and its deletion work by keyboard alone", keyboard_numbers)
    c.case("users, other domains and a domain without the right are refused", refusals,
           refusals=(r"/rest/system/domains 403",))
finally:
    provider.stop()
c.finish()
