"""The browser client's test harness, on chromium.py: one server (started
by the suite's C++ case, tests/app/client_suite.h) and one headless
Chromium per suite, driven as a person would.

A suite script makes a `Client` from its arguments and runs its cases
with `case(name, run, refusals=())`; each case's screens are checked by
`look(name)`:

  - no console error and no failed load (from Chromium's own logs) but the
    refusals the case names (patterns such as "/rest/system/domains 403");
    a Content-Security-Policy violation is a console error;
  - axe-core (client/node_modules, injected) finds no "serious" or
    "critical" violation, nor content outside every landmark ("region"),
    at 1280 px and at 390 px;
  - at 390 px nothing scrolls sideways, and no cell of a list's row, no tab
    and no form field lies outside the viewport or inside a box that
    scrolls sideways;
  - no field's label or group's legend is a column or setting name of the
    server's descriptors as written, and no field with the English label
    and help line of described columns that all have a kind is a plain
    text box;
  - a screenshot at each width in the case directory (NAME-1280.png,
    NAME-390.png; with CALVORN_FULL_SHOTS set also NAME-1280-full.png and
    NAME-390-full.png of the whole page), and a line "NAME<TAB>PAGE<TAB>ROUTE" in its looks.txt
    (the page's file name and the menu route shown, "" at the page's
    start), by which scripts/web-client-shots.sh finds every screen's;
  - in a German run (`Client(..., lang="de")` or `german()`), no shown text
    is an English entry of the client's dictionary whose German text
    differs (the dictionary as the server serves it), none says "Domain"
    (German has "Domäne" for it), and no word of the menu is broken over
    two lines; data the page shows as written (inside
    translate="no", such as the server's log lines) is not looked at.

Finding things: `button(text)`, `link(text)`, `field(label)` find by
accessible text and label, never by a component's internals; `rest(who,
method, path, body)` reads back over HTTPS with curl.  The keyboard:
`keys(...)` presses keys where the focus is (Keys.TAB, Keys.SHIFT +
Keys.TAB, Keys.ESCAPE, Keys.ENTER, the arrows) and `focus_on(...)` waits
until the focused element is the one named by its label, text, role or
accessible name, failing with the element that has it.  Every wait is
bounded (chromium.WAIT seconds); the first failed check ends the case
with "FAIL case: why", a passed one prints "ok case", and the script's
exit status is the number of failed cases.
"""
import base64
import faulthandler
import json
import os
import re
import subprocess
import sys
import time
import traceback

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

import chromium
from chromium import say
# A step's failure and its check are those of every road (road.py).
from road import Failed, expect, seen  # noqa: F401 (the suites take them from here)

WIDTHS = (1280, 390)
AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "client", "node_modules", "axe-core",
                   "axe.min.js")
SERIOUS = ("serious", "critical")
# Seconds after which a case still running prints its threads' stacks.
CASE_STALL = 120
# Findings of a lesser impact that fail a look all the same: content
# outside every landmark.
ALSO_FAILING = ("region",)


# The texts a page shows: visible text nodes, and the attributes that are
# read out or shown (labels, placeholders, titles, alternative texts).
SHOWN_TEXTS = """
const out = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const e = n.parentElement;
  if (!e || e.closest("script, style, code, [hidden], [translate=no]")) continue;
  if (!e.checkVisibility()) continue;
  const t = n.textContent.trim();
  if (t) out.push(t);
}
for (const e of document.querySelectorAll("[aria-label], [placeholder], [title], img[alt], option")) {
  if (e.closest("[translate=no]")) continue;
  for (const a of ["aria-label", "placeholder", "title", "alt"]) if (e.getAttribute(a)) out.push(e.getAttribute(a).trim());
  if (e.tagName === "OPTION") out.push(e.textContent.trim());
}
out.push(document.title.trim());
return out;
"""

# The first shown element of a tag whose text reads the text.
FIND_BY_TEXT = """
const [tag, text] = arguments;
for (const e of document.querySelectorAll(tag)) if (e.checkVisibility() && e.innerText.trim() === text) return e;
return null;
"""

# The input, select or text area of the first shown label whose own first
# line reads the text.
FIND_FIELD = """
const text = arguments[0];
for (const l of document.querySelectorAll("label")) {
  if (!l.checkVisibility() || l.innerText.trim().split("\\n")[0].trim() !== text) continue;
  return l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector("input, select, textarea");
}
return null;
"""

# The innermost elements reaching past the page's right edge (what makes
# it scroll sideways), by tag, class and width.
WIDEST = """
const edge = document.documentElement.clientWidth;
const out = [...document.body.querySelectorAll("*")].filter((e) => e.getBoundingClientRect().right > edge + 1 &&
  ![...e.children].some((c) => c.getBoundingClientRect().right > edge + 1) && !e.closest(".table-box"));
return out.slice(0, 3).map((e) => e.tagName.toLowerCase() + (e.className ? "." + e.className : "") + " " +
  Math.round(e.getBoundingClientRect().width) + "px");
"""

# What a person at a phone's width cannot reach: a cell of a list's row,
# a tab or a form field that lies outside the viewport, or inside a box
# that scrolls sideways (each with where it is), the first five.
OUT_OF_REACH = """
const edge = document.documentElement.clientWidth;
const sideways = (e) => {
  for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
    const s = getComputedStyle(p).overflowX;
    if ((s === "auto" || s === "scroll") && p.scrollWidth > p.clientWidth + 1) return p;
  }
  return null;
};
// Inside a box hidden but for screen readers (1 px, its overflow hidden).
const clipped = (e) => {
  for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
    const r = p.getBoundingClientRect();
    if (r.width <= 1 && r.height <= 1 && getComputedStyle(p).overflow === "hidden") return true;
  }
  return false;
};
const what = (e) => e.tagName.toLowerCase() + " '" + (e.getAttribute("aria-label") || e.innerText || e.name || e.id || "")
  .trim().replace(/\\s+/g, " ").slice(0, 30) + "'";
const out = [];
for (const e of document.body.querySelectorAll("tr > td, tr > th, [role=tab], input, select, textarea")) {
  if (!e.checkVisibility({ visibilityProperty: true }) || e.closest(".hidden-label")) continue;
  const r = e.getBoundingClientRect();
  if (r.width <= 1 || r.height <= 1 || clipped(e)) continue;
  const box = sideways(e);
  if (r.right > edge + 1 || r.left < -1) out.push(what(e) + " at x " + Math.round(r.left) + " to " + Math.round(r.right));
  else if (box) out.push(what(e) + " in a box that scrolls sideways (" + box.tagName.toLowerCase() + "." + box.className + ")");
}
return out.slice(0, 5);
"""

