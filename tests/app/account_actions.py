#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the account list of the
domain page and on the user page of the server program.
Usage: account_actions.py BASE_URL SPKI ADMIN PASSWORD USER PASSWORD

The user sends an instant message to "41 4*"; then the administrator
ticks 40 and 41 and presses "Disable" (which drops their registrations),
ticks both again and presses "Enable", and ticks 40 and runs "Open for
plug and play" from the actions menu.  One line per check (flushed):

  disabled STATE40 STATE41  the states the list shows after "Disable"
  enabled STATE40 STATE41   the same after "Enable"
  pnp PAGE                  the page after the actions menu
  delivered TEXT            the user page's count of delivered messages

Every wait is bounded (20 s)."""
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import chromium

BASE, SPKI, ADMIN, ADMIN_PASSWORD, USER, USER_PASSWORD = sys.argv[1:7]


def say(*words):
    print(*words, flush=True)


def listed(driver):
    chromium.until(driver, 'return document.querySelectorAll("#accounts tr.account").length > 1')


def tick(driver, *names):
    for name in names:
        driver.find_element(By.CSS_SELECTOR, '#accounts tr.account[data-name="%s"] input.pick' % name).click()


def states(driver, *names):
    return [driver.find_element(By.CSS_SELECTOR, '#accounts tr.account[data-name="%s"] td.state' % name).text
            for name in names]


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            chromium.sign_in(driver, BASE, USER, USER_PASSWORD, "usr_index.htm")
            driver.find_element(By.ID, "im_dest").send_keys("41 4*")
            driver.find_element(By.ID, "im_msg").send_keys("Hello from 40")
            chromium.submit(driver, "sendim")
            say("delivered", driver.find_element(By.ID, "im_count").text)
            chromium.sign_in(driver, BASE, ADMIN, ADMIN_PASSWORD, "dom_index.htm")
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

        finally:
            driver.quit()


main()
