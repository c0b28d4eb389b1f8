"""Headless Chromium under Selenium for the browser checks of tests/app:
a browser with a new empty profile in DIRECTORY, the given host names
mapped to 127.0.0.1 (or another address), and the certificates whose
public key hashes are listed taken as trusted (none listed: only what the
certificate store trusts); bounded waits (WAIT seconds) for pages, scripts
and conditions; the sign-in of welcome.htm, a form's submission and the
system page's edit mode; the pages of another site."""
import http.server
import os
import threading
import time

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.remote.remote_connection import RemoteConnection
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import Select

import loopback_ports

WAIT = 20
# Seconds at most for chromedriver to answer one command.
COMMAND_WAIT = 120
ARGUMENTS = ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-dev-shm-usage")

# fetch() from the page: "STATUS TEXT", or "blocked" when the browser
# refused the request or its answer.
FETCH = """
const [url, options, done] = arguments;
fetch(url, options)
  .then((r) => r.text().then((t) => done(r.status + " " + t)))
  .catch(() => done("blocked"));
"""


def say(*words):
    """One line of what the check found, written at once: the test reads
    the lines as they come."""
    print(*words, flush=True)


# The preferences of a browser whose user allows every cookie, third-party
# ones included (what the server must not rely on a browser to refuse).
ALL_COOKIES = {"profile.cookie_controls_mode": 0, "profile.block_third_party_cookies": False}


def serve_html(pages, context=None):
    """The pages of another site, served from a thread of its own on a free
    loopback port until its shutdown(): `pages` maps a path to its HTML (a
    text alone: the page of every path; other paths get 404); with an SSL
    context over HTTPS."""
    class Pages(http.server.BaseHTTPRequestHandler):
        def do_GET(self):  # noqa: N802 - the handler's name
            body = (pages if isinstance(pages, str) else pages.get(self.path, "")).encode()
            self.send_response(200 if body else 404)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start(directory, spki=(), hosts=("localhost",), extra_arguments=(), logs=False, prefs=None, address="127.0.0.1"):
    """With `logs`, the browser's console and network logs are kept for
    get_log("browser") and get_log("performance"); `prefs` are the
    profile's preferences (ALL_COOKIES).  The host names resolve to
    `address` only (an IPv6 address as it is written, "::1")."""
    options = webdriver.ChromeOptions()
    if logs:
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    if prefs:
        options.add_experimental_option("prefs", prefs)
    trusted = ("--ignore-certificate-errors-spki-list=" + ",".join(spki),) if spki else ()
    for argument in ARGUMENTS + ("--user-data-dir=" + os.path.join(directory, "profile"),
                                 host_rules(hosts, address)) + trusted + tuple(extra_arguments):
        options.add_argument(argument)
    # Selenium waits for chromedriver's answer to a command without end
    # unless told: a hung command ends its case with a failure instead.
    RemoteConnection.set_timeout(COMMAND_WAIT)
    driver = webdriver.Chrome(options=options, service=driver_service())
    driver.set_page_load_timeout(WAIT)
    driver.set_script_timeout(WAIT)
    return driver


def host_rules(hosts, address="127.0.0.1"):
    """Chromium's argument that resolves the host names to `address` and
    no other name: the browser's own services (autofill, the password leak
    check and the like) would ask the machine's DNS server, each query from
    a random source port, which may be a port a test has claimed for a
    peer not yet bound.  IP addresses (loopback's, `address`) stay as
    written."""
    target = "[%s]" % address if ":" in address else address
    rules = ["MAP %s %s" % (host, target) for host in hosts] + ["MAP * ~NOTFOUND"]
    rules += ["EXCLUDE %s" % a for a in dict.fromkeys(("127.0.0.1", "::1", address))]
    return "--host-resolver-rules=" + ", ".join(rules)


def driver_service():
    """chromedriver on a claimed port (Selenium's own choice is a port the
    kernel handed out and Selenium gave back, which another test may take
    before the driver binds it)."""
    return Service("/usr/bin/chromedriver", port=loopback_ports.claimed_block(1))


def until(driver, script, seconds=WAIT):
    """The script's first true result, polled; its last result after
    `seconds`."""
    end = time.monotonic() + seconds
    result = driver.execute_script(script)
    while not result and time.monotonic() < end:
        time.sleep(0.2)
        result = driver.execute_script(script)
    return result


def sign_in(driver, base, name, password, page, classic=None):
    """Signs in on welcome.htm from a browser without cookies and waits
    for the start page `page` (the browser client's shell page of the
    session's kind); then opens the classic page `classic` when given.
    The page it landed on."""
    driver.delete_all_cookies()
    driver.get(base + "/")
    # The sign-in form is drawn by the page's script once it has read the
    # session and the texts.
    until(driver, 'return !!document.getElementById("signin")')
    driver.find_element(By.ID, "name").send_keys(name)
    driver.find_element(By.ID, "password").send_keys(password)
    driver.find_element(By.ID, "signin").click()
    until(driver, 'return location.pathname.endsWith("/%s") && document.readyState === "complete"' % page)
    landed = driver.execute_script("return location.pathname.slice(1)")
    if classic:
        driver.get(base + "/" + classic)
    return landed


def type_into(driver, field, text):
    """Replaces the text of the input field with the id `field`."""
    element = driver.find_element(By.ID, field)
    element.clear()
    element.send_keys(text)


def submit(driver, button):
    """Clicks the form's button and waits for the page it leads to."""
    driver.execute_script("window.__before = true")
    driver.find_element(By.ID, button).click()
    until(driver, 'return window.__before !== true && document.readyState === "complete"')


def edit_mode(driver, on):
    """Switches the translation edit mode of the system page on or off."""
    Select(driver.find_element(By.ID, "editmode")).select_by_value("true" if on else "false")
    submit(driver, "edit_texts")
