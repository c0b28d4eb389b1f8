#!/usr/bin/env python3
"""The monitoring screens' suite (client_monitoring_interop.cpp): the system
dashboard, read back over REST; the live calls of pbx.test and of every
domain, made by baresip phones (their consoles dial) and hung up in the
browser; the domain's call records (1 200 demonstration records and the
hung-up call) searched, paged, exported and deleted, and the report
mailed to aiosmtpd; the system's records of every domain; the
registrations as 110 leaves and comes back; a failed login of 110 in the
domain's log and web logins, and the log cleared; and the refusals of a
user, of another domain's administrator and of another role."""
import concurrent.futures
import csv
import hashlib
import http.client
import json
import os
import re
import ssl
import struct
import time
import wave
from datetime import date, datetime, timedelta

import baresip_peer
import client
import smtp_peer
from client import expect

c = client.client_from_arguments()
BOSS, BOSS_PASSWORD = "boss@pbx.test", "Boss-Pass-19x"
PEERS = baresip_peer.Phones(c.server_dir)
PHONES = PEERS.phones


def system_dashboard():
    c.sign_in_both("admin", c.admin_name, c.admin_password, "reg_index.htm")
    c.link("System dashboard").click()
    status = c.rest("admin", "GET", "/rest/system/status")
    c.shows(status["version"])
    c.shows("%d of call objects" % status["obj_cdrs"])
    info = {d["name"]: d for d in c.rest("admin", "GET", "/rest/system/domaininfo")}
    c.wait_for(lambda: c.row("c.test"), "c.test is not listed")
    pbx = c.row("pbx.test")
    expect(pbx[2] == str(info["pbx.test"]["extensions"]) and pbx[3] == str(info["pbx.test"]["accounts"]),
           "pbx.test's row %s against %s" % (pbx, info["pbx.test"]))
    expect(pbx[4] == "%d %%" % info["pbx.test"]["registrations"] and pbx[6] == "off", "pbx.test's row %s" % pbx)
    expect(c.row("c.test")[4] == "no extensions", "c.test's row %s" % c.row("c.test"))
    # Each series draws the 240 slots the server gives; the quality chart is the server's image.
    series = c.rest("admin", "GET", "/rest/system/stats?type=calls")
    expect(len(series) == 240, "the calls series has %d slots" % len(series))
    c.wait('return document.querySelectorAll("figure.chart polyline").length === 5', "the five charts are not drawn")
    counts = c.driver.execute_script(
        'return [...document.querySelectorAll("figure.chart polyline")]'
        '.map((p) => p.getAttribute("points").trim().split(/\\s+/).length)')
    expect(counts == [240] * 5, "the charts draw %s points" % counts)
    # The quality chart has a mark for each pixel of the server's PNG that
    # holds calls (the statistics file's history).
    pixels = c.driver.execute_async_script(QUALITY_PIXELS, "/rest/system/stats?type=mos")
    expect(pixels > 0, "the server's quality chart holds no call")
    marks = lambda: c.driver.execute_script('return document.querySelectorAll("figure.chart.quality rect.mark").length')  # noqa: E731
    c.wait_for(lambda: marks() == pixels, "the quality chart draws %d marks for %d pixels" % (marks(), pixels))
    c.shows("Calls of a quality (MOS) from 3.5 to 4.2")
    c.look("system-dashboard")
    c.driver.execute_script('document.querySelector(".charts").scrollIntoView()')
    c.screenshot("system-dashboard-charts")
    # A domain opens in the administrator's session.
    c.button("pbx.test").click()
    c.wait('return document.querySelector(".current-domain")?.textContent === "pbx.test"', "pbx.test did not open")
    c.wait('return !!document.querySelector("main [data-screen=home]")', "the domain's start screen did not come")
    c.driver.refresh()
    c.wait('return document.querySelector(".current-domain")?.textContent === "pbx.test"', "the server did not keep pbx.test")


# The phones.
def call_ended(extension, before):
    """Whether the phone's log shows a call ended after its first `before`
    characters."""
    return re.search(r"terminated|BYE sip:", PEERS.log(extension)[before:])


def established(extension):
    return "Call established" in PEERS.log(extension) or "call established" in PEERS.log(extension)


def dial(caller, called, domain):
    PEERS.type(caller, "/dial sip:%s@%s" % (called, domain))
    c.wait_for(lambda: established(called), lambda: "%s did not answer %s:\n%s" % (called, caller, PEERS.log(called)[-2000:]),
               seconds=30)


