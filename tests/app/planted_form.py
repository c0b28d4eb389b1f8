#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the sign-in page and the
super administrator's start page of the server program, after the tiers
below stored their own dictionary, style sheet, pictures and fonts, or
after the super administrator planted a form in its own copy of the
sign-in page.
Usage: planted_form.py BASE_URL SPKI SUPER PASSWORD MODE

MODE "look": the sign-in page without a session, then the super
administrator's start page; one line per page (flushed):

  look PAGE DISPLAY FORMS PLANTED   the body's computed display (a planted
                                    style sheet hides it), the number of
                                    forms that post to another origin, and
                                    whether a "#planted" element is there
  landed PAGE                       the page the sign-in led to

MODE "post": the sign-in page holds the super administrator's form
"#planted" that posts to another origin; a password is typed into it and
it is submitted:

  posted RESULT   "refused form-action" when the page's policy stopped it,
                  "left URL" when the browser went to another origin,
                  "stayed" when neither happened within the wait

Every wait is bounded (20 s)."""
import sys
import tempfile
import time

import chromium
from chromium import say

BASE, SPKI, SUPER, SUPER_PW, MODE = sys.argv[1:6]

LOOK = """
const base = location.origin;
const outside = [...document.forms].filter((f) => new URL(f.action, base).origin !== base).length;
return getComputedStyle(document.body).display + " " + outside + " " + (document.querySelector("#planted") ? 1 : 0);
"""

# The policy's refusal of the form is an event of the page; a submission
# that went through leaves the origin.
WATCH = """
window.__refused = "";
document.addEventListener("securitypolicyviolation", (e) => { window.__refused = e.violatedDirective; });
"""


def look(driver, page):
    chromium.until(driver, 'return document.readyState === "complete"')
    say("look", page, driver.execute_script(LOOK))


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, [SPKI])
        try:
            if MODE == "look":
                driver.get(BASE + "/")
                look(driver, "welcome.htm")
                landed = chromium.sign_in(driver, BASE, SUPER, SUPER_PW, "reg_index.htm")
                say("landed", landed)
                look(driver, landed)
                return
            driver.get(BASE + "/")
            chromium.until(driver, 'return document.querySelector("#planted") !== null')
            driver.execute_script(WATCH)
            driver.execute_script('document.querySelector("#planted input[name=password]").value = "typed-secret";'
                                  'document.querySelector("#planted").submit();')
            end = time.monotonic() + chromium.WAIT
            result = "stayed"
            while time.monotonic() < end:
                url = driver.current_url
                if not url.startswith(BASE):
                    result = "left " + url
                    break
                refused = driver.execute_script("return window.__refused || ''")
                if refused:
                    result = "refused " + refused
                    break
                time.sleep(0.2)
            say("posted", result)
        finally:
            driver.quit()


main()
