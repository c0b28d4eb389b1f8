#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on the user page of the server
program: a user signs in on welcome.htm, uploads a personal address book,
searches it with the keypad and schedules a conference.
Usage: address_book_forms.py BASE_URL SPKI NAME PASSWORD CSV_FILE EMAIL

In order: the CSV file uploaded through the file input of the address-book
form; the keys 5, 2 and 7 of the keypad and the search button; the
conference form for room 800 tomorrow from 10:00 to 11:00 with the e-mail
invitee; the invitation link of the new schedule fetched by the page and
read with python3-icalendar.  One line per check (flushed):

  landed PAGE                  the page the sign-in led to
  contacts NAME=NUMBER|...     the address-book list after the upload
  found NAME=NUMBER|...        the list after the keypad search
  schedules ID|...             the schedules listed after the form
  calendar TYPE EVENTS ALARMS TRIGGER   the invitation's content type, its
                               VEVENTs, their VALARMs and the first alarm's
                               trigger in seconds

Every wait is bounded (20 s)."""
import datetime
import sys
import tempfile

from icalendar import Calendar
from selenium.webdriver.common.by import By

import chromium
from chromium import say

BASE, SPKI, NAME, PASSWORD, CSV_FILE, EMAIL = sys.argv[1:7]

# fetch() from the page: the content type, a line break and the text.
FETCH_TYPED = """
const [url, done] = arguments;
fetch(url).then((r) => r.text().then((t) => done(r.headers.get("content-type") + "\\n" + t)))
  .catch(() => done("blocked\\n"));
"""


def contacts(driver):
    return "|".join(r.find_element(By.CLASS_NAME, "name").text + "=" + r.find_element(By.CLASS_NAME, "number").text
                    for r in driver.find_elements(By.CSS_SELECTOR, "#contacts tr.contact"))


def main():
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            say("landed", chromium.sign_in(driver, BASE, NAME, PASSWORD, "usr_index.htm", "usr_classic.htm"))

            driver.find_element(By.ID, "adrbook_csv").send_keys(CSV_FILE)
            chromium.submit(driver, "loadadrbook")
            say("contacts", contacts(driver))

            for digit in "527":
                driver.find_element(By.CSS_SELECTOR, 'button.key[data-digit="%s"]' % digit).click()
            chromium.submit(driver, "find")
            say("found", contacts(driver))

            tomorrow = datetime.date.today() + datetime.timedelta(days=1)
            chromium.type_into(driver, "conf_room", "800")
            chromium.type_into(driver, "conf_date", tomorrow.strftime("%m/%d/%Y"))
            chromium.type_into(driver, "conf_start", "10:00")
            chromium.type_into(driver, "conf_end", "11:00")
            chromium.type_into(driver, "conf_name", "Planning")
            chromium.type_into(driver, "conf_emails", EMAIL)
            chromium.submit(driver, "addconf")
            ids = [r.get_attribute("data-id") for r in driver.find_elements(By.CSS_SELECTOR, "#schedules tr.schedule")]
            say("schedules", "|".join(ids))

            if ids:
                link = driver.find_element(By.CSS_SELECTOR, "#schedules tr.schedule a.invitation")
                answer = driver.execute_async_script(FETCH_TYPED, link.get_attribute("href"))
                kind, _, text = answer.partition("\n")
                events, alarms, trigger = 0, 0, ""
                try:
                    calendar = Calendar.from_ical(text)
                    for component in calendar.walk():
                        if component.name == "VEVENT":
                            events += 1
                        elif component.name == "VALARM":
                            alarms += 1
                            trigger = trigger or str(int(component.decoded("TRIGGER").total_seconds()))
                except ValueError as error:
                    say("unreadable", error)
                say("calendar", kind.replace(" ", ""), events, alarms, trigger)
        finally:
            driver.quit()


main()
