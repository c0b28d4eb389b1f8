#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the domain page of the
server program: the domain administrator types into the account form's
name field and into the search box, whose scripts ask "ajax.htm".
Usage: account_questions.py BASE_URL SPKI NAME PASSWORD

One line per check (flushed):

  landed PAGE            the page the sign-in led to
  existing CODE TEXT     the check shown for the name "40"
  free CODE              the check's code for the name "4711"
  suggested TEXT         the first suggestion for "<b"
  markup BOOL            whether the suggestions hold a <b> element

Every wait is bounded (20 s)."""
import sys
import tempfile

import chromium
from chromium import say

BASE, SPKI, NAME, PASSWORD = sys.argv[1:5]


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            say("landed", chromium.sign_in(driver, BASE, NAME, PASSWORD, "dom_index.htm", "dom_classic.htm"))
            check = 'const c = document.getElementById("account_check"); return c.dataset.code === "%s"'
            chromium.type_into(driver, "account_ext", "40")
            chromium.until(driver, check % "200")
            say("existing", driver.execute_script(
                'const c = document.getElementById("account_check"); return c.dataset.code + " " + c.textContent'))
            chromium.type_into(driver, "account_ext", "4711")
            chromium.until(driver, check % "404")
            say("free", driver.execute_script('return document.getElementById("account_check").dataset.code'))
            chromium.type_into(driver, "account_search", "<b")
            chromium.until(driver, 'return document.querySelectorAll("#suggestions li").length > 0')
            say("suggested", driver.execute_script(
                'const l = document.querySelector("#suggestions li"); return l ? l.textContent : ""'))
            say("markup", driver.execute_script('return document.querySelector("#suggestions b") !== null'))
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
