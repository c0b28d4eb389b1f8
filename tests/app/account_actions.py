#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the account list of the
domain page and on the user page of the server program.
Usage: account_actions.py BASE_URL SPKI ADMIN PASSWORD USER PASSWORD

The user sends an instant message to "41 4*"; then the administrator
ticks 40 and 41 and presses "Disable" (which drops their registrations),
ticks both again and presses "Enable", and ticks 40 and runs "Open for
plug and play" from the actions menu; it ticks the trunk "Ours" and
presses the trunk list's "Disable", and ticks the dial plan "Plan A" and
presses the plan list's "Delete".  One line per check (flushed):

  disabled STATE40 STATE41  the states the list shows after "Disable"
  enabled STATE40 STATE41   the same after "Enable"
  pnp PAGE                  the page after the actions menu
  delivered TEXT            the user page's count of delivered messages
  trunk STATE               the trunk list's state of "Ours" after "Disable"
  plans NAME...             the plan list after "Delete"
  domains HIDDEN            whether the domain list stays hidden

Every wait is bounded (20 s)."""
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import chromium
from chromium import say

BASE, SPKI, ADMIN, ADMIN_PASSWORD, USER, USER_PASSWORD = sys.argv[1:7]


def listed(driver):
    chromium.until(driver, 'return document.querySelectorAll("#accounts tr.account").length > 1')


def tick(driver, *names):
    for name in names:
        driver.find_element(By.CSS_SELECTOR, '#accounts tr.account[data-name="%s"] input.pick' % name).click()


def states(driver, *names):
    return [driver.find_element(By.CSS_SELECTOR, '#accounts tr.account[data-name="%s"] td.state' % name).text
            for name in names]


def row_of(driver, table, name):
    """The row of the list whose second cell is the name (20 s)."""
    chromium.until(driver, 'return [...document.querySelectorAll("#%s tr")].some('
                   '(r) => r.cells[1] && r.cells[1].textContent === "%s")' % (table, name))
    for row in driver.find_elements(By.CSS_SELECTOR, "#%s tr" % table):
        cells = row.find_elements(By.TAG_NAME, "td")
        if len(cells) > 1 and cells[1].text == name:
            return row


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            chromium.sign_in(driver, BASE, USER, USER_PASSWORD, "usr_index.htm", "usr_classic.htm")
            driver.find_element(By.ID, "im_dest").send_keys("41 4*")
            driver.find_element(By.ID, "im_msg").send_keys("Hello from 40")
            chromium.submit(driver, "sendim")
            say("delivered", driver.find_element(By.ID, "im_count").text)
            chromium.sign_in(driver, BASE, ADMIN, ADMIN_PASSWORD, "dom_index.htm", "dom_classic.htm")
            listed(driver)
            tick(driver, "40", "41")
            chromium.submit(driver, "disable_selected")
            listed(driver)
            say("disabled", *states(driver, "40", "41"))
            tick(driver, "40", "41")
            chromium.submit(driver, "enable_selected")
            listed(driver)
            say("enabled", *states(driver, "40", "41"))
            tick(driver, "40")
            Select(driver.find_element(By.ID, "acc_action")).select_by_value("open_pnp")
            chromium.submit(driver, "run_action")
            say("pnp", driver.execute_script("return location.pathname.slice(1)"))
            row_of(driver, "trunks", "Ours").find_element(By.CSS_SELECTOR, "input.pick").click()
            chromium.submit(driver, "disable_trunks")
            say("trunk", row_of(driver, "trunks", "Ours").find_element(By.CSS_SELECTOR, "td.state").text)
            row_of(driver, "dialplans", "Plan A").find_element(By.CSS_SELECTOR, "input.pick").click()
            chromium.submit(driver, "delete_dialplan")
            row_of(driver, "dialplans", "Plan B")
            say("plans", *[row.find_elements(By.TAG_NAME, "td")[1].text
                           for row in driver.find_elements(By.CSS_SELECTOR, "#dialplans tr")
                           if row.find_elements(By.TAG_NAME, "td")])
            say("domains", "hidden" if driver.execute_script('return document.getElementById("domain_list").hidden')
                else "shown")

        finally:
            driver.quit()


main()
