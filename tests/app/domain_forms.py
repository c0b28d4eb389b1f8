#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the domain page of the
server program: the administrator of a domain signs in on welcome.htm and
builds the domain with the page's forms.
Usage: domain_forms.py BASE_URL SPKI NAME PASSWORD CSV_FILE

In order: the account form with extension 42, a first and a last name and
no password; the trunk form with the trunk "Provider"; the dial-plan form
with the refused name "bad;name", then "Main"; the CSV file uploaded
through the file input of the rules form.  One line per check (flushed):

  landed PAGE               the page the sign-in led to
  accounts NAME|NAME|...    the account list after the account form
  refused BOOL TEXT         the refusal of "bad;name" is shown, its text
  after BOOL                the refusal is still shown after "Main"
  editing TEXT              the plan the rules form edits
  uploaded PAGE             the page after the upload

Every wait is bounded (20 s)."""
import sys
import tempfile

from selenium.webdriver.common.by import By

import chromium
from chromium import say

BASE, SPKI, NAME, PASSWORD, CSV_FILE = sys.argv[1:6]


def refusal_shown(driver):
    return driver.execute_script(
        'const r = document.getElementById("refused_name");'
        'return r !== null && getComputedStyle(r).display !== "none"')


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            say("landed", chromium.sign_in(driver, BASE, NAME, PASSWORD, "dom_index.htm", "dom_classic.htm"))

            chromium.type_into(driver, "account_ext", "42")
            chromium.type_into(driver, "first_name", "Ann")
            chromium.type_into(driver, "last_name", "Lee")
            chromium.submit(driver, "addacc")
            chromium.until(driver, 'return document.querySelectorAll("#accounts tr.account").length > 0')
            say("accounts", "|".join(r.get_attribute("data-name")
                                     for r in driver.find_elements(By.CSS_SELECTOR, "#accounts tr.account")))

            chromium.type_into(driver, "trunk_name", "Provider")
            chromium.type_into(driver, "reg_registrar", "provider.invalid")
            chromium.submit(driver, "addtrunk")

            chromium.type_into(driver, "dialplan_name", "bad;name")
            chromium.submit(driver, "adddialplan")
            say("refused", refusal_shown(driver), driver.find_element(By.ID, "refused_name").text)
            chromium.type_into(driver, "dialplan_name", "Main")
            chromium.submit(driver, "adddialplan")
            say("after", refusal_shown(driver))
            say("editing", driver.find_element(By.ID, "editing_plan").text)

            driver.find_element(By.ID, "dialplan_csv").send_keys(CSV_FILE)
            chromium.submit(driver, "upload_dial")
            say("uploaded", driver.execute_script("return location.pathname.slice(1)"))
        finally:
            driver.quit()


main()
