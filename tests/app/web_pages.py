#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the classic pages of the
server program, signed in through welcome.htm as three people in turn.
Usage: web_pages.py BASE_URL SPKI ADMIN_PASSWORD USER_PASSWORD GERMAN_PASSWORD

BASE_URL is the server's HTTPS origin at "localhost" (its certificate taken
by its public key hash SPKI).  The people: "admin" (the system
administrator), 41@pbx.example (who has missed a call, and address-book
entries to search) and 42@pbx.example (whose web language is German).
Each opens "/" in a browser without cookies, signs in on the welcome page
and lands on the start page of its kind.  One line per check (flushed):

  PERSON landed PAGE        the page the sign-in led to
  PERSON title TEXT         its document title
  PERSON header BOOL        the included header is there with its sign-out link
  PERSON leftovers BOOL     the DOM still holds "{lng", "[[" or "{loop"
  PERSON h1 TEXT, PERSON h2 TEXT|TEXT|...
  41 missed N               rows of the missed-call list
  41 name TEXT / 41 party TEXT / 41 bold N   the first row's name and caller
                            cells and the elements "b" inside the list
  41 search NAME|NAME|...   the address book after the keypad search "527"
  41 kept N                 its rows when the page is opened again
  41 all N                  its rows once the search is cleared

Every wait is bounded (20 s)."""
import sys
import tempfile

from selenium.webdriver.common.by import By

import chromium
from chromium import say

BASE, SPKI, ADMIN_PASSWORD, USER_PASSWORD, GERMAN_PASSWORD = sys.argv[1:6]


def sign_in(driver, who, name, password):
    driver.delete_all_cookies()
    driver.get(BASE + "/")
    chromium.until(driver, 'return !!document.getElementById("signin")')
    driver.find_element(By.ID, "name").send_keys(name)
    driver.find_element(By.ID, "password").send_keys(password)
    driver.find_element(By.ID, "signin").click()
    chromium.until(driver, 'return !location.pathname.endsWith("/welcome.htm") && location.pathname !== "/"'
                           ' && document.readyState === "complete"')
    landed = driver.execute_script("return location.pathname.slice(1)")
    say(who, "landed", landed)
    # The classic page of the same kind.
    driver.get(BASE + "/" + landed.replace("_index.htm", "_classic.htm"))
    say(who, "title", driver.title)
    say(who, "header", bool(driver.execute_script(
        'const h = document.querySelector("header.top");'
        'return h !== null && h.querySelector("#signout") !== null && h.textContent.length > 0')))
    say(who, "leftovers", bool(driver.execute_script(
        'const t = document.documentElement.outerHTML;'
        'return t.includes("{lng") || t.includes("[[") || t.includes("{loop")')))
    say(who, "h1", driver.execute_script('return document.querySelector("h1").textContent'))
    say(who, "h2", "|".join(e.text for e in driver.find_elements(By.TAG_NAME, "h2")))


def rows(driver, table):
    return driver.find_elements(By.CSS_SELECTOR, "#%s tr.%s" % (table, "contact" if table == "contacts" else "call"))


def user_checks(driver):
    missed = rows(driver, "missed")
    say("41", "missed", len(missed))
    if missed:
        say("41", "name", missed[0].find_element(By.CLASS_NAME, "name").text)
        say("41", "party", missed[0].find_element(By.CLASS_NAME, "party").text)
    say("41", "bold", len(driver.find_elements(By.CSS_SELECTOR, "#missed b")))
    for digit in "527":
        driver.find_element(By.CSS_SELECTOR, 'button.key[data-digit="%s"]' % digit).click()
    chromium.submit(driver, "find")
    say("41", "search", "|".join(r.find_element(By.CLASS_NAME, "name").text for r in rows(driver, "contacts")))
    driver.get(BASE + "/usr_classic.htm")
    say("41", "kept", len(rows(driver, "contacts")))
    driver.find_element(By.ID, "match").clear()
    chromium.submit(driver, "find")
    say("41", "all", len(rows(driver, "contacts")))


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            sign_in(driver, "admin", "admin", ADMIN_PASSWORD)
            sign_in(driver, "41", "41@pbx.example", USER_PASSWORD)
            user_checks(driver)
            sign_in(driver, "42", "42@pbx.example", GERMAN_PASSWORD)
            say("42", "missed", len(rows(driver, "missed")))
        finally:
            driver.quit()


main()
