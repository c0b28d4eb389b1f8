#!/usr/bin/env python3
"""The browser client's budgets in headless Chromium (Selenium): the first
screen after the sign-in for each role, from an empty cache and from a
warm one, opening the list of 1 000 extensions, and searching and
sorting it.

calvorn is set up by scripts/first-steps.sh (the README's first steps) in
a new working directory: the domain "pbx.test" with 1 000 extensions made
over REST (POST /rest/domain/pbx.test/addacc), and the domain
administrator "boss" (POST /rest/domain/pbx.test/config).  For the system
administrator, boss@pbx.test and the user 1000@pbx.test, each run starts
without cookies, --runs of them from an empty cache ("cold") and as many
with the cache the previous run left ("warm"): welcome.htm is loaded, the
name and password typed, and the time taken from the click on "Sign in"
until the home screen (main [data-screen]) is in the page's document and
drawn (the next animation frame), both read from the page's clock (epoch
milliseconds).  The bytes are those Chromium received
(Network.loadingFinished of the performance log: headers and bodies as
they came over the wire, nothing estimated; a file served from the cache
counts what its revalidation received), from the click on and for the
whole visit (welcome.htm included).  Budgets: at most 1 s and 300 KB.

The list: the domain administrator's list of extensions (route
"accounts" of dom_index.htm, 1 000 rows).  "Open the list" clicks its
entry in the menu on the home screen and takes the time until the list's
rows are in the document, its count shows the 1 000 and the rows are
drawn (the next animation frame), --list-runs times, each from the home
screen with the cache warm.  Then each step
sets the search field's text (an input event, as a key press sends) or
clicks a column's sort button, and takes the page's time until the list's
changed rows are in the document with its layout done (the first mutation
of the list, then a forced layout).  Budget of every list figure, the
opening too: at most 200 ms.

Each first-screen figure is the median of --runs (10), each list figure
the median of --list-runs (20), with min and max.  calvorn runs
with all its threads (the lock mode of service) on --server-core (12),
Chromium and its driver on --browser-cores (13-14).

    python3 bench/web_client.py [--build DIR] [--runs N] [--list-runs N]
        [--server-core N] [--browser-cores A-B] [--keep]

Not run by the tests: it needs the release build (target calvorn),
chromium and chromedriver, and idle cores; the load average is printed
before and after.
"""
import argparse
import http.client
import json
import os
import socket
import ssl
import statistics
import sys
import tempfile
import time

from rest_get import start_calvorn
from server_process import add_run_arguments, free_port, leave_work, print_run_head, require_tools, stop_servers

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "app"))
import chromium  # noqa: E402 - the tests' browser, started the same way

FIRST = 1000
EXTENSIONS = 1000
DOMAIN_ADMIN = ("boss@pbx.test", "Boss-Pass-19x-Bench")
TIME_BUDGET_MS = 1000
BYTES_BUDGET = 300 * 1000
# Every figure of the list, its opening among them: what a person takes
# as at once.
LIST_BUDGET_MS = 200

# Put in every new document: the page's time when the home screen is first
# in a shell page's document, and when it is drawn.
HOME_MARK = """
(() => {
  if (location.pathname.endsWith("/welcome.htm")) return;
  const seen = () => {
    if (!document.querySelector("main [data-screen]")) return false;
    window.homeInDocument = performance.timeOrigin + performance.now();
    requestAnimationFrame(() => { window.homeDrawn = performance.timeOrigin + performance.now(); });
    return true;
  };
  new MutationObserver((_, o) => { if (seen()) o.disconnect(); }).observe(document, { childList: true, subtree: true });
})();
"""

CLICK = """
const at = performance.timeOrigin + performance.now();
document.getElementById("signin").click();
return at;
"""

# One step on the list: the search text set, or a column's sort button
# clicked; the milliseconds until the list changed and was laid out.
LIST = "[data-screen=accounts] section.list"
LIST_COUNT = "return document.querySelector('%s .count')?.textContent ?? ''" % LIST
LIST_STEP = "const LIST = %s;" % json.dumps(LIST) + """
const [search, column, done] = arguments;
const list = document.querySelector(LIST);
let started;
new MutationObserver((_, o) => {
  o.disconnect();
  void list.getBoundingClientRect().height;
  done(performance.now() - started);
}).observe(list, { childList: true, subtree: true, characterData: true, attributes: true });
started = performance.now();
if (column === null) {
  const input = list.querySelector("input[type=search]");
  input.value = search;
  input.dispatchEvent(new Event("input", { bubbles: true }));
} else {
  [...list.querySelectorAll("th button.sort")].find((b) => b.textContent.trim() === column).click();
}
"""

