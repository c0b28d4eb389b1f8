#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the pages of the server
program under their Content-Security-Policy, and on the copies that
administrators of lower tiers planted for a higher one.
Usage: page_policy.py BASE_URL SPKI SUPER PASSWORD ADMIN PASSWORD USER PASSWORD DOMAIN

SUPER is the super administrator, ADMIN the administrator of DOMAIN, who
stored a copy of "dom_index.htm" with an inline script (it would create
the system administrator "mallory" and retitle the page), an inline
handler, a data: picture and a blob: sound made by the page.  A system
administrator stored "probe.txt" (script text) and "probe.htm", which
names it as its script.  One line per check (flushed):

  landed WHO PAGE            the page each sign-in led to
  errors WHO PAGE N TEXT     the console errors of a page (the shipped
                             pages: none), the first one's text; the
                             browser's own request of "favicon.ico" aside
  planted WHO N              how many "#planted" the domain's page shows
  title WHO TEXT             the title of the planted page after its load
  handler TEXT               the title after a click on the inline handler
  picture WIDTH              the data: picture's natural width
  sound SECONDS              the duration of a blob: WAV the page made
  probe TITLE                the probe page's title for the super administrator

Every wait is bounded (20 s)."""
import sys
import tempfile

from selenium.webdriver.common.by import By

import chromium
from chromium import say

BASE, SPKI, SUPER, SUPER_PW, ADMIN, ADMIN_PW, USER, USER_PW, DOMAIN = sys.argv[1:10]

# A WAV of 8000 samples of silence (one second at 8 kHz) as a blob: URL
# in an audio element; its duration once the metadata loaded, -1 on error.
SOUND = """
const done = arguments[0];
const samples = 8000, bytes = new DataView(new ArrayBuffer(44 + samples));
const text = (at, s) => { for (let i = 0; i < s.length; i++) bytes.setUint8(at + i, s.charCodeAt(i)); };
text(0, "RIFF"); bytes.setUint32(4, 36 + samples, true); text(8, "WAVEfmt ");
bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true); bytes.setUint16(22, 1, true);
bytes.setUint32(24, 8000, true); bytes.setUint32(28, 8000, true); bytes.setUint16(32, 1, true);
bytes.setUint16(34, 8, true); text(36, "data"); bytes.setUint32(40, samples, true);
for (let i = 0; i < samples; i++) bytes.setUint8(44 + i, 128);
const audio = new Audio(URL.createObjectURL(new Blob([bytes], { type: "audio/wav" })));
audio.addEventListener("loadedmetadata", () => done(audio.duration));
audio.addEventListener("error", () => done(-1));
"""


def errors(driver, who, page):
    """Loads the page (unless it is open) and reports its console errors."""
    if not driver.current_url.endswith("/" + page):
        driver.get(BASE + "/" + page)
    chromium.until(driver, 'return document.readyState === "complete"')
    # The browser asks for "favicon.ico" by itself; no page names it.
    found = [entry["message"] for entry in driver.get_log("browser")
             if entry["level"] == "SEVERE" and "/favicon.ico " not in entry["message"]]
    say("errors", who, page, len(found), found[0] if found else "")


def sign_in(driver, who, name, password, page):
    driver.get_log("browser")
    chromium.sign_in(driver, BASE, name, password, page)
    say("landed", who, driver.execute_script("return location.pathname.slice(1)"))


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            driver.get(BASE + "/welcome.htm")
            errors(driver, "nobody", "welcome.htm")
            errors(driver, "nobody", "makecall.htm")

            sign_in(driver, "super", SUPER, SUPER_PW, "reg_index.htm")
            errors(driver, "super", "reg_index.htm")
            errors(driver, "super", "reg_classic.htm")
            chromium.edit_mode(driver, True)
            errors(driver, "super", "reg_classic.htm")
            chromium.edit_mode(driver, False)
            for page in ("reg_templates.htm", "reg_translations.htm"):
                errors(driver, "super", page)
            say("switched", driver.execute_async_script(
                chromium.FETCH, "/rest/system/session",
                {"method": "POST", "headers": {"Content-Type": "application/json"},
                 "body": '{"name":"domain","value":"%s"}' % DOMAIN}))
            errors(driver, "super", "dom_classic.htm")
            errors(driver, "super", "dom_index.htm")
            say("planted", "super", len(driver.find_elements(By.ID, "planted")))
            say("title", "super", driver.title)
            driver.get(BASE + "/probe.htm")
            chromium.until(driver, 'return document.readyState === "complete"')
            say("probe", driver.title)

            sign_in(driver, "user", USER, USER_PW, "usr_index.htm")
            errors(driver, "user", "usr_index.htm")
            errors(driver, "user", "usr_classic.htm")

            sign_in(driver, "admin", ADMIN, ADMIN_PW, "dom_index.htm")
            errors(driver, "admin", "dom_index.htm")
            say("planted", "admin", len(driver.find_elements(By.ID, "planted")))
            say("title", "admin", driver.title)
            driver.find_element(By.ID, "bait").click()
            say("handler", driver.title)
            say("picture", chromium.until(
                driver, "const p = document.getElementById('picture'); return p.complete && p.naturalWidth"))
            say("sound", driver.execute_async_script(SOUND))
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
