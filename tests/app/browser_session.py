#!/usr/bin/env python3
"""Headless Chromium (Selenium) on the web session of the server program.
Usage: browser_session.py HTTPS_URL HTTP_URL NAME PASSWORD APP_SESSION SPKI

HTTPS_URL is the server's HTTPS origin at "localhost" (its certificate is
taken by its public key hash SPKI), HTTP_URL its plain web port under a
name that the browser does not trust as local ("pbx.test", mapped to
127.0.0.1); APP_SESSION a session that an app (curl) made without an
Origin.  The script serves a page of another origin itself, at
"https://localhost" on a port of its own (the same site, so that the
browser sends the server's cookie along, with a certificate that openssl
makes for it).  It prints one line per check (flushed), the first five
for each of the two origins ("https ..." and "http ..."):

  style          the welcome page loads its style sheet before a login
  signed in      the REST login from the page answers a session id
  script cookie  the page's script can read the session cookie
  websocket      a WebSocket opens with the cookie as the browser keeps it
  logged out     the cookie is gone after the REST logout
  own reads      the domain list that the server's own page reads with the
                 app's session (status and text)
  other reads    the same from the other origin's page, or "blocked"

Every wait is bounded (20 s)."""
import base64
import hashlib
import json
import os
import ssl
import subprocess
import sys
import tempfile

import chromium
from chromium import say
from chromium import FETCH, WAIT

BASE, PLAIN, NAME, PASSWORD, APP_SESSION, SPKI = sys.argv[1:7]


def other_site(directory):
    """The other origin's HTTPS server on a free loopback port, and the hash
    of its certificate's public key."""
    key, cert = os.path.join(directory, "other.key"), os.path.join(directory, "other.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-subj", "/CN=localhost", "-days", "1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True, timeout=WAIT)
    public = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"], check=True,
                            capture_output=True, timeout=WAIT).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=public, check=True,
                         capture_output=True, timeout=WAIT).stdout
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # The page of another origin: empty HTML, so that its script runs there.
    server = chromium.serve_html("<!DOCTYPE html><title>other</title>", context)
    return server, base64.b64encode(hashlib.sha256(der).digest()).decode()


WEBSOCKET = """
const [url, done] = arguments;
const ws = new WebSocket(url);
ws.onopen = () => { ws.close(); done(true); };
ws.onerror = () => done(false);
"""

STYLE = """
return Array.from(document.styleSheets).some((s) => {
  try { return s.cssRules.length > 0; } catch (e) { return false; }
});
"""


def session_checks(driver, scheme, base):
    """The five checks of a login from the server's own page at `base`."""
    driver.get(base + "/welcome.htm")
    say(scheme, "style", bool(driver.execute_script(STYLE)))
    proof = hashlib.md5(PASSWORD.encode()).hexdigest()
    login = {"method": "POST", "headers": {"Content-Type": "application/json"},
             "body": json.dumps({"name": "auth", "value": NAME + " " + proof})}
    answer = driver.execute_async_script(FETCH, "/rest/system/session", login)
    say(scheme, "signed in", answer.startswith("200 \"") and len(answer) == 26)
    say(scheme, "script cookie", "session=" in driver.execute_script("return document.cookie"))
    websocket = "ws" + base[len("http"):] + "/websocket"
    say(scheme, "websocket", bool(driver.execute_async_script(WEBSOCKET, websocket)))
    driver.execute_async_script(FETCH, "/rest/system/session", {"method": "DELETE"})
    say(scheme, "logged out", not any(c["name"] == "session" for c in driver.get_cookies()))


def main():
    with tempfile.TemporaryDirectory() as directory:
        run(directory)


def run(directory):
    other, other_spki = other_site(directory)
    other_url = "https://localhost:%d/" % other.server_address[1]
    driver = chromium.start(directory, (SPKI, other_spki), ("localhost", "pbx.test"))
    try:
        for scheme, base in (("https", BASE), ("http", PLAIN)):
            session_checks(driver, scheme, base)

        driver.get(BASE + "/welcome.htm")
        # The app's session in the browser's jar, as if it had leaked.
        driver.add_cookie({"name": "session", "value": APP_SESSION, "path": "/", "secure": True,
                           "sameSite": "None"})
        say("own reads", driver.execute_async_script(FETCH, "/rest/system/domains", {})[:60])
        driver.get(other_url)
        say("other reads", driver.execute_async_script(FETCH, BASE + "/rest/system/domains",
                                                       {"credentials": "include"})[:60])
    finally:
        driver.quit()
        other.shutdown()


main()