# The labels of the forms' fields (without a setting's name shown beside
# one) with the field's kind ("field-KIND", "" for a field of a list
# picker or of a screen's own) and its note, and the groups' legends.
FORM_LABELS = """
const own = (e) => { const c = e.cloneNode(true); c.querySelectorAll("code.name").forEach((n) => n.remove());
  return c.textContent.trim(); };
const fields = [...document.querySelectorAll("div.field")].map((f) => {
  const label = f.querySelector(":scope > label, :scope > .label");
  const kind = [...f.classList].find((c) => c.startsWith("field-")) || "";
  const note = f.querySelector(":scope > .note");
  return label ? [own(label), kind.slice(6), note ? note.textContent.trim() : ""] : null;
}).filter(Boolean);
return { fields, legends: [...document.querySelectorAll("legend")].map(own) };
"""

AXE_RUN = """
const done = arguments[arguments.length - 1];
axe.run(document, { resultTypes: ["violations"] }).then(
  (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
                                         nodes: v.nodes.slice(0, 3).map((n) => n.target.join(" ")) }))),
  (e) => done([{ id: "axe-error", impact: "critical", help: String(e), nodes: [] }]));
"""


# The rows (their first 40 characters) of the tables inside `arguments[0]`
# whose actions cell is not within the table's box, as the window shows it.
ACTIONS_OUT_OF_SIGHT = """
const out = [];
for (const box of document.querySelectorAll(arguments[0] + " .table-box")) {
  const edge = box.getBoundingClientRect();
  for (const row of box.querySelectorAll("tbody tr")) {
    const cell = row.querySelector(".actions-cell");
    const at = cell && cell.getBoundingClientRect();
    if (!at || at.left < edge.left - 1 || at.right > edge.right + 1) out.push(row.innerText.slice(0, 40));
  }
}
return out;
"""

# The cells that a held (sticky) cell of their row covers, in the table
# boxes at rest (not scrolled), as "ROW | CELL" (40 and 20 characters).
HELD_OVER = """
const out = [];
for (const box of document.querySelectorAll(".table-box")) {
  if (!box.checkVisibility() || box.scrollLeft > 0) continue;
  for (const row of box.querySelectorAll("tr")) {
    const cells = [...row.children];
    for (const held of cells.filter((c) => getComputedStyle(c).position === "sticky")) {
      const h = held.getBoundingClientRect();
      for (const cell of cells) {
        const r = cell.getBoundingClientRect();
        if (cell !== held && Math.min(h.right, r.right) - Math.max(h.left, r.left) > 1)
          out.push(row.innerText.replace(/\\s+/g, " ").slice(0, 40) + " | " + cell.innerText.slice(0, 20));
      }
    }
  }
}
return out.slice(0, 5);
"""

# The words of the menu's shown entries that are broken over two lines
# (a piece up to a hyphen counts as a word: a line may end after one).
BROKEN_MENU_WORDS = """
const out = [];
for (const a of document.querySelectorAll("nav.menu a, nav.menu h2")) {
  if (!a.checkVisibility()) continue;
  const walker = document.createTreeWalker(a, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    for (const m of n.textContent.matchAll(/[^\\s-]+-?/g)) {
      const range = document.createRange();
      range.setStart(n, m.index);
      range.setEnd(n, m.index + m[0].length);
      if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1) out.push(m[0]);
    }
  }
}
return out;
"""

# A placeholder of the dictionary's texts, as "{n}" or "{name}".
PLACEHOLDER = re.compile(r"\{[A-Za-z_]\w*\}")
QUOTED = re.compile(r'"[^"]*"|„[^“]*“|“[^”]*”')

# The cell texts of rows, without the cell of the row's actions (its
# buttons, which a table that scrolls draws first).
ROWS = ('return [...document.querySelectorAll(arguments[0])].map((r) => [...r.cells]'
        '.filter((td) => !td.classList.contains("actions-cell")).map((td) => td.textContent.trim()))')

# What the page tells of its state when a wait for a text fails: its
# alerts and status lines, and the states of its kept peer connections.
TELLS = """
const told = [...document.querySelectorAll("[role=alert], [role=status], [aria-live]")]
  .map((e) => e.textContent.trim()).filter((text) => text);
const pcs = (window.__pcs || []).map((pc) => pc.iceConnectionState + "/" + pc.connectionState);
return { told, pcs };
"""

# The peer connections the page makes, kept for getStats (set before any
# page script runs).
KEEP_CONNECTIONS = """
window.__pcs = [];
const Native = window.RTCPeerConnection;
window.RTCPeerConnection = function (...a) { const pc = new Native(...a); window.__pcs.push(pc); return pc; };
window.RTCPeerConnection.prototype = Native.prototype;
"""

# The browser phone's wait for a call's audio path, which it reads from the
# browser (client/src/phone/audio_path.js): Chromium on a busy machine
# takes longer than the phone's own 5 s to connect a call's peer
# connection, and the phone then says "No audio connection" of a call that
# connects later.  The suites' browsers keep a longer one.
AUDIO_WAIT_KEY = "calvorn.phone.audioWaitMs"
BUSY_MACHINE_AUDIO_WAIT_MS = 30000
# How long a suite waits for "In call": the audio wait and the panel's time.
CALL_UP_SECONDS = BUSY_MACHINE_AUDIO_WAIT_MS // 1000 + 15

