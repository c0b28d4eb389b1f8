#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py): the super administrator signs
in where an administrator of a lower tier stored copies of the sign-in and
start pages that load scripts of its own (they would make the system
administrator "mallory" with the super administrator's session): at a
tenant's host name, where the tenant's administrator stored a copy of the
sign-in page, or at the server's own, where a system administrator stored
the system's copies.
Usage: tenant_sign_in.py BASE_URL SPKI NAME PASSWORD [PATHS]

BASE_URL is the server's HTTPS origin (its host mapped to 127.0.0.1; the
certificate taken by its public key hash SPKI); PATHS, separated by ",",
are opened one after the other once signed in (documents a lower tier
stored, pages that frame them).  One line per check (flushed):

  planted N        the page's loaded resources that name "planted"
  ran TEXT         what a planted script marked on the sign-in page
                   ("-": none)
  landed PAGE      the page the sign-in led to
  after TEXT       what a planted script marked on that page ("-": none)
  opened PATH TITLE   the title of each path once loaded ("-": none; a
                   planted script would make it "ran")

Every wait is bounded (20 s)."""
import sys
import tempfile
from urllib.parse import urlparse

import chromium
from chromium import say

BASE, SPKI, NAME, PASSWORD = sys.argv[1:5]
PATHS = [p for p in sys.argv[5].split(",") if p] if len(sys.argv) > 5 else []

PLANTED = "return performance.getEntriesByType('resource').filter((e) => e.name.includes('planted')).length"


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,), (urlparse(BASE).hostname,))
        try:
            driver.get(BASE + "/welcome.htm")
            chromium.until(driver, 'return !!document.getElementById("signin")')
            say("planted", driver.execute_script(PLANTED))
            say("ran", driver.execute_script("return document.documentElement.dataset.planted || '-'"))
            say("landed", chromium.sign_in(driver, BASE, NAME, PASSWORD, "reg_index.htm"))
            say("after", driver.execute_script("return document.documentElement.dataset.planted || '-'"))
            for path in PATHS:
                driver.get(BASE + path)
                chromium.until(driver, 'return document.readyState === "complete"')
                say("opened", path, driver.title or "-")
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
