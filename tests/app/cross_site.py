#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py), whose user allows every
cookie, third-party ones included, signed in to the server program while
pages of another site ask the server for things with that session.
Usage: cross_site.py BASE_URL SPKI NAME PASSWORD

BASE_URL is the server's HTTPS origin at "localhost" (its certificate taken
by its public key hash SPKI), NAME and PASSWORD the super administrator's
sign-in.  The other site is served here, over plain HTTP at "evil.test"
(mapped to 127.0.0.1: another site than "localhost").  Its pages ask the
file editor to rename a file of the working directory, which a GET does:
a picture names "victim-picture.txt" (and an "<img>" of another site is
what a person's browser loads without asking), a link that the person
follows names "victim-link.txt".  Then the server's own page renames
"victim-own.txt" the same way.  One line per check (flushed):

  landed PAGE        the page the sign-in led to
  cookie SAMESITE    the SameSite attribute of the session cookie
  picture EVENT      "loaded" or "failed": the picture's request is over
  link STATUS        the status of the page the link led to
  own ANSWER         the server's own page's request, status and text

Every wait is bounded (20 s)."""
import sys
import tempfile

from selenium.webdriver.common.by import By

import chromium
from chromium import FETCH, say

BASE, SPKI, NAME, PASSWORD = sys.argv[1:5]


def rename(name):
    return "%s/rest/system/textedit?path=victim-%s.txt&amp;move=moved-%s.txt" % (BASE, name, name)


PAGES = {
    "/picture.html": "<!DOCTYPE html><title>waiting</title><img alt='' src='%s' "
                     "onload=\"document.title='loaded'\" onerror=\"document.title='failed'\">" % rename("picture"),
    "/link.html": "<!DOCTYPE html><title>link</title><a id='go' href='%s'>a link</a>" % rename("link"),
}


# The status of the page the browser shows, from its navigation entry.
STATUS = "const e = performance.getEntriesByType('navigation')[0]; return e ? e.responseStatus : 0;"


def main():
    other = chromium.serve_html(PAGES)
    evil = "http://evil.test:%d" % other.server_address[1]
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,), ("localhost", "evil.test"), prefs=chromium.ALL_COOKIES)
        try:
            say("landed", chromium.sign_in(driver, BASE, NAME, PASSWORD, "reg_index.htm"))
            cookie = [c for c in driver.get_cookies() if c["name"] == "session"]
            say("cookie", cookie[0].get("sameSite") if cookie else "none")

            driver.get(evil + "/picture.html")
            say("picture", chromium.until(
                driver, "return ['loaded', 'failed'].includes(document.title) && document.title"))

            driver.get(evil + "/link.html")
            driver.find_element(By.ID, "go").click()
            # The server's answer, or the browser's page for a refusal.
            chromium.until(driver, "return !document.getElementById('go') && document.readyState === 'complete'")
            say("link", driver.execute_script(STATUS))

            driver.get(BASE + "/reg_index.htm")
            say("own", driver.execute_async_script(
                FETCH, "/rest/system/textedit?path=victim-own.txt&move=moved-own.txt", {}))
        finally:
            driver.quit()
            other.shutdown()


if __name__ == "__main__":
    main()
