#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the system page of the
server program: the system administrator switches edit mode on, and the
page's own script edits texts in place.  The "Edit" link beside the
heading opens the prompt of the heading (left unchanged); the page's
jedit for "title" loads the entry ("dict-load") and saves the text typed
into its prompt ("dict-save").  With edit mode off again the page shows
the new title.  Then the domain administrator's page sends "dict-save"
itself.
Usage: text_in_place.py BASE_URL SPKI ADMIN PASSWORD DOMAIN_ADMIN PASSWORD

One line per check (flushed):

  landed PAGE          the page each sign-in led to
  heading TEXT         the prompt that the heading's "Edit" link opened
  prompt TEXT          the prompt of "title" (the English original)
  sent BODY -> STATUS TEXT   each request of the page's script and its answer
  title TEXT           the page's title after the edit, edit mode off
  refused STATUS TEXT  the domain administrator's "dict-save"

Every wait is bounded (20 s)."""
import json
import sys
import tempfile
import time

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.by import By

import chromium
from chromium import say

BASE, SPKI, ADMIN, PASSWORD, DOMAIN_ADMIN, DOMAIN_PASSWORD = sys.argv[1:7]
NEW_TITLE = "Edited in place"

# Notes every JSON request of the page and its answer in window.__seen.
RECORD = """
window.__seen = [];
const original = window.fetch;
window.fetch = async (url, options) => {
  const answer = await original(url, options);
  const text = await answer.clone().text();
  window.__seen.push((options && options.body) + " -> " + answer.status + " " + text);
  return answer;
};
"""


def prompt(driver):
    """The open prompt, waited for; None after the wait."""
    end = time.monotonic() + chromium.WAIT
    while time.monotonic() < end:
        try:
            return driver.switch_to.alert
        except NoAlertPresentException:
            time.sleep(0.2)
    return None


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            say("landed", chromium.sign_in(driver, BASE, ADMIN, PASSWORD, "reg_index.htm", "reg_classic.htm"))
            chromium.edit_mode(driver, True)
            driver.find_element(By.CSS_SELECTOR, "a.lng-edit[data-text='lng-heading']").click()
            shown = prompt(driver)
            say("heading", shown.text if shown else "none")
            if shown:
                shown.dismiss()
            driver.execute_script(RECORD)
            driver.execute_script("jedit('lng-title', 'reg_classic.htm')")
            shown = prompt(driver)
            say("prompt", shown.text if shown else "none")
            if shown:
                shown.send_keys(NEW_TITLE)
                shown.accept()
            chromium.until(driver, "return window.__seen.length >= 2")
            for line in driver.execute_script("return window.__seen"):
                say("sent", line)
            chromium.edit_mode(driver, False)
            say("title", driver.title)

            say("landed", chromium.sign_in(driver, BASE, DOMAIN_ADMIN, DOMAIN_PASSWORD, "dom_index.htm", "dom_classic.htm"))
            body = json.dumps({"action": "dict-save", "id": "reg_index#title", "text": "Mine"})
            say("refused", driver.execute_async_script(
                chromium.FETCH, "/",
                {"method": "POST", "headers": {"Content-Type": "application/json"}, "body": body}))
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