# From the call of this script on, the moment (the page's wall clock, ms)
# at which a condition (the body of a function, %s) first holds is noted
# under the name given: the page looks after every change of its document.
STAMP_WHEN = """
const [name] = arguments;
const stamps = (window.__stamps = window.__stamps || {});
const holds = () => { %s };
const look = () => {
  if (!stamps[name] && holds()) {
    stamps[name] = Date.now();
    watch.disconnect();
  }
};
const watch = new MutationObserver(look);
watch.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
look();
"""


def server_ms(stamp):
    """A time stamp of the server's ("seconds.milliseconds" of the wall
    clock, as its rows and lists of calls give them) in milliseconds, to
    compare with the page's stamps; None for an empty one."""
    return float(stamp) * 1000 if stamp else None


# The audio RTP packets in and out of the last peer connection, and the
# level (0 to 1) of what came in, as getStats reports them.
AUDIO_STATS = """
const done = arguments[arguments.length - 1];
const pc = window.__pcs[window.__pcs.length - 1];
if (!pc) { done([0, 0, 0]); return; }
pc.getStats().then((report) => {
  let inbound = 0, outbound = 0, level = 0;
  report.forEach((s) => {
    if (s.type === "inbound-rtp" && s.kind === "audio") {
      inbound += s.packetsReceived;
      level = Math.max(level, s.audioLevel || 0);
    }
    if (s.type === "outbound-rtp" && s.kind === "audio") outbound += s.packetsSent;
  });
  done([inbound, outbound, level]);
});
"""

# The focused element as a person finds it: its tag, role, the first line
# of its label, its own text, its accessible name (aria-label, else the
# label or text), whether it is marked wrong and, for a tab, whether it is
# selected; null while the page itself has the focus.
FOCUSED = """
const e = document.activeElement;
if (!e || e === document.body || e === document.documentElement) return null;
const label = e.labels && e.labels[0] ? e.labels[0].innerText.trim().split("\\n")[0].trim() : "";
const text = (e.innerText || "").trim();
return { tag: e.tagName.toLowerCase(), role: e.getAttribute("role") || "", label, text,
         name: e.getAttribute("aria-label") || label || text, invalid: e.getAttribute("aria-invalid") === "true",
         selected: e.getAttribute("aria-selected") || "", inDialog: !!e.closest("dialog[open]") };
"""


# The dominant frequency (Hz) and its level (dB) of what the audio element
# `selector` plays, over 0.3 s; with a list of tones (Hz) as the second
# argument, also the level of each (its loudest bin within 10 Hz).
HEARD = """
const done = arguments[arguments.length - 1];
const [selector, tones] = arguments.length > 2 ? arguments : [arguments[0], []];
const element = document.querySelector(selector);
if (!element || !element.srcObject) { done(null); return; }
const context = window.__context || (window.__context = new AudioContext());
const source = context.createMediaStreamSource(element.srcObject);
const analyser = context.createAnalyser();
analyser.fftSize = 8192;
source.connect(analyser);
setTimeout(() => {
  const d = new Float32Array(analyser.frequencyBinCount);
  analyser.getFloatFrequencyData(d);
  let best = 0;
  for (let i = 1; i < d.length; i++) if (d[i] > d[best]) best = i;
  source.disconnect();
  const step = context.sampleRate / analyser.fftSize;
  const near = (hz) => Math.max(...d.filter((_, i) => Math.abs(i * step - hz) <= 10));
  done([best * step, d[best], tones.map(near)]);
}, 300);
"""


def shot_stem(name):
    return re.sub(r"[^A-Za-z0-9_.-]", "_", name)


