#!/usr/bin/env python3
"""Headless Chromium (Selenium) on the built-in browser phone makecall.htm.
Usage: browser_phone.py BASE_URL NAME PASSWORD TO AUDIO_WAV

Signs in as NAME, registers, calls TO (a phone that answers at once),
waits for the connection and its RTP both ways, sends a key and hangs up;
then takes the next call offered to it, answers, waits for RTP both ways
and for the caller's hang-up.  The audio file is the browser's microphone.
Prints one line per step (flushed); every wait is bounded (60 s: Chromium
on a busy machine takes its time to connect a call's peer connection)."""
import sys
import time

from selenium import webdriver
from selenium.webdriver.common.by import By

import chromium

BASE, NAME, PASSWORD, TO, AUDIO = sys.argv[1:6]
WAIT = 60


def say(*words):
    print(*words, flush=True)


def until(driver, script, seconds=WAIT):
    """The script's value once it is truthy; None after the seconds."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.2)
    return None


# Counts of the current call's RTP as getStats reports them.
RTP_COUNTS = """
const done = arguments[arguments.length - 1];
const call = window.phone.calls.values().next().value;
if (!call || !call.pc) { done([0, 0]); return; }
call.pc.getStats().then((report) => {
  let inbound = 0, outbound = 0;
  report.forEach((s) => {
    if (s.type === "inbound-rtp" && s.kind === "audio") inbound += s.packetsReceived;
    if (s.type === "outbound-rtp" && s.kind === "audio") outbound += s.packetsSent;
  });
  done([inbound, outbound]);
});
"""


def rtp_flows(driver):
    """Waits until more than 100 packets came in and went out."""
    counts = [0, 0]
    end = time.monotonic() + WAIT
    while time.monotonic() < end and not (counts[0] > 100 and counts[1] > 100):
        time.sleep(0.5)
        counts = driver.execute_async_script(RTP_COUNTS)
    say("rtp", counts[0] > 100, counts[1] > 100, counts[0], counts[1])


CONNECTION = """
const call = window.phone.calls.values().next().value;
return call && call.pc && call.pc.connectionState === "connected";
"""


def main():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--use-fake-device-for-media-stream",
                     "--use-fake-ui-for-media-stream", "--use-file-for-fake-audio-capture=" + AUDIO,
                     "--allow-loopback-in-peer-connection", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--autoplay-policy=no-user-gesture-required", chromium.host_rules(())):
        options.add_argument(argument)
    driver = webdriver.Chrome(options=options, service=chromium.driver_service())
    try:
        driver.set_page_load_timeout(WAIT)
        driver.set_script_timeout(WAIT)
        driver.get(BASE + "/makecall.htm")
        driver.find_element(By.ID, "name").send_keys(NAME)
        driver.find_element(By.ID, "password").send_keys(PASSWORD)
        driver.find_element(By.ID, "signin").click()
        say("signed in", bool(until(driver, 'return window.phone.status === "signed in"')))
        driver.find_element(By.ID, "register").click()
        say("registered", bool(until(driver, 'return window.phone.status === "registered"')))

        # The phone's own call.
        driver.find_element(By.ID, "to").send_keys(TO)
        driver.find_element(By.ID, "call").click()
        say("connected", bool(until(driver, CONNECTION)))
        rtp_flows(driver)
        driver.find_element(By.ID, "key").send_keys("5")
        driver.find_element(By.ID, "dtmf").click()
        driver.find_element(By.ID, "hangup").click()
        say("hung up", driver.execute_script("return window.phone.calls.size") == 0)

        # A call offered to the phone, answered by the user.
        say("incoming", bool(until(driver, 'return window.phone.status.startsWith("incoming call")')))
        driver.find_element(By.ID, "answer").click()
        say("answered", bool(until(driver, """return window.phone.sent.some((c) => c.action === "sdp-200ok")""")))
        say("connected", bool(until(driver, CONNECTION)))
        rtp_flows(driver)
        bye = until(driver, """
            const call = window.phone.received.find((m) => "invitesdp" in m);
            return call && window.phone.received.find((m) => m.bye === "true" && m.callid === call.callid);""")
        say("bye", bool(bye), "cseq" in (bye or {}), driver.execute_script("return window.phone.calls.size") == 0)
    finally:
        driver.quit()


main()