LIST_STEPS = (
    ("search \"5\" (271 of 1 000 rows)", "5", None, "271"),
    ("search cleared (1 000 rows)", "", None, "1000"),
    ("sort by name, ascending", None, "Name", None),
    ("sort by name, descending", None, "Name", None),
    ("sort by display name", None, "Display name", None),
)

# Opening the list from the home screen: the menu's entry clicked, the
# milliseconds until the rows are in the document with the full count
# shown, and drawn.
OPEN_LIST = "const LIST = %s;" % json.dumps(LIST) + """
const [done] = arguments;
let started;
const seen = () => {
  const list = document.querySelector(LIST);
  return list && list.querySelector("tbody tr") && (list.querySelector(".count")?.textContent ?? "").includes("1000");
};
new MutationObserver((_, o) => {
  if (!seen()) return;
  o.disconnect();
  requestAnimationFrame(() => done(performance.now() - started));
}).observe(document, { childList: true, subtree: true, characterData: true });
started = performance.now();
document.querySelector('nav a[href="#/accounts"]').click();
"""

class Rest:
    """The administrator's REST requests over one verified HTTPS
    connection."""

    def __init__(self, wd, port, cookie):
        context = ssl.create_default_context(cafile=os.path.join(wd, "root_ca.pem"))
        self.connection = http.client.HTTPSConnection("localhost", port, timeout=20, context=context)
        self.cookie = cookie

    def post(self, path, body, expected):
        self.connection.request("POST", path, json.dumps(body),
                                {"Cookie": "session=" + self.cookie, "Content-Type": "application/json"})
        answer = self.connection.getresponse().read().decode()
        if answer != expected:
            sys.exit("POST %s %s answered %s" % (path, json.dumps(body), answer))


def figures(values):
    return "median %7.1f  min %7.1f  max %7.1f" % (statistics.median(values), min(values), max(values))