class Client:
    """One browser on the server at `base` (https://localhost:PORT), whose
    certificate key hash is `spki`; screenshots and the profile in
    `directory` (an empty `spki`: the browser's certificate store alone
    decides); the host names resolve to `address`."""

    def __init__(self, base, spki, directory, hosts=("localhost",), lang=None, arguments=(), address="127.0.0.1",
                 audio_wait_ms=BUSY_MACHINE_AUDIO_WAIT_MS):
        self.base = base
        self.directory = directory
        self.described = None
        self.spki = spki
        self.lang = lang
        self.failed = 0
        self.case_name = ""
        self.refusals = ()
        self.network_entries = []
        # Who signed in last (None while a sign-in is under way).
        self.signed_in_as = None
        # Headless Chromium gives pages the languages of --accept-lang
        # only; --lang alone names the browser's own.
        extra = (["--lang=" + lang, "--accept-lang=" + lang] if lang else []) + list(arguments)
        self.driver = chromium.start(directory, (spki,) if spki else (), hosts, extra_arguments=extra, logs=True,
                                     address=address)
        # The browser's own start page (the search provider's, on the net)
        # may still be loading, and its failure would be logged in the
        # first case; a blank page ends it first.
        self.driver.get("about:blank")
        self.audio_wait_script = None
        self.audio_wait(audio_wait_ms)
        with open(AXE, encoding="utf-8") as f:
            self.axe_source = f.read()
        self.port = int(base.rsplit(":", 1)[1])
        self.jars = os.path.join(directory, "jars")
        os.makedirs(self.jars, exist_ok=True)

    def close(self):
        self.driver.quit()

    # Running cases.
    def case(self, name, run, refusals=()):
        """Runs one case; a failure is reported and the next case goes on.
        `refusals` are the failed loads the case expects (regular
        expressions matched against "URL STATUS")."""
        self.case_name = name
        self.refusals = tuple(refusals)
        self.logs()  # what earlier cases left
        self.requests = []
        started = time.monotonic()
        # A case that has not ended after CASE_STALL seconds prints where
        # each thread is (again every CASE_STALL seconds): a suite that runs
        # out of time shows what it waited on.
        faulthandler.dump_traceback_later(CASE_STALL, repeat=True)
        try:
            run()
            self.check_logs()
            say("ok", name, "%.1fs" % (time.monotonic() - started))
        except Exception as error:  # noqa: BLE001 - every failure of a case is reported
            self.failed += 1
            why = str(error) if isinstance(error, Failed) else traceback.format_exc()
            say("FAIL", name + ":", why)
            self.screenshot(name + "-failed")
        finally:
            faulthandler.cancel_dump_traceback_later()

    def finish(self):
        self.close()
        sys.exit(self.failed)

    # The browser's logs: console errors and failed loads (kept until the
    # case's check), the requests the page sent (for `sent`) and its
    # WebSocket frames (for `frames_sent`).  Chromium hands each log entry
    # out once, so the network log is kept here until `logs` has read it.
    def network(self):
        for entry in self.driver.get_log("performance"):
            self.network_entries.append(json.loads(entry["message"])["message"])
        return self.network_entries

    def frames_sent(self):
        """The payloads of the WebSocket frames the page sent (this case)."""
        return [m["params"]["response"]["payloadData"] for m in self.network()
                if m.get("method") == "Network.webSocketFrameSent"]

    def logs(self):
        entries = getattr(self, "pending", [])
        self.pending = []
        for entry in self.driver.get_log("browser"):
            if entry.get("level") == "SEVERE":
                entries.append(("console", entry.get("message", "")))
        urls = self.urls = getattr(self, "urls", {})
        self.requests = getattr(self, "requests", [])
        for message in self.network():
            method, params = message.get("method"), message.get("params", {})
            if method == "Network.requestWillBeSent":
                request = params.get("request", {})
                urls[params.get("requestId")] = request.get("url")
                self.requests.append((request.get("method"), request.get("url")))
            elif method == "Network.responseReceived":
                response = params.get("response", {})
                if response.get("status", 200) >= 400:
                    entries.append(("load", "%s %d" % (response.get("url"), response.get("status"))))
            elif method == "Network.loadingFailed" and not params.get("canceled") and params.get("requestId") in urls:
                # Only the page's own loads: the browser starts some of its
                # own (never announced to the page), which fail on a machine
                # without names.
                entries.append(("load", "%s failed %s" % (urls[params["requestId"]], params.get("errorText"))))
        self.network_entries = []
        return entries

    def sent(self, method, pattern):
        """The URLs of the requests of `method` matching `pattern` that the
        page sent since the last call."""
        self.pending = self.logs()
        found = [url for m, url in self.requests if m == method and re.search(pattern, url)]
        self.requests = []
        return found

    def check_logs(self):
        bad = []
        for kind, text in self.logs():
            if any(re.search(pattern, text) for pattern in self.refusals):
                continue
            # Chromium names every failed load in the console too; those
            # that the case expects are allowed there as well.
            if kind == "console" and re.search(r"Failed to load resource: the server responded with a status of", text) \
                    and self.refusals:
                continue
            bad.append("%s: %s" % (kind, text))
        expect(not bad, "the browser logged:\n  " + "\n  ".join(bad))

    # The calls' media, from the page's peer connections.
    def keep_connections(self):
        """Keeps the peer connections of every page opened from now on."""
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": KEEP_CONNECTIONS})

    def audio_stats(self):
        """[packets in, packets out, level in] of the last call's audio."""
        return self.driver.execute_async_script(AUDIO_STATS)

    def audio_wait(self, ms):
        """The browser phone waits `ms` for a call's audio path from its next
        answer on (None: its own 5 s): kept in the browser for every page
        opened from now on, and for the page shown now."""
        if self.audio_wait_script:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": self.audio_wait_script})
            self.audio_wait_script = None
        keep = ('localStorage.setItem("%s", "%d")' % (AUDIO_WAIT_KEY, ms) if ms
                else 'localStorage.removeItem("%s")' % AUDIO_WAIT_KEY)
        source = "try { %s; } catch (e) { /* a page without storage */ }" % keep
        if ms:
            self.audio_wait_script = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                                 {"source": source})["identifier"]
        self.driver.execute_script(source)

    # Moments the page saw.
    def stamp_when(self, name, condition):
        """From now on the page notes, on its own clock, when the JavaScript
        `condition` (a function body returning true or false) first holds;
        stamped(name) reads it.  A duration from an event of the server's
        is measured to that moment, not to when the case came to look."""
        self.driver.execute_script(STAMP_WHEN % condition, name)

    def stamp_when_shown(self, name, text):
        """stamp_when the page shows the text."""
        self.stamp_when(name, "return document.body.innerText.includes(%s);" % json.dumps(text))

    def stamp_when_a_row(self, name, cells, within=""):
        """stamp_when a row of the lists shown (inside `within`) reads the
        texts of `cells` ({column: text}), as rows() reads them."""
        rows = "[...document.querySelectorAll(%s)].map((r) => [...r.cells].map((td) => td.textContent.trim()))" % (
            json.dumps((within + " section.list tbody tr").strip()))
        match = " && ".join("r[%d] === %s" % (column, json.dumps(text)) for column, text in sorted(cells.items()))
        self.stamp_when(name, "return %s.some((r) => %s);" % (rows, match))

    def call_stamps(self, who, domain, *numbers):
        """The server's stamps (ms) of the start and the answer of the
        domain's latest current call that names each of the numbers in its
        From or To, as `who`, an administrator of the domain, lists its
        calls (a call an earlier failure left up is not the one measured);
        (None, None) while there is none."""
        stamps = [(server_ms(call.get("start")), server_ms(call.get("connect")))
                  for call in self.rest(who, "GET", "/rest/domain/%s/calls" % domain) or []
                  if all(number in call.get("from", "") + " " + call.get("to", "") for number in numbers)]
        return max(stamps, key=lambda s: s[0] or 0, default=(None, None))

    def stamped(self, name):
        """The page's moment (ms) noted by stamp_when, None before it."""
        return self.driver.execute_script("return (window.__stamps || {})[arguments[0]] || null", name)

    # Looking at a screen.
    def look(self, name, german=None):
        """The checks of the screen now shown, at both widths; the window
        is wide again afterwards, also when a check failed."""
        try:
            self.record_look(name)
            for width in WIDTHS:
                self.driver.set_window_size(width, 900)
                time.sleep(0.1)
                if width == 390:
                    overflow = self.driver.execute_script(
                        "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
                    expect(overflow <= 0, "%s scrolls sideways by %d px at 390 px: %s"
                           % (name, overflow, self.driver.execute_script(WIDEST)))
                    hidden = self.driver.execute_script(OUT_OF_REACH)
                    expect(not hidden, "%s at 390 px: out of reach: %s" % (name, hidden))
                self.screenshot("%s-%d" % (name, width))
                self.axe(name, width)
                covered = self.driver.execute_script(HELD_OVER)
                expect(not covered, "%s at %d px: a held column covers cells: %s" % (name, width, covered))
            self.form_labels(name)
            self.filled(name)
            if german if german is not None else self.lang == "de":
                self.german(name)
        finally:
            self.driver.set_window_size(1280, 900)

    def axe(self, name, width):
        if not self.driver.execute_script("return typeof axe !== 'undefined'"):
            self.driver.execute_script(self.axe_source)
        violations = self.driver.execute_async_script(AXE_RUN)
        serious = [v for v in violations if v["impact"] in SERIOUS or v["id"] in ALSO_FAILING]
        expect(not serious, "axe-core at %d px on %s: %s" % (width, name, json.dumps(serious, indent=1)))

    def form_labels(self, name):
        if self.described is None:
            descriptors = self.rest_anonymous("/js/client/descriptors.json")
            lists = [("settings", descriptors["settings"])] + list(descriptors["tables"].items())
            english = self.rest_anonymous("/rest/system/translation/en/client_fields")
            kinds = {}
            for table, rows in lists:
                for row in rows:
                    item = "client_fields#fields.%s.%s" % (table, row["name"])
                    if item in english:
                        kinds.setdefault((english[item], english.get(item + "_help", "")), set()).add(row["kind"])
            self.described = ({row["name"] for _, rows in lists for row in rows},
                              {shown for shown, kind in kinds.items() if "text" not in kind})
        names, typed = self.described
        shown = self.driver.execute_script(FORM_LABELS)
        raw = sorted({label for label, _, _ in shown["fields"] if label in names} | set(shown["legends"]) & names)
        expect(not raw, "%s shows column names as labels: %s" % (name, raw))
        # A described field shows its help line as its note (and maybe its
        # range after it).
        untyped = sorted({label for label, kind, note in shown["fields"] if kind == "text"
                          and any(label == typed_label and note.startswith(help_line) for typed_label, help_line in typed)})
        expect(not untyped, "%s shows a plain text box for fields with a kind: %s" % (name, untyped))

    def screenshot(self, name):
        if os.environ.get("CALVORN_FULL_SHOTS"):
            # The whole page, not only the window (up to 6000 px down): a
            # long form read at once.
            size = self.driver.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.scrollHeight]")
            shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"captureBeyondViewport": True, "clip": {
                "x": 0, "y": 0, "width": size[0], "height": min(size[1], 6000), "scale": 1}})
            with open(os.path.join(self.directory, shot_stem(name) + "-full.png"), "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        self.driver.save_screenshot(os.path.join(self.directory, shot_stem(name) + ".png"))

    def record_look(self, name):
        page, hash_part = self.driver.execute_script("return [location.pathname, location.hash]")
        route = hash_part.lstrip("#").split("?", 1)[0].strip("/").split("/", 1)[0]
        with open(os.path.join(self.directory, "looks.txt"), "a") as looks:
            looks.write("%s\t%s\t%s\n" % (shot_stem(name), page.rsplit("/", 1)[-1], route))

    def filled(self, name):
        """No shown text holds a placeholder of the dictionary's texts
        ("{n}") that was left unfilled; braces in quotes are a syntax the
        text names ('"{rfc}"')."""
        unfilled = sorted({t for t in self.driver.execute_script(SHOWN_TEXTS) if PLACEHOLDER.search(QUOTED.sub("", t))})
        expect(not unfilled, "%s shows texts with unfilled placeholders: %s" % (name, unfilled))

    def german(self, name):
        """No shown text is an English entry whose German text differs, and
        no word of the menu is broken over two lines."""
        english = self.rest_anonymous("/rest/system/translation/en/client,client_fields")
        german = self.rest_anonymous("/rest/system/translation/de/client,client_fields")
        plain, patterns = set(), []
        for item, text in english.items():
            if german.get(item, text) == text:
                continue
            if "{" in text:
                parts = re.split(r"\{\w+\}", text)
                patterns.append(re.compile("^" + "(.+?)".join(re.escape(p) for p in parts) + "$"))
            else:
                plain.add(text)
        shown = self.driver.execute_script(SHOWN_TEXTS)
        english_shown = sorted({s for s in shown if s in plain or any(p.match(s) for p in patterns)})
        expect(not english_shown, "%s shows English in a German run: %s" % (name, english_shown))
        # One German word for a domain: "Domäne".
        domain_words = sorted({s for s in shown if re.search(r"\bDomain", s)})
        expect(not domain_words, "%s says Domain for Domäne: %s" % (name, domain_words))
        broken = self.driver.execute_script(BROKEN_MENU_WORDS)
        expect(not broken, "%s breaks words of the menu over two lines: %s" % (name, broken))

    # Finding and doing.
    def wait(self, script, why, seconds=chromium.WAIT):
        result = chromium.until(self.driver, script, seconds)
        expect(result, why)
        return result

    def wait_for(self, find, why, seconds=chromium.WAIT):
        """Waits (`seconds` at most) until `find` gives something true; the
        failure says `why`, or what `why` gives at the deadline when it is
        a function (what the wait saw)."""
        end = time.monotonic() + seconds
        while True:
            try:
                found = find()
                if found:
                    return found
            except Exception:  # noqa: BLE001 - not there yet
                pass
            if time.monotonic() > end:
                raise Failed(seen(why))
            time.sleep(0.1)

    # Each finder is one script in the page (a page of many buttons or
    # fields would otherwise cost a round trip per element).
    def button(self, text):
        return self.wait_for(lambda: self.driver.execute_script(FIND_BY_TEXT, "button", text), "no button " + repr(text))

    def press(self, text):
        """Clicks the button `text` once it may be pressed, as a person waits
        while it is greyed out (a list still loading disables its search)."""
        def enabled():
            found = self.driver.execute_script(FIND_BY_TEXT, "button", text)
            return found if found and found.is_enabled() else None
        self.wait_for(enabled, "the button %r stays disabled" % text).click()

    def link(self, text):
        return self.wait_for(lambda: self.driver.execute_script(FIND_BY_TEXT, "a", text), "no link " + repr(text))

    def field(self, label):
        """The input, select or text area whose label reads `label`."""
        return self.wait_for(lambda: self.driver.execute_script(FIND_FIELD, label), "no field labelled " + repr(label))

    def type(self, label, text):
        element = self.field(label)
        element.send_keys(Keys.CONTROL, "a")
        element.send_keys(Keys.DELETE)
        element.send_keys(text)
        return element

    # The keyboard.
    def keys(self, *keys):
        """Presses the keys, one after another, where the focus is (a
        chord such as Keys.SHIFT + Keys.TAB is one key)."""
        modifiers = (Keys.SHIFT, Keys.CONTROL, Keys.ALT)
        for key in keys:
            held = []
            while key[:1] in modifiers:
                held.append(key[0])
                key = key[1:]
            chain = ActionChains(self.driver)
            # A chord holds its modifier down over the key (ActionChains
            # would press and release each character of the string alone).
            for m in held:
                chain.key_down(m)
            chain.send_keys(key)
            for m in reversed(held):
                chain.key_up(m)
            chain.perform()

    def focused(self):
        return self.driver.execute_script(FOCUSED)

    def focus(self, element):
        """Puts the focus on the element (where a person's Tab would have
        brought it), scrolled into view; the element."""
        self.driver.execute_script('arguments[0].scrollIntoView({ block: "center" }); arguments[0].focus()', element)
        return element

    def focus_in_row(self, why, within="main"):
        """Waits until the focus is on a control of a list's row in
        `within` (never the page's body); the row's text."""
        script = ("const e = document.activeElement; const row = e && e.closest('tbody tr');"
                  "return row && row.closest(arguments[0]) ? row.innerText : null")
        return self.wait_for(lambda: self.driver.execute_script(script, within),
                             lambda: "%s: the focus is not in a row of the list but on %s" % (why, self.focused()))

    def focus_on(self, why="", **want):
        """Waits until the focused element has each of `want` (tag, role,
        label, text, name, invalid, selected, inDialog); the element."""
        found = [None]

        def matches():
            found[0] = self.focused()
            return found[0] is not None and all(found[0].get(k) == v for k, v in want.items())
        try:
            self.wait_for(matches, "")
        except Failed:
            raise Failed("the focus is not on %s%s: it is on %r" % (want, " (" + why + ")" if why else "", found[0]))
        return found[0]

    def problem_on(self, label, text, why=""):
        """The field labelled `label` has the focus and says `text` (or a
        text that begins so) beside it: a check's or the server's refusal."""
        self.focus_on(label=label, invalid=True, why=why)
        said = lambda: self.driver.execute_script(  # noqa: E731
            'return document.activeElement.closest(".field")?.querySelector(".problem")?.textContent ?? ""')
        self.wait_for(lambda: said().startswith(text), lambda: "the field %r says %r, not %r" % (label, said(), text))

    def confirm(self, text):
        """Clicks the button `text` of the open dialog."""
        self.wait_for(lambda: self.driver.execute_script(
            'return [...document.querySelectorAll("dialog[open] button")].find((b) => b.innerText.trim() === arguments[0])',
            text), "no dialog button " + repr(text)).click()

    def rows(self, within=""):
        """The cell texts of every row of the lists shown (of those inside
        `within`, a selector), the row's actions left out."""
        return self.driver.execute_script(ROWS, (within + " section.list tbody tr").strip())

    def row(self, first):
        """The cell texts of the list row whose first cell reads `first`;
        None while there is none."""
        return next((r for r in self.rows() if r and r[0] == first), None)

    def asks_first(self, button, confirm, method, pattern, asks="", cancelled="", done=""):
        """`button` acts on the server only once its dialog is confirmed:
        cancelled, the dialog (saying `asks`) sends nothing as `method` to a
        URL matching `pattern` (the page then says `cancelled`); confirmed
        with `confirm`, the page says `done`.  The URLs sent since."""
        self.sent(method, pattern)
        self.button(button).click()
        if asks:
            self.shows(asks)
        self.confirm("Cancel")
        if cancelled:
            self.shows(cancelled)
        expect(not self.sent(method, pattern), "a cancelled %r sent its request" % button)
        self.button(button).click()
        self.confirm(confirm)
        if done:
            self.shows(done)
        return self.sent(method, pattern)

    def hears(self, hz, seconds=3.0, selector="section.call.talking audio.remote"):
        """Waits (`seconds` at most) until the call's audio in the page
        plays `hz` (within 10 Hz, above -70 dB); what it heard."""
        end = time.monotonic() + seconds
        heard = None
        while time.monotonic() < end:
            heard = self.driver.execute_async_script(HEARD, selector)
            if heard and abs(heard[0] - hz) <= 10 and heard[1] > -70:
                return heard
        raise Failed("the browser did not hear %d Hz within %.0f s: %r" % (hz, seconds, heard))

    def hears_all(self, tones, seconds=3.0, selector="section.call.talking audio.remote"):
        """Waits (`seconds` at most) until the call's audio in the page
        plays each of `tones` (a mix) above -70 dB and at most 20 dB below
        its loudest frequency; what it heard."""
        end = time.monotonic() + seconds
        heard = None
        while time.monotonic() < end:
            heard = self.driver.execute_async_script(HEARD, selector, list(tones))
            if heard and all(level > max(-70, heard[1] - 20) for level in heard[2]):
                return heard
        raise Failed("the browser did not hear all of %r within %.0f s: %r" % (tuple(tones), seconds, heard))

    def choose(self, label, text):
        """Picks the option that reads `text` in the drop-down `label`, again
        while the screen draws the field anew (its options may come after
        it)."""
        self.wait_for(lambda: Select(self.driver.execute_script(FIND_FIELD, label)).select_by_visible_text(text) or True,
                      "cannot choose %r in %r" % (text, label))

    def type_offered(self, label, text):
        """Types `text` into the combobox `label` and waits until its list
        offers the entry of that value, as a person sees it before taking
        it (the domain's accounts come after the screen)."""
        box = self.type(label, text)
        self.wait_for(lambda: self.driver.execute_script(
            'const list = document.getElementById(arguments[0].getAttribute("aria-controls"));'
            ' return !!list && [...list.querySelectorAll(".value")].some((v) => v.textContent === arguments[1])',
            box, text), lambda: "%r is not offered in %r" % (text, label))
        return box

    def pick(self, label, typed, want):
        """Types `typed` into the combobox `label`, moves down its list to
        the entry whose value is `want` with the arrows and takes it with
        Enter; the focus stays in the box and the list closes."""
        box = self.type(label, typed)
        self.wait_for(lambda: box.get_attribute("aria-expanded") == "true", "the list of %r does not open" % label)
        for _ in range(20):
            self.keys(Keys.ARROW_DOWN)
            marked = self.driver.execute_script(
                'const id = arguments[0].getAttribute("aria-activedescendant"); '
                'return id ? document.getElementById(id).querySelector(".value").textContent : ""', box)
            if marked == want:
                break
        else:
            raise Failed("%r is not offered in %r" % (want, label))
        self.keys(Keys.ENTER)
        self.focus_on(label=label)
        expect(box.get_attribute("aria-expanded") == "false", "the list of %r stays open" % label)
        return box

    def language(self, code):
        """Switches the frame's language to `code` ("en", "de") as a person
        picks it, and waits until the frame reads in it."""
        choice = self.wait_for(lambda: self.driver.find_element(By.CSS_SELECTOR, "label.language select"), "no language choice")
        # The arrow keys on the focused choice, as many as its options lie
        # apart: each picks the next one at once.
        at, wanted = self.driver.execute_script(
            'const s = arguments[0]; s.focus(); return [s.selectedIndex, [...s.options].findIndex((o) => o.value === arguments[1])]',
            choice, code)
        expect(wanted >= 0, "the language %s is not offered" % code)
        self.keys(*([Keys.ARROW_DOWN if wanted > at else Keys.ARROW_UP] * abs(wanted - at)))
        self.wait('return document.documentElement.lang === "%s"' % code, "the page is not in %s" % code)

    def tab(self, label):
        """Clicks the tab `label`."""
        self.wait_for(lambda: self.driver.execute_script(
            'return [...document.querySelectorAll("[role=tab]")].find((b) => b.innerText.trim() === arguments[0])', label),
            "no tab " + repr(label)).click()

    def labelled_button(self, label):
        """The shown button whose accessible name (aria-label) is `label`,
        scrolled into view."""
        found = self.wait_for(lambda: self.driver.execute_script(
            'return [...document.querySelectorAll("button")].find((b) => b.checkVisibility() && b.getAttribute("aria-label") === arguments[0])',
            label), "no button labelled " + repr(label))
        self.driver.execute_script('arguments[0].scrollIntoView({ block: "center" })', found)
        return found

    def qr_text(self, element):
        """The text of the QR code that the element shows (its screenshot
        read by zbarimg)."""
        png = os.path.join(self.directory, "code.png")
        element.screenshot(png)
        return subprocess.run(["zbarimg", "--raw", "-q", png], capture_output=True, text=True, timeout=20).stdout.strip()

    def actions_out_of_sight(self, within="main"):
        """The rows of the tables inside `within` whose actions the window
        does not show (none while each row's actions are in sight)."""
        return self.driver.execute_script(ACTIONS_OUT_OF_SIGHT, within)

    def close_notes(self):
        """Closes the notes (toasts) shown, all in one step: one may go by
        itself between finding and clicking it."""
        self.driver.execute_script('document.querySelectorAll(".toast .close").forEach((b) => b.click())')

    def text(self):
        return self.driver.find_element(By.TAG_NAME, "body").text

    def menu(self):
        """The texts of the menu's links, once the menu has read everything its
        entries' rules need (hidden links of a narrow page included)."""
        self.wait('return !!document.querySelector("nav.menu") && !document.querySelector("nav.menu[aria-busy]")',
                  "the menu stays busy")
        return self.driver.execute_script(
            'return [...document.querySelectorAll("nav.menu a")].map((a) => a.textContent.trim())')

    def shows(self, text, seconds=chromium.WAIT):
        self.wait_for(lambda: text in self.text(),
                      lambda: "the page does not show %r; it tells %r" % (text, self.driver.execute_script(TELLS)),
                      seconds)

    def open(self, page):
        self.driver.get(self.base + "/" + page)

    def without_session(self):
        """Leaves the page, then forgets every cookie: a page left open would
        see its session end and go to the sign-in meanwhile."""
        self.driver.get("about:blank")
        self.driver.execute_cdp_cmd("Network.clearBrowserCookies", {})

    def sign_in(self, name, password, lands=None):
        """Signs in on welcome.htm from a browser without cookies; waits for
        the shell page `lands` (by default any page but welcome.htm)."""
        self.signed_in_as = None
        self.without_session()
        self.open("welcome.htm")
        self.wait_for(lambda: self.driver.find_element(By.ID, "name"), "no sign-in form")
        self.driver.find_element(By.ID, "name").send_keys(name)
        self.driver.find_element(By.ID, "password").send_keys(password)
        self.driver.find_element(By.ID, "signin").click()
        if lands:
            self.wait('return location.pathname.endsWith("/%s") && !!document.querySelector("main [data-screen]")'
                      % lands, "%s did not land on %s" % (name, lands))
        self.signed_in_as = name

    def sign_in_both(self, who, name, password, lands):
        """Signs in the browser as `name` (landing on the shell page `lands`)
        and the read-back jar of `who` as the same account."""
        self.sign_in(name, password, lands)
        return self.log_in(who, name, password)

    def screen(self, link, shows, look=None):
        """Follows the link `link` (a menu entry, a row's name) and waits
        until the screen shows `shows`; with `look`, looks at it under that
        name."""
        self.link(link).click()
        self.shows(shows)
        if look:
            self.look(look)

    def stay_signed_in(self, name, password, lands):
        """Signed in as `name`: again only when another one signed in since."""
        if self.signed_in_as != name:
            self.sign_in(name, password, lands)

    def super_admin(self):
        """Signed in as the super administrator, on the system's home page."""
        self.stay_signed_in(self.admin_name, self.admin_password, "reg_index.htm")

    # The network, failing as a person's does: the browser goes offline
    # (Chromium's own emulation, by which new connections fail) and its
    # open connections to the server are reset (ss -K, as a dropped line
    # does; the emulation leaves an open WebSocket alone); then it comes
    # back.
    def network_down(self):
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                    {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        subprocess.run(["ss", "-K", "dst", "127.0.0.1", "dport", "=", ":%d" % self.port], capture_output=True, timeout=10,
                       check=True)

    def network_up(self):
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                    {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    # Downloads: the files the browser saves, in the case directory's
    # "downloads".
    def downloads(self):
        folder = os.path.join(self.directory, "downloads")
        if not getattr(self, "downloading", False):
            os.makedirs(folder, exist_ok=True)
            self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
            self.downloading = True
        return folder

    def downloaded(self, pattern, before=()):
        """The path of a finished download whose name matches `pattern`
        and is not among `before`.  Chromium reserves the name with an empty
        file first and renames its ".crdownload" onto it at the end, so a
        download is finished once it has bytes and no ".crdownload" is left."""
        folder = self.downloads()

        def finished():
            names = sorted(os.listdir(folder))
            if any(n.endswith(".crdownload") for n in names):
                return None
            return next(os.path.join(folder, n) for n in names if re.fullmatch(pattern, n) and n not in before and
                        os.path.getsize(os.path.join(folder, n)) > 0)
        return self.wait_for(finished, "no download " + pattern)

    # The server, read back with curl.
    def curl(self, who, method, path, body=None, base=None):
        """STATUS and body of a request over verified HTTPS with the cookie
        jar of `who` (None: without cookies)."""
        ca = os.path.join(self.server_dir, "root_ca.pem")
        command = ["curl", "-s", "--max-time", "20", "--cacert", ca, "--resolve", "localhost:%d:127.0.0.1" % self.port,
                   "-X", method, "-w", "\n%{http_code}"]
        if who:
            jar = os.path.join(self.jars, who)
            command += ["-b", jar, "-c", jar]
        if body is not None:
            command += ["-H", "Content-Type: application/json", "--data-binary",
                        body if isinstance(body, str) else json.dumps(body)]
        out = subprocess.run(command + [(base or self.base) + path], capture_output=True, text=True, timeout=30).stdout
        text, _, status = out.rpartition("\n")
        return int(status or 0), text

    def fetched(self, who, path):
        """The bytes the server answers a GET of the path with the session
        of `who` (b"" when it answers anything but 200)."""
        out = subprocess.run(["curl", "-s", "-f", "--max-time", "20", "--cacert", os.path.join(self.server_dir, "root_ca.pem"),
                              "--resolve", "localhost:%d:127.0.0.1" % self.port, "-b", os.path.join(self.jars, who),
                              self.base + path], capture_output=True, timeout=30)
        return out.stdout if out.returncode == 0 else b""

    def rest(self, who, method, path, body=None):
        status, text = self.curl(who, method, path, body)
        expect(status == 200, "%s %s answered %d %s" % (method, path, status, text[:200]))
        return json.loads(text) if text else None

    def refuses(self, who, method, path, body, word, name):
        """The server answers the request with 400 {"error": word, "name":
        name}: it refuses the member's value, and names it."""
        status, text = self.curl(who, method, path, body)
        try:
            answer = json.loads(text)
        except ValueError:
            answer = text
        expect((status, answer) == (400, {"error": word, "name": name}),
               "%s %s %s answered %d %s, not the refusal %s of %s" % (method, path, body, status, text[:200], word, name))

    def rest_anonymous(self, path):
        return self.rest(None, "GET", path)

    # The server program.
    def server_pid(self):
        with open(os.path.join(self.server_dir, "server.pid")) as f:
            return int(f.read())

    def restart_server(self):
        """Has the suite's C++ case stop and start the server again (its
        sessions are gone then); waits until it listens."""
        done = os.path.join(self.server_dir, "restarted")
        if os.path.exists(done):
            os.remove(done)
        say("restart the server")
        self.wait_for(lambda: os.path.exists(done), "the server did not come back", seconds=120)

    def log_in(self, who, name, password):
        import hashlib
        proof = hashlib.md5(password.encode()).hexdigest()
        return self.rest(who, "POST", "/rest/system/session", {"name": "auth", "value": name + " " + proof})


def client_from_arguments(lang=None, arguments=()):
    """The Client of a suite script run as: SCRIPT BASE SPKI CASE_DIR
    SERVER_DIR [HOST...]; `arguments` go to Chromium's command line."""
    base, spki, directory, server_dir = sys.argv[1:5]
    hosts = tuple(sys.argv[5:]) or ("localhost",)
    client = Client(base, spki, directory, hosts, lang, arguments)
    client.server_dir = server_dir
    with open(os.path.join(server_dir, "admin_password.txt")) as f:
        client.admin_name, _, client.admin_password = f.read().strip().partition(":")
    return client
