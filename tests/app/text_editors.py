#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the template editor of the
server program: the system administrator signs in, opens
"reg_templates.htm", loads "usr_classic.htm" through the page's "Load"
button, changes its heading and saves (MODE "edit"), or loads the
built-in version, which removes the edited copy (MODE "builtin"); or
opens "reg_translations.htm", loads the "usr_classic" lines in "de", changes
the line "heading" and saves (MODE "translate").
Usage: text_editors.py BASE_URL SPKI NAME PASSWORD MODE

One line per check (flushed):

  landed PAGE          the page the sign-in led to
  loaded BOOL          the loaded text holds the page's heading marker
  saved PAGE           the page after saving
  builtin BOOL         the built-in text came back (no "Edited heading")
  lines BOOL           the German lines hold "heading: Start"
  posted PAGE          the page after saving them

Every wait is bounded (20 s)."""
import sys
import tempfile

from selenium.webdriver.common.by import By

import chromium
from chromium import say

BASE, SPKI, NAME, PASSWORD, MODE = sys.argv[1:6]
CONTENT = 'return document.getElementById("content").value'


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            say("landed", chromium.sign_in(driver, BASE, NAME, PASSWORD, "reg_index.htm", "reg_classic.htm"))
            if MODE == "translate":
                driver.get(BASE + "/reg_translations.htm")
                driver.find_element(By.ID, "load").click()
                say("lines", bool(chromium.until(driver, CONTENT + '.includes("heading: Start")')))
                driver.execute_script('const c = document.getElementById("content");'
                                      'c.value = c.value.replace("heading: Start", "heading: Neue Startseite")')
                chromium.submit(driver, "save")
                say("posted", driver.execute_script("return location.pathname.slice(1)"))
                return
            driver.get(BASE + "/reg_templates.htm")
            if MODE == "edit":
                driver.find_element(By.ID, "load").click()
                text = chromium.until(driver, CONTENT) or ""
                say("loaded", "<h1>" in text)
                driver.execute_script('const c = document.getElementById("content");'
                                      'c.value = c.value.replace(/<h1>[^<]*<\\/h1>/, "<h1>Edited heading</h1>")')
                chromium.submit(driver, "templates")
                say("saved", driver.execute_script("return location.pathname.slice(1)"))
            else:
                driver.find_element(By.ID, "builtin").click()
                say("builtin", bool(chromium.until(
                    driver, 'const v = document.getElementById("content").value;'
                            'return v.includes("<h1>") && !v.includes("Edited heading")')))
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