class Browser:
    """One headless Chromium for every run, the home screen's mark put in
    every page it opens."""

    def __init__(self, work, base):
        self.base = base
        self.driver = chromium.start(work, (), ("localhost",), ("--ignore-certificate-errors",), logs=True)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HOME_MARK})

    def network(self):
        return [json.loads(e["message"])["message"] for e in self.driver.get_log("performance")]

    def first_screen(self, name, password, cold):
        """Milliseconds from the click to the home screen in the document
        and drawn, the responses of the sign-in page and those received from
        the click on (see `loads`); from an empty cache when `cold`, else
        with the cache the run before left."""
        d = self.driver
        d.get("about:blank")
        if cold:
            d.execute_cdp_cmd("Network.clearBrowserCache", {})
        d.execute_cdp_cmd("Network.clearBrowserCookies", {})
        self.network()
        d.get(self.base + "/welcome.htm")
        if not chromium.until(d, 'return !!document.getElementById("signin")'):
            sys.exit("no sign-in form")
        d.execute_script('document.getElementById("name").value = "";')
        d.find_element("id", "name").send_keys(name)
        d.find_element("id", "password").send_keys(password)
        sign_in_page = self.loads(self.network())
        clicked = d.execute_script(CLICK)
        if not chromium.until(d, "return !!window.homeDrawn"):
            sys.exit("%s did not reach the home screen (%s)" % (name, d.current_url))
        in_document, drawn = d.execute_script("return [window.homeInDocument, window.homeDrawn]")
        time.sleep(0.5)  # loads the screen started and that finish after it is drawn
        return in_document - clicked, drawn - clicked, sign_in_page, self.loads(self.network())

    def loads(self, messages):
        """The responses from the server among the messages: (url, bytes
        received, content encoding)."""
        responses, done = {}, {}
        for m in messages:
            p = m.get("params", {})
            if m.get("method") == "Network.responseReceived":
                headers = {k.lower(): v for k, v in p["response"].get("headers", {}).items()}
                responses[p["requestId"]] = (p["response"]["url"], headers.get("content-encoding", ""))
            elif m.get("method") == "Network.loadingFinished":
                done[p["requestId"]] = p.get("encodedDataLength", 0)
        return [(url, done[rid], encoding) for rid, (url, encoding) in responses.items()
                if rid in done and url.startswith(self.base + "/")]

    def open_list(self, runs):
        """Milliseconds from the menu entry's click to the list drawn, each
        run from the home screen."""
        d = self.driver
        times = []
        for _ in range(runs):
            d.execute_script('location.hash = "#/"')
            if not chromium.until(d, 'return !!document.querySelector(\'nav a[href="#/accounts"]\') && '
                                     '!document.querySelector("[data-screen=accounts]")'):
                sys.exit("no home screen with the menu entry of the accounts")
            times.append(d.execute_async_script(OPEN_LIST))
        return times

    def list_steps(self, runs):
        d = self.driver
        d.execute_script('location.hash = "#/accounts"')
        if not chromium.until(d, LIST_COUNT.replace("return ", "return (") + ').includes("1000")'):
            sys.exit("the list of extensions does not show 1 000 rows: %r" % d.execute_script(LIST_COUNT))
        times = {label: [] for label, *_ in LIST_STEPS}
        for _ in range(runs):
            for label, search, column, count in LIST_STEPS:
                times[label].append(d.execute_async_script(LIST_STEP, search, column))
                shown = d.execute_script(LIST_COUNT)
                if count and not shown.startswith(count + " "):
                    sys.exit("%s: the list shows %r" % (label, shown))
        return times


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=12)
    ap.add_argument("--browser-cores", default="13-14")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--list-runs", type=int, default=20)
    args = ap.parse_args()
    require_tools(("taskset", "curl", "chromium", "chromedriver"))
    work = tempfile.mkdtemp(prefix="web-client-")
    os.chmod(work, 0o755)
    print_run_head()
    servers = []
    browser = None
    try:
        ports = [free_port(socket.SOCK_STREAM) for _ in range(3)]
        made = time.monotonic()
        calvorn, cookie = start_calvorn(args, work, ports, ("--extensions", str(FIRST)))
        servers.append(calvorn)
        wd = os.path.join(work, "calvorn")
        rest = Rest(wd, ports[2], cookie)
        for n in range(FIRST + 1, FIRST + EXTENSIONS):
            rest.post("/rest/domain/pbx.test/addacc", {"type": "extensions", "account_ext": str(n),
                                                       "password": "Sip-%dx" % n, "web_pass": "Web-Pass-%dx" % n}, "{}")
        rest.post("/rest/domain/pbx.test/config",
                  {"admins": [{"name": DOMAIN_ADMIN[0].split("@")[0], "password": DOMAIN_ADMIN[1]}]}, '"ok"')
        print("%d extensions made over REST in %.1f s" % (EXTENSIONS, time.monotonic() - made), flush=True)
        with open(os.path.join(wd, "admin_password.txt")) as f:
            admin = f.read().strip().split(":", 1)
        with open(os.path.join(wd, "extensions.txt")) as f:
            user = f.readline().split()
        base = "https://localhost:%d" % ports[2]
        first, _, last = args.browser_cores.partition("-")
        os.sched_setaffinity(0, set(range(int(first), int(last or first) + 1)))
        browser = Browser(work, base)
        roles = (("system administrator", admin[0], admin[1]), ("domain administrator",) + DOMAIN_ADMIN,
                 ("user", user[0] + "@pbx.test", user[2]))
        for role, name, password in roles:
            for cache in ("cold", "warm"):
                in_doc, drawn, loads = [], [], None
                for run in range(args.runs):
                    a, b, welcome, after = browser.first_screen(name, password, cold=cache == "cold")
                    in_doc.append(a)
                    drawn.append(b)
                    loads = loads or (welcome, after)
                print("%-21s %s  sign-in click to home in document  %s ms" % (role, cache, figures(in_doc)))
                print("%-21s %s  sign-in click to home drawn        %s ms  (budget %d ms: %s)" %
                      (role, cache, figures(drawn), TIME_BUDGET_MS,
                       "met" if statistics.median(drawn) <= TIME_BUDGET_MS else "NOT met"))
                for what, got in (("after the click", loads[1]), ("whole visit", loads[0] + loads[1])):
                    received = sum(size for _, size, _ in got)
                    print("%-21s %s  %-15s %3d responses (%d deflated) %8d bytes received (budget %d: %s)" %
                          (role, cache, what, len(got), sum(1 for e in got if e[2]), received, BYTES_BUDGET,
                           "met" if received <= BYTES_BUDGET else "NOT met"), flush=True)
                if cache == "cold":
                    for url, size, encoding in sorted(loads[0] + loads[1], key=lambda e: -e[1])[:6]:
                        print("    %8d %-8s %s" % (size, encoding or "-", url.split(base)[-1][:70]))
        browser.first_screen(*DOMAIN_ADMIN, cold=False)
        opened = browser.open_list(args.list_runs)
        print(list_line("open, click to rows drawn", opened), flush=True)
        for label, values in browser.list_steps(args.list_runs).items():
            print(list_line(label, values), flush=True)
    finally:
        if browser:
            browser.driver.quit()
        stop_servers(servers)
    leave_work(work, args.keep)


def list_line(label, values):
    """The summary line of one figure of the list, judged by its budget."""
    return "list of 1 000: %-36s %s ms  (budget %d ms: %s)" % (
        label, figures(values), LIST_BUDGET_MS, "met" if statistics.median(values) <= LIST_BUDGET_MS else "NOT met")


if __name__ == "__main__":
    main()