def live_calls_of_a_domain():
    c.sign_in(BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Live calls").click()
    c.shows("No calls now.")
    dial("120", "121", "b.test")
    # The call is listed within 2 s of its answer: from the server's stamp
    # of the answer to the page's moment.
    c.stamp_when_a_row("110 with 111", {2: "110, 111", 4: "Connected"})
    dial("110", "111", "pbx.test")
    rows = c.wait_for(lambda: [r for r in c.rows() if r[2] == "110, 111" and r[4] == "Connected"],
                      lambda: "the call of 110 to 111 is not shown: %s" % c.rows(), seconds=30)
    c.log_in("boss", BOSS, BOSS_PASSWORD)
    connected = c.call_stamps("boss", "pbx.test", "110", "111")[1]
    shown = c.stamped("110 with 111")
    expect(connected and shown - connected <= 2000, "the call came %s ms after its answer"
           % (connected and shown - connected))
    expect(rows[0][0] == "110" and rows[0][1] == "111", "the call shows %s" % rows[0])
    expect(len(c.rows()) == 1, "pbx.test's administrator sees other calls: %s" % c.rows())
    c.wait_for(lambda: re.fullmatch(r"0:0[1-9]", c.rows()[0][5]), lambda: "the duration does not run: %s" % c.rows())
    c.look("live-calls")


def live_calls_of_every_domain():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Live calls of all domains").click()
    c.wait_for(lambda: sorted(r[0] for r in c.rows()) == ["b.test", "pbx.test"],
               lambda: "the calls of both domains are not shown: %s" % c.rows())
    b_call = [r for r in c.rows() if r[0] == "b.test"][0]
    expect(b_call[1:4] == ["120", "121", "120, 121"], "b.test's call shows %s" % b_call)
    c.look("system-calls")
    # The system administrator hangs up b.test's call.
    before = {n: len(PEERS.log(n)) for n in ("120", "121")}
    c.driver.execute_script(
        'const row = [...document.querySelectorAll("section.list tbody tr")].find((r) => r.querySelector("td:not(.actions-cell)")'
        '.textContent === "b.test");'
        'row.querySelector("button.danger").click()')
    c.shows("Hang up this call?")
    c.driver.find_element("css selector", "dialog.confirm button.danger").click()
    for n in ("120", "121"):
        c.wait_for(lambda: call_ended(n, before[n]), "baresip %s did not end its call" % n, seconds=5)
    c.wait_for(lambda: [r[0] for r in c.rows()] == ["pbx.test"], lambda: "b.test's call stays listed: %s" % c.rows())


# The domain dashboard, while 110 talks to 111: the figures against REST,
# the trunk summary (a gateway trunk made here) linked from the trunks
# screen to its charts, and the charts of the domain, the trunk and 110.
def chart_points():
    return c.driver.execute_script(
        'return [...document.querySelectorAll("figure.chart polyline")]'
        '.map((p) => p.getAttribute("points").trim().split(/\\s+/).length)')


def quality_charts_drawn():
    return c.driver.execute_script('return document.querySelectorAll("figure.chart.quality svg").length')


# The pixels of the server's quality chart that hold calls, counted in the
# page from the PNG itself.
QUALITY_PIXELS = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then((r) => r.blob()).then(createImageBitmap).then((bitmap) => {
  const canvas = document.createElement("canvas");
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext("2d");
  context.drawImage(bitmap, 0, 0);
  const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  let n = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n++;
  done(n);
}, () => done(-1));
"""


def domain_dashboard():
    c.log_in("boss", BOSS, BOSS_PASSWORD)
    trunk = c.rest("boss", "POST", "/rest/domain/pbx.test/domain_trunks", {"name": "Carrier", "type": "gateway"})
    c.sign_in(BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Domain dashboard").click()
    total = c.rest("boss", "GET", "/rest/domain/pbx.test/status/total")["total"]
    registered = c.rest("boss", "GET", "/rest/domain/pbx.test/status/registrations")["registrations"]
    facts = lambda: c.driver.execute_script(  # noqa: E731
        'return Object.fromEntries([...document.querySelectorAll("dl.facts div")]'
        '.map((d) => [d.querySelector("dt").textContent, d.querySelector("dd").textContent]))')
    c.wait_for(lambda: facts().get("Calls now") == "1", lambda: "the call of 110 is not counted: %s" % facts())
    expect(facts()["Accounts"] == str(total) and facts()["Registered phones"] == str(registered),
           "the figures %s, REST %s and %s" % (facts(), total, registered))
    c.wait_for(lambda: c.row("Carrier"), "the trunk is not listed")
    expect(c.row("Carrier")[1] == "Does not register", "the trunk shows %s" % c.row("Carrier"))
    # The link to a trunk's charts is named for what it shows.
    c.wait_for(lambda: c.driver.find_element("css selector", 'a[aria-label="Show charts of Carrier"]'), "no link to Carrier's charts")
    c.axe("domain-dashboard", 1280)
    c.wait('return document.querySelectorAll("figure.chart polyline").length === 2', "the domain's charts are not drawn")
    # The trunks screen links to the trunk's charts.
    c.link("Trunks").click()
    c.wait_for(lambda: c.driver.find_element("css selector", 'a[aria-label="Charts of Carrier"]'), "no charts link").click()
    c.wait_for(lambda: c.row("Carrier") and c.row("Carrier")[2] == "shown below", "the trunk is not chosen")
    c.choose("Extension", "110")
    c.wait_for(lambda: chart_points() == [240] * 5, lambda: "the charts draw %s points" % chart_points())
    c.wait_for(lambda: quality_charts_drawn() == 3, lambda: "%d quality charts drawn of 3" % quality_charts_drawn())
    expect(len(c.rest("boss", "GET", "/rest/domain/pbx.test/trunk-stats?type=calls&trunk=%s" % trunk)) == 240,
           "the trunk's series has no 240 slots")
    # The extensions counted are those the extensions' list lists, a hotel
    # room too; the full ones that count against the limit are named so.
    c.rest("boss", "POST", "/rest/domain/pbx.test/addacc", {"type": "extensions", "account_ext": "190"})
    c.rest("boss", "POST", "/rest/domain/pbx.test/user_settings/190", {"euse": "hotel"})
    listed = len(c.rest("boss", "GET", "/rest/domain/pbx.test/extensions?size=-1"))
    c.driver.refresh()
    c.wait_for(lambda: c.row("Extensions") and c.row("Extensions")[1] == str(listed),
               lambda: "the dashboard counts %r of %d extensions listed" % (c.row("Extensions"), listed))
    full = c.rest("boss", "GET", "/rest/domain/pbx.test/status/extensions-full")["extensions-full"]
    counted = c.row("Extensions counted against the limit (no hotel rooms, residents or other uses)")
    expect(counted and counted[1] == str(full) and full < listed, "the full extensions read %r, REST %r of %d"
           % (counted, full, listed))
    c.driver.execute_script("window.scrollTo(0, 0)")
    c.look("domain-dashboard")


def hang_up_in_the_domain():
    c.sign_in(BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Live calls").click()
    # The domain's REST list first, then the snapshot with the legs' extensions.
    c.wait_for(lambda: [r[2] for r in c.rows()] == ["110, 111"], lambda: "pbx.test's call is not shown: %s" % c.rows())
    before = {n: len(PEERS.log(n)) for n in ("110", "111")}
    c.frames_sent()
    c.button("Hang up").click()
    c.shows("Hang up this call?")
    c.look("live-calls-confirm")
    c.driver.find_element("css selector", "dialog.confirm button.danger").click()
    for n in ("110", "111"):
        c.wait_for(lambda: call_ended(n, before[n]), "baresip %s did not end its call" % n, seconds=5)
    c.shows("No calls now.")
    expect(any('"clear-call"' in f for f in c.frames_sent()), "no clear-call was sent")
    # Leaving the screen ends the subscription.
    ended = lambda: len([f for f in c.frames_sent() if '"domain-calls"' in f and '"subscribe":false' in f])  # noqa: E731
    before_leaving = ended()
    c.link("Overview").click()
    c.wait_for(lambda: ended() > before_leaving, "leaving did not unsubscribe")


# Call records: 1 200 made by the demonstration resource over one kept
# connection (a curl per record would take half a minute).
class Keep:
    """Requests over one HTTPS connection with the session of `name`."""

    def __init__(self, name, password):
        context = ssl.create_default_context(cafile=os.path.join(c.server_dir, "root_ca.pem"))
        self.connection = http.client.HTTPSConnection("localhost", c.port, context=context, timeout=20)
        self.cookies = {}
        proof = hashlib.md5(password.encode()).hexdigest()
        self.send("POST", "/rest/system/session", {"name": "auth", "value": name + " " + proof})

    def send(self, method, path, body=None, content_type="application/json", raw=False):
        headers = {"Content-Type": content_type}
        if self.cookies:
            headers["Cookie"] = "; ".join("%s=%s" % kv for kv in self.cookies.items())
        data = body if isinstance(body, bytes) or body is None else json.dumps(body)
        self.connection.request(method, path, body=data, headers=headers)
        answer = self.connection.getresponse()
        content = answer.read()
        text = content.decode(errors="replace")
        for header in answer.headers.get_all("Set-Cookie") or []:
            name, _, value = header.split(";", 1)[0].partition("=")
            self.cookies[name.strip()] = value.strip()
        expect(answer.status == 200, "%s %s answered %d %s" % (method, path, answer.status, text[:200]))
        return content if raw else text


FORMULA = "=cmd|' /C calc'!A0 Caller 1"
RECORDS = 1200


def demo_records():
    """1 200 records over the last ten days (noon of each), From "Caller K"
    (one of them a formula), To 111; every other one with 110's leg."""
    users = {u["name"]: u["id"] for u in c.rest("admin", "GET", "/rest/domain/pbx.test/users")}
    noon = datetime.combine(date.today(), datetime.min.time()) + timedelta(hours=12)

    def record(k):
        t0 = (noon - timedelta(days=k % 10)).timestamp() + k
        return {"i": "demo-%d" % k, "f": FORMULA if k == 1 else '"Caller %d" <sip:%d@demo.test>' % (k, 20000 + k),
                "t": "<sip:111@demo.test>", "t0": "%.3f" % t0, "t1": "%.3f" % (t0 + 2), "t2": "%.3f" % (t0 + 32),
                "ext": [{"u": users["110"] if k % 2 == 0 or k == 1 else users["111"]}]}

    # Four connections at once: each request waits mostly for its round trip.
    def post_every_fourth(first):
        keep = Keep(c.admin_name, c.admin_password)
        for k in range(first, RECORDS, 4):
            keep.send("POST", "/rest/domain/pbx.test/demo/cdr", record(k))
        keep.connection.close()

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for done in [pool.submit(post_every_fourth, n) for n in range(4)]:
            done.result()


def search_query():
    """The search the browser makes: the last four days, "Caller 1", 110."""
    first = (date.today() - timedelta(days=4)).strftime("%Y%m%d")
    return "start=%s&end=%s&callid=Caller%%201&user=110" % (first, date.today().strftime("%Y%m%d"))


def records(query):
    return c.rest("boss", "GET", "/rest/domain/pbx.test/cdrs?" + query)


def set_day(label, day):
    field = c.field(label)
    c.driver.execute_script(
        'const f = arguments[0]; f.value = arguments[1]; f.dispatchEvent(new Event("input", { bubbles: true }))',
        field, day.strftime("%Y-%m-%d"))


def shown_ids():
    return c.driver.execute_script(
        'return [...document.querySelectorAll("section.list tbody input[type=checkbox]")]'
        '.map((b) => b.getAttribute("aria-label"))')


def call_records():
    demo_records()
    c.sign_in_both("boss", BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Call records").click()
    c.shows("found")
    # The hung-up call of 110 to 111 is there with its duration.
    c.type("Text in From or To", "sip:110@pbx.test")
    c.press("Search")
    c.shows("1 found")
    real = records("callid=sip:110@pbx.test&page=1&size=10")
    expect(len(real) == 1, "REST finds %d hung-up calls" % len(real))
    seconds = max(0, round(float(real[0]["end"]) - float(real[0]["connect"])))
    row = c.wait_for(lambda: len(c.rows()) == 1 and c.rows()[0][6] == "111" and c.rows()[0],
                     lambda: "the search for 110 shows %s" % c.rows())
    expect(row[4] == "%d:%02d" % divmod(seconds, 60) and seconds >= 1,
           "the hung-up call shows %s, REST %s" % (row, real[0]))
    c.driver.execute_script('document.querySelector("section.list tbody button.link").click()')
    c.shows("Call record %d" % real[0]["id"])
    c.shows(real[0]["call_id"])
    c.button("Close").click()
    # A call out over the trunk Carrier: the list and the record name the
    # trunk, and the record is a labelled view with local times.
    c.log_in("admin", c.admin_name, c.admin_password)
    carrier = next(x["id"] for x in c.rest("boss", "GET", "/rest/domain/pbx.test/domain_trunks") if x["name"] == "Carrier")
    t0 = round(time.time()) - 600
    c.rest("admin", "POST", "/rest/domain/pbx.test/demo/cdr", {
        "i": "demo-trunk", "f": '"Desk" <sip:119@pbx.test>', "t": "<sip:0301234@pbx.test>",
        "t0": "%d.000" % t0, "t1": "%d.000" % (t0 + 3), "t2": "%d.000" % (t0 + 63),
        "trunk": [{"i": str(carrier), "o": "O", "f": "119", "t": "0301234", "s": "%d.000" % t0, "c": "%d.000" % (t0 + 3),
                   "e": "%d.000" % (t0 + 63), "tc": "PCMA", "mos": "43"}]})
    c.type("Text in From or To", "0301234")
    c.press("Search")
    # "1 found" stands from the search before until this one's answer: the
    # row tells which search the list shows.
    c.shows("1 found")
    row = c.wait_for(lambda: len(c.rows()) == 1 and c.rows()[0][6] == "0301234" and c.rows()[0],
                     lambda: "the search for 0301234 shows %s" % c.rows())
    expect(row[8] == "Carrier", "the call over Carrier shows %s" % row)
    c.driver.execute_script('document.querySelector("section.list tbody button.link").click()')
    c.shows("Over trunks")
    # One form of time in the whole record, the list's: the date and time of
    # the start, the time of day after it.
    started = c.driver.execute_script(
        'const d = new Date(arguments[0] * 1000); const two = (n) => String(n).padStart(2, "0");'
        'return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:'
        '${two(d.getSeconds())}`', t0)
    facts = c.driver.execute_script(
        'return Object.fromEntries([...document.querySelectorAll("dialog[open] dl.facts div")]'
        '.map((d) => [d.querySelector("dt").textContent, d.querySelector("dd").textContent]))')
    expect(facts.get("Start") == started and facts.get("To") == "0301234" and facts.get("Length") == "1:00",
           "the record's view shows %r (started %s)" % (facts, started))
    trunk_leg = c.rows("dialog[open]")[0]
    expect(trunk_leg[0] == "Carrier" and trunk_leg[1] == "out" and "4.3" in trunk_leg, "its trunk leg shows %r" % trunk_leg)
    expect(not c.driver.find_elements("css selector", "dialog[open] pre"), "the record is shown as its raw document")
    expect(row[1] == started, "the list shows the start %r, the record %r" % (row[1], started))
    # No column of the record is empty in every row.
    empty = c.driver.execute_script(
        'return [...document.querySelectorAll("dialog[open] table")].flatMap((table) => [...table.querySelectorAll("thead th")]'
        '.map((th, i) => [th.textContent.trim(), [...table.querySelectorAll("tbody tr")].every((r) => !r.children[i]'
        ' || !r.children[i].textContent.trim())]).filter(([, none]) => none).map(([name]) => name))')
    expect(not empty, "the record shows empty columns: %r" % empty)
    c.look("call-record-document")
    c.button("Close").click()
    # The search by days, text and extension shows the count REST gives and pages to the end.
    set_day("From day", date.today() - timedelta(days=4))
    set_day("To day", date.today())
    c.type("Text in From or To", "Caller 1")
    c.type("Extension", "110")
    c.press("Search")
    count = records(search_query())
    expect(40 < count < 500, "the search finds %d" % count)
    c.shows("%d found" % count)
    pages = (count + 49) // 50
    c.shows("Page 1 of %d" % pages)
    c.look("call-records")
    seen = []
    for page in range(1, pages + 1):
        c.shows("Page %d of %d" % (page, pages))
        rest_page = [r["id"] for r in records(search_query() + "&page=%d&size=50" % page)]
        c.wait_for(lambda: shown_ids() == ["Select %d" % i for i in rest_page],
                   lambda: "page %d shows %s, REST %s" % (page, shown_ids()[:3], rest_page[:3]))
        seen += rest_page
        if page < pages:
            c.button("Next page").click()
    expect(len(seen) == count, "the pages held %d of %d" % (len(seen), count))
    # The CSV equals the REST pages of the search; the formula keeps its "'".
    folder = c.downloads()
    before = set(os.listdir(folder))
    c.button("Export as CSV").click()
    c.shows("%d exported" % count)
    with open(c.downloaded(r"pbx\.test-calls.*\.csv", before), encoding="utf-8", newline="") as f:
        lines = list(csv.reader(f))
    rest_all = records(search_query() + "&page=1&size=500")
    expect([l[1] for l in lines[1:]] == [r["call_id"] for r in rest_all], "the CSV's records differ from REST's")
    froms = {l[1]: l[6] for l in lines[1:]}
    expect(froms.get("demo-1") == "'" + FORMULA, "the formula's From reads %r" % froms.get("demo-1"))
    expect(all(froms[r["call_id"]] == r["from"] for r in rest_all if r["call_id"] != "demo-1"), "a From differs")
    # Deleting two lowers the count by two.
    # (on the last page, shown since the walk above)
    for box in c.driver.find_elements("css selector", "section.list tbody input[type=checkbox]")[:2]:
        box.click()
    c.wait('return document.querySelectorAll("section.list tbody tr.selected").length === 2', "two are not selected")
    c.button("Delete selected").click()
    c.shows("Delete 2 selected?")
    c.driver.find_element("css selector", "dialog.confirm button.danger").click()
    c.shows("2 deleted")
    c.shows("%d found" % (count - 2))
    expect(records(search_query()) == count - 2, "REST counts %d after deleting two" % records(search_query()))


def report_email():
    with smtp_peer.mailbox() as (box, port):
        c.rest("admin", "POST", "/rest/system/config",
               {"email_smtp": "127.0.0.1:%d" % port, "smtp_starttls": "false", "email_from": "pbx@pbx.test"})
        c.button("E-mail report").click()
        c.type("To (addresses separated by ;)", "calls@pbx.test")
        c.look("call-records-email")
        c.button("Send").click()
        c.shows("Send the report now?")
        c.driver.find_element("css selector", "dialog.confirm button.primary").click()
        c.shows("Report sent to calls@pbx.test")
        c.wait_for(lambda: box.mails, "the report did not reach the SMTP server", seconds=10)
        expect(box.mails[0][0] == ["calls@pbx.test"], "the report went to %s" % box.mails[0][0])


# Registrations: 110 unregisters and registers again (its console drops
# and makes its user agent) while
# the screen is shown; the screen reads every 5 s, never closer, and not
# after it is left.
def registration_reads(clock="timestamp"):
    """The browser's moments (seconds) of its reads of the registrations: on
    its monotonic clock, or ("wallTime") on the wall clock."""
    return [m["params"][clock] for m in c.network() if m.get("method") == "Network.requestWillBeSent"
            and m["params"]["request"]["url"].endswith("/rest/domain/pbx.test/registrations")]


def registrations():
    c.sign_in(BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Registrations").click()
    c.wait_for(lambda: any(r[0] == "110" and "baresip" in r[1] for r in c.rows("[role=tabpanel]")),
               lambda: "110 is not listed: %s" % c.rows("[role=tabpanel]"))
    # A contact that never expires says so (the server's 0 s left).
    c.log_in("boss", BOSS, BOSS_PASSWORD)
    c.rest("boss", "POST", "/rest/user/111@pbx.test/registration", {"adr": "sip:desk@192.0.2.10:5060"})
    permanent = lambda: [r for r in c.rows("[role=tabpanel]") if r[2] == "sip:desk@192.0.2.10:5060"]  # noqa: E731
    c.wait_for(lambda: permanent() and permanent()[0][4:6] == ["Does not expire", ""],
               lambda: "the contact that never expires shows %r" % permanent(), 30)
    # The time left of 110's binding on a clock, not in seconds.
    left = [r[4] for r in c.rows("[role=tabpanel]") if r[0] == "110"]
    expect(left and all(re.fullmatch(r"(\d+ d )?\d+:\d\d(:\d\d)?", x) for x in left), "110's time left shows %r" % left)
    c.look("registrations")
    added = next(r["id"] for r in c.rest("boss", "GET", "/rest/user/111@pbx.test/registration")
                 if r["contact"] == "sip:desk@192.0.2.10:5060")
    c.rest("boss", "DELETE", "/rest/user/111@pbx.test/registration?id=%s" % added)
    with open(os.path.join(PHONES["110"]["dir"], "accounts"), encoding="utf-8") as f:
        account = [line for line in f.read().splitlines() if line.startswith("<sip:110@")][0]
    PEERS.type("110", "/uadel sip:110@pbx.test")
    c.wait_for(lambda: not any(r[0] == "110" for r in c.rows("[role=tabpanel]")), "110 stays listed after unregistering",
               seconds=12)
    registered = PEERS.log("110").count("} 200 ")
    c.stamp_when("110 back", "return [...document.querySelectorAll('[role=tabpanel] section.list tbody tr')]"
                 ".some((r) => r.cells[0] && r.cells[0].textContent.trim() === '110' && r.cells[1]"
                 " && r.cells[1].textContent.includes('baresip'));")
    PEERS.type("110", "/uanew " + account)
    c.wait_for(lambda: PEERS.log("110").count("} 200 ") > registered, "110 did not register again", seconds=30)
    # The server answered before the phone had the answer, so the first read
    # of the list that starts from now on shows 110 (on a busy machine the
    # read and its drawing take what they take; no second read is needed).
    again = time.time()
    c.wait_for(lambda: any(r[0] == "110" and "baresip" in r[1] for r in c.rows("[role=tabpanel]")),
               "110 did not come back", seconds=30)
    back = c.stamped("110 back") / 1000
    started = [t for t in registration_reads("wallTime") if again < t < back]
    expect(len(started) <= 1, "110 came back %.1f s after it registered, %d reads later" % (back - again, len(started)))
    c.link("Overview").click()
    c.wait_for(lambda: not any(r[0] == "110" and "baresip" in r[1] for r in c.rows()),
               "the registrations stay shown after leaving")
    reads = registration_reads()
    # A read still armed when the screen was left would be due within one
    # interval (5 s) of its arming; a timer the page arms now for 5 s fires
    # after it, so once it has fired, a read that was to come has started.
    c.driver.execute_script("window.__interval_passed = false;"
                            " setTimeout(() => { window.__interval_passed = true; }, 5000);")
    c.wait_for(lambda: c.driver.execute_script("return window.__interval_passed;"),
               "the page's timer of one interval never fired", seconds=60)
    expect(len(registration_reads()) == len(reads), "the registrations were read after leaving")
    # Every 5 s while shown: never closer, and no interval left out.
    gaps = [b - a for a, b in zip(reads, reads[1:])]
    expect(len(reads) >= 3 and min(gaps) >= 5.0 and max(gaps) < 10.0, "reads %d apart by %s" % (len(reads), gaps))


# Recordings: WAV files of a tone (16-bit), imported over REST or through
# the system's screen.
def tone_wav(seconds, rate=8000, channels=1):
    """A square wave of about 400 Hz, 16-bit."""
    period = rate // 400
    one = b"".join(struct.pack("<h", 8000 if n < period // 2 else -8000) * channels for n in range(period))
    path = os.path.join(c.server_dir, "tone-%d-%d.wav" % (rate, channels))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = int(seconds * rate)
        w.writeframes((one * (frames // period + 1))[:frames * 2 * channels])
    return path


def domain_recordings():
    """110's recorded call (imported as the system would keep it) plays from
    the domain's screen, seeks, gets notes and is deleted."""
    keep = Keep(c.admin_name, c.admin_password)
    # Six minutes (5.8 MB), more than the browser reads ahead, so that the
    # seek near the end is a range request of its own.
    with open(tone_wav(360), "rb") as f:
        audio = f.read()
    stamp = datetime.now().strftime("%Y%m%d%H%M%S")
    rec = int(keep.send("POST", "/rest/domain/pbx.test/import", {"type": "recording", "date": stamp, "from": "110", "to": "111"}))
    expect(keep.send("POST", "/rest/domain/pbx.test/import?id=%d" % rec, audio, "audio/wav") == "true", "the audio was refused")
    keep.connection.close()
    c.sign_in_both("boss", BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Call recordings").click()
    c.type("Extension or agent group", "110")
    c.press("Search")
    c.shows("%d found" % c.rest("boss", "GET", "/rest/domain/pbx.test/recs?user=110"))
    c.wait_for(lambda: c.rows() and c.rows()[0][2] == "110", lambda: "110's recording is not listed: %s" % c.rows())
    c.look("call-recordings")
    expect(not c.sent("GET", r"/recs\?id="), "the recording was fetched before Play")
    c.button("Play").click()
    c.wait('const a = document.querySelector("section.recordings audio"); return a && a.currentTime > 0.2',
           "the recording does not play")
    seek = 330
    sent_before = len(c.network())
    c.driver.execute_script('document.querySelector("section.recordings audio").currentTime = arguments[0]', seek)
    c.wait('const a = document.querySelector("section.recordings audio"); return a.currentTime > %d' % (seek + 0.2),
           "the recording does not play on after the seek")
    after = c.network()[sent_before:]
    ranges = [(m["params"]["requestId"], m["params"]["request"]["headers"].get("Range", "")) for m in after
              if m.get("method") == "Network.requestWillBeSent" and "/recs?id=" in m["params"]["request"]["url"]]
    answers = {m["params"]["requestId"]: m["params"]["response"]["status"] for m in after
               if m.get("method") == "Network.responseReceived" and "/recs?id=" in m["params"]["response"]["url"]}
    starts = [(int(re.match(r"bytes=(\d+)", r).group(1)), answers.get(i)) for i, r in ranges if r.startswith("bytes=")]
    expect(any(start >= (seek - 10) * 16000 and status == 206 for start, status in starts),
           "no 206 answers the seek to %d s: %s" % (seek, starts))
    c.button("Notes …").click()
    c.type("Notes", "call back on Monday")
    c.driver.find_element("css selector", "dialog[open] button[type=submit]").click()
    c.shows("The notes are saved.")
    listed = c.rest("boss", "GET", "/rest/domain/pbx.test/recs?user=110&page=1&size=5")
    expect(listed[0]["file"] == rec and listed[0]["notes"] == "call back on Monday", "the notes read back as %s" % listed[0])
    c.wait_for(lambda: c.rows()[0][7] == "call back on Monday", lambda: "the list does not show the notes: %s" % c.rows())
    before = c.rest("boss", "GET", "/rest/domain/pbx.test/recs")
    c.driver.find_element("css selector", "section.list tbody input[type=checkbox]").click()
    c.button("Delete selected").click()
    c.shows("Delete 1 selected?")
    c.driver.find_element("css selector", "dialog.confirm button.danger").click()
    c.shows("1 deleted")
    expect(c.rest("boss", "GET", "/rest/domain/pbx.test/recs") == before - 1, "the REST count did not drop by one")


def recording_import():
    """A 44.1 kHz stereo file imported into b.test is kept as 8000 Hz mono
    and plays from the system's list."""
    c.sign_in_both("admin", c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Recordings of all domains").click()
    c.shows("found")
    c.choose("Into the domain", "b.test")
    field = c.field("Start, in the domain's time")
    c.driver.execute_script(
        'const f = arguments[0]; f.value = arguments[1]; f.dispatchEvent(new Event("input", { bubbles: true }))',
        field, datetime.now().strftime("%Y-%m-%dT%H:%M"))
    c.type("Calling number", "120")
    c.type("Called number", "121")
    c.type("Notes (optional)", "imported from the old system")
    c.driver.find_element("css selector", "form.recording-form input[type=file]").send_keys(tone_wav(3.5, 44100, 2))
    c.look("system-recordings")
    c.button("Import").click()
    found = c.wait_for(lambda: re.search(r"Imported into b\.test as recording (\d+)\.", c.text()), "the import did not succeed")
    rec = int(found.group(1))
    listed = c.rest("admin", "GET", "/rest/system/recs?page=1&size=5")
    expect(listed[0]["file"] == rec and listed[0]["domain"] == "b.test" and listed[0]["duration"] == 3,
           "the system lists %s" % listed[0])
    keep = Keep(c.admin_name, c.admin_password)
    stored = keep.send("GET", "/rest/domain/b.test/recs?id=%d" % rec, raw=True)
    keep.connection.close()
    channels, rate, bits = struct.unpack("<HIxxxxxxH", stored[22:36])
    expect((channels, rate, bits) == (1, 8000, 16), "the import is kept as %s" % ((channels, rate, bits),))
    c.wait_for(lambda: c.rows() and c.rows()[0][2] == "b.test", lambda: "the import is not listed: %s" % c.rows())
    c.button("Play").click()
    c.wait('const a = document.querySelector("section.recordings audio"); return a && a.currentTime > 0.2',
           "the imported recording does not play")


def system_records():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Call records of all domains").click()
    c.shows("found")
    # The two hung-up calls, each with its domain.
    for caller, domain in (("110", "pbx.test"), ("120", "b.test")):
        c.type("Text in From or To", "sip:%s@%s" % (caller, domain))
        c.press("Search")
        c.wait_for(lambda: len(c.rows()) == 1 and c.rows()[0][2] == domain,
                   lambda: "%s's call is not shown with its domain: %s" % (caller, c.rows()))
        listed = c.rest("admin", "GET", "/rest/system/cdrs?callid=sip:%s@%s&page=1&size=5" % (caller, domain))
        expect(len(listed) == 1 and listed[0]["domain"] != 0, "REST lists %s" % listed)
        row = c.rows()[0]
        named = {u["id"]: u["name"] for u in c.rest("admin", "GET", "/rest/system/users")}
        legs = ", ".join(named.get(str(e), str(e)) for e in listed[0]["extensions"])
        expect(row[6] == caller and row[7] == str(int(caller) + 1) and row[8] == legs,
               "%s's call shows %s, REST %s" % (caller, row, listed[0]))
    c.shows("1 found")
    c.look("system-records")
    # Every record, those kept out of lists too, from the whole table.
    c.field("Include calls kept out of lists (every record, without search)").click()
    c.shows("%d records in all" % c.rest("admin", "GET", "/rest/system/cdr/count"))
    newest = [r["id"] for r in c.rest("admin", "GET", "/rest/system/cdr/0-50")]
    c.wait_for(lambda: [r[0] for r in c.rows()] and len(c.rows()) == len(newest), lambda: "the first page shows %d rows" % len(c.rows()))
    c.button("Next page").click()
    c.shows("Page 2 of")
    second = c.rest("admin", "GET", "/rest/system/cdr/50-100")
    expect(len(second) == 50, "REST's second range holds %d" % len(second))


def logs_and_logins():
    # Levels that let nothing in: the empty log says why.
    c.log_in("boss", BOSS, BOSS_PASSWORD)
    c.rest("boss", "POST", "/rest/domain/pbx.test/settings", {"log_level": "length=200"})
    c.curl("boss", "DELETE", "/rest/domain/pbx.test/log")
    c.sign_in_both("boss", BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Log and web logins").click()
    c.shows("The log is empty: the domain's log levels let nothing in.")
    c.look("domain-log-closed")
    # The domain keeps the web server's messages in its log (as its settings' log levels say).
    c.rest("boss", "POST", "/rest/domain/pbx.test/settings", {"log_level": "webserver=5 length=200"})
    wrong = hashlib.md5(b"Not-The-Password").hexdigest()
    c.curl(None, "POST", "/rest/system/session", {"name": "auth", "value": "110@pbx.test " + wrong})
    c.sign_in_both("boss", BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Log and web logins").click()
    c.type("Search", "Login failed for 110")
    c.wait_for(lambda: any(r[3].startswith("Login failed for 110@pbx.test") for r in c.rows("[role=tabpanel]")),
               lambda: "the failed login is not in the log: %s" % c.rows("[role=tabpanel]")[:3])
    expect(any(e["msg"].startswith("Login failed for 110@pbx.test") for e in c.rest("boss", "GET", "/rest/domain/pbx.test/log")),
           "REST's log lacks the failed login")
    c.look("domain-log")
    c.button("Web logins").click()
    c.wait_for(lambda: any(r[0] == "110@pbx.test" and r[1].startswith("Failed") for r in c.rows("[role=tabpanel]")),
               lambda: "the failed login is not among the web logins: %s" % c.rows("[role=tabpanel]"))
    logins = c.rest("boss", "GET", "/rest/domain/pbx.test/weblogin?page=1&size=25")
    expect(any(l["account"] == "110@pbx.test" and l["success"] == "" for l in logins), "REST's logins: %s" % logins)
    c.shows("%d found" % c.rest("boss", "GET", "/rest/domain/pbx.test/weblogin"))
    c.look("domain-logins")
    c.button("Log").click()
    c.button("Clear").click()
    c.shows("Clear this log?")
    c.driver.find_element("css selector", "dialog.confirm button.danger").click()
    c.shows("The log was cleared.")
    left = [e["msg"] for e in c.rest("boss", "GET", "/rest/domain/pbx.test/log")]
    expect(not any(m.startswith("Login failed") for m in left), "the log still holds %s" % left[:5])


def system_logs():
    c.sign_in_both("admin", c.admin_name, c.admin_password, "reg_index.htm")
    c.link("System log and web logins").click()
    c.wait_for(lambda: c.rows("[role=tabpanel]"), "the system log shows nothing")
    logged = c.rest("admin", "GET", "/rest/system/log")
    newest = logged[-1]
    c.wait_for(lambda: any(r[4] == newest["msg"] for r in c.rows("[role=tabpanel]")), "the newest entry %r is not shown" % newest["msg"])
    c.look("system-log")
    c.button("Web logins").click()
    c.shows("%d found" % c.rest("admin", "GET", "/rest/system/weblogin"))


def viewing_user_records():
    """111 may view the domain's call records ("viewcdr"), not delete them."""
    c.log_in("boss", BOSS, BOSS_PASSWORD)
    c.rest("boss", "POST", "/rest/domain/pbx.test/groups", {"name": "Records", "members": ["111"], "permissions": ["viewcdr"]})
    c.sign_in_both("u111", "111@pbx.test", "Web-Pass-111x", "usr_index.htm")
    c.link("Call records").click()
    c.type("Text in From or To", "Caller 1")
    c.press("Search")
    # The screen's days: the last seven.
    search = "start=%s&end=%s&callid=Caller%%201" % ((date.today() - timedelta(days=6)).strftime("%Y%m%d"),
                                                     date.today().strftime("%Y%m%d"))
    count = c.rest("u111", "GET", "/rest/user/111@pbx.test/cdrs?" + search)
    expect(count > 100, "111 finds %d records" % count)
    c.shows("%d found" % count)
    first = c.rest("u111", "GET", "/rest/user/111@pbx.test/cdrs?" + search + "&page=1&size=50")
    c.wait_for(lambda: c.rows() and c.rows()[0][4] == partyText(first[0]["from"]),
               lambda: "the first record shows %s, REST %s" % (c.rows()[:1], first[0]["from"]))
    expect(not c.driver.execute_script(FIND_BUTTON, "Delete selected"), "111 is offered Delete")
    c.look("my-call-records")
    status, _ = c.curl("u111", "DELETE", "/rest/user/111@pbx.test/cdrs?id=%d" % first[0]["id"])
    expect(status == 403, "111's DELETE answered %d" % status)
    expect(c.rest("u111", "GET", "/rest/user/111@pbx.test/cdrs?" + search) == count, "the DELETE changed the count")


FIND_BUTTON = 'return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === arguments[0])'


def partyText(name_addr):
    """A party as the screens show it: "Name (number)" or the number."""
    found = re.match(r'\s*"?([^"<]*?)"?\s*<sips?:([^@;>]*)', name_addr)
    if not found:
        return name_addr
    name, number = found.group(1).strip(), found.group(2)
    return "%s (%s)" % (name, number) if name and name != number else name or number


def refusals():
    # User 110 has no monitoring screens; the server refuses its reads.
    c.sign_in("110@pbx.test", "Web-Pass-110x", "usr_index.htm")
    menu = c.menu()
    for entry in ("Live calls", "Call records", "Registrations", "Log and web logins"):
        expect(entry not in menu, "user 110 has %s in its menu: %s" % (entry, menu))
    c.log_in("u110", "110@pbx.test", "Web-Pass-110x")
    for resource in ("/rest/domain/pbx.test/cdrs", "/rest/domain/pbx.test/recs", "/rest/domain/pbx.test/log"):
        status, _ = c.curl("u110", "GET", resource)
        expect(status == 403, "user 110's GET %s answered %d" % (resource, status))
    # pbx.test's administrator gets none of b.test's records.
    c.log_in("boss", BOSS, BOSS_PASSWORD)
    for resource in ("cdrs", "calls", "registrations", "log", "weblogin", "cdr/count"):
        status, text = c.curl("boss", "GET", "/rest/domain/b.test/" + resource)
        expect(status == 403 and not text, "pbx.test's administrator read b.test's %s: %d %s" % (resource, status, text[:80]))


def domain_administrator_has_no_system_dashboard():
    c.sign_in(BOSS, BOSS_PASSWORD, "dom_index.htm")
    expect("System dashboard" not in c.menu(), "a domain administrator has the system dashboard")
    c.open("dom_index.htm#/system-dashboard")
    c.shows("This page is not available to you.")
    c.log_in("boss", BOSS, BOSS_PASSWORD)
    for resource in ("/rest/system/status", "/rest/system/domaininfo", "/rest/system/stats?type=calls"):
        status, _ = c.curl("boss", "GET", resource)
        expect(status == 403, "a domain administrator's GET %s answered %d" % (resource, status))


c.case("the system dashboard shows the system, its domains and charts", system_dashboard)
c.case("a domain's administrator sees its call live", live_calls_of_a_domain)
c.case("the system administrator sees every domain's calls and hangs one up", live_calls_of_every_domain)
c.case("the domain dashboard shows the domain, its trunks and charts", domain_dashboard)
c.case("a domain's administrator hangs up a call", hang_up_in_the_domain)
c.case("call records are searched, paged, exported and deleted", call_records)
c.case("the call report goes out by e-mail", report_email)
c.case("the system's call records show every domain's calls", system_records)
c.case("a domain's recording plays, seeks, gets notes and is deleted", domain_recordings)
c.case("a recording imported into b.test is kept as 8000 Hz mono and plays", recording_import)
c.case("registrations come and go, read every 5 s while shown", registrations)
c.case("a failed login is in the log and the web logins; the log is cleared", logs_and_logins)
c.case("the system's log and web logins", system_logs)
c.case("a user who may view call records sees them and may not delete them", viewing_user_records)
c.case("a user and another domain's administrator are refused", refusals)
c.case("a domain administrator gets no system dashboard", domain_administrator_has_no_system_dashboard)
c.finish()
