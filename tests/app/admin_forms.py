#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on two administrators' forms of
the server program, in one browser: the domain administrator opens the
template editor, loads "usr_index.htm" through its "Load" button, gives it
the heading "Our domain heading" and saves; then the system administrator
picks a private key and a certificate chain in the certificate form's
file inputs, chooses the kind KIND and imports them (the browser's own
multipart body).
Usage: admin_forms.py BASE_URL SPKIS DOMAIN_ADMIN PASSWORD SYSTEM_ADMIN
       PASSWORD KEY_FILE CHAIN_FILE KIND
(SPKIS: the trusted public key hashes, separated by ",")

One line per check (flushed):

  landed PAGE          the page the domain administrator's sign-in led to
  editor PAGE          the page the template editor's address gave
  loaded BOOL          the loaded text holds a heading
  saved PAGE           the page after saving it
  admin PAGE           the page the system administrator's sign-in led to
  imported PAGE        the page after the import

Every wait is bounded (20 s)."""
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import chromium
from chromium import say

BASE, SPKIS, DOMAIN_ADMIN, DOMAIN_PASSWORD, ADMIN, ADMIN_PASSWORD, KEY, CHAIN, KIND = sys.argv[1:10]
CONTENT = 'return document.getElementById("content").value'
PAGE = "return location.pathname.slice(1)"


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, SPKIS.split(","))
        try:
            chromium.sign_in(driver, BASE, DOMAIN_ADMIN, DOMAIN_PASSWORD, "dom_index.htm")
            say("landed", driver.execute_script(PAGE))
            driver.get(BASE + "/reg_templates.htm")
            say("editor", driver.execute_script(PAGE))
            driver.find_element(By.ID, "load").click()
            say("loaded", "<h1>" in (chromium.until(driver, CONTENT) or ""))
            driver.execute_script('const c = document.getElementById("content");'
                                  'c.value = c.value.replace(/<h1>[^<]*<\\/h1>/, "<h1>Our domain heading</h1>")')
            chromium.submit(driver, "templates")
            say("saved", driver.execute_script(PAGE))

            chromium.sign_in(driver, BASE, ADMIN, ADMIN_PASSWORD, "reg_index.htm", "reg_classic.htm")
            say("admin", driver.execute_script(PAGE))
            driver.find_element(By.ID, "private").send_keys(KEY)
            driver.find_element(By.ID, "public").send_keys(CHAIN)
            Select(driver.find_element(By.ID, "type")).select_by_visible_text(KIND)
            chromium.submit(driver, "importcert")
            say("imported", driver.execute_script(PAGE))
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
