#!/usr/bin/env python3
"""The system administrators' upkeep screens (client_system_upkeep_interop.cpp):
the failover settings, the software update against a loopback server (and
a system administrator, who follows its progress but starts none), the
caches, the MongoDB connections, the system texts, a domain administrator's
own account, and every system screen in German."""
import json
import os
import re
import socket
import threading

from selenium.webdriver.common.by import By

import client
from chromium import say
from client import expect

c = client.client_from_arguments()
SUPER = "super"


def super_admin():
    """Signed in as the super administrator, in the browser and over REST
    (again only when another one signed in since)."""
    if c.signed_in_as != c.admin_name:
        c.super_admin()
        c.log_in(SUPER, c.admin_name, c.admin_password)


def my_account():
    c.sign_in_both("boss", "boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")
    c.screen("My account", "Administrator boss of pbx.test", "my-account")
    c.sent("POST", "/admin")
    c.type("New password (empty: unchanged)", "abc")
    c.type("Password again", "abc")
    c.button("Save").click()
    c.shows("Please correct the marked fields. Nothing was sent.")
    expect(c.sent("POST", "/admin") == [], "a weak password was sent")
    # A common password is as weak here as on the server; an address list
    # that is none is refused on its field, and by the server.
    c.type("New password (empty: unchanged)", "password")
    c.type("Password again", "password")
    c.button("Save").click()
    c.problem_on("New password (empty: unchanged)", "The password is too weak", why="a common password")
    c.type("New password (empty: unchanged)", "")
    c.type("Password again", "")
    c.type("Addresses allowed to sign in", "999.1.1.1")
    c.button("Save").click()
    c.problem_on("Addresses allowed to sign in", "Enter IP addresses or networks")
    expect(c.sent("POST", "/admin") == [], "a wrong address list was sent")
    c.refuses("boss", "POST", "/rest/domain/pbx.test/admin", {"admin": {"name": "boss", "adr": "999.1.1.1"}},
              "not_addresses", "adr")
    c.type("Addresses allowed to sign in", "")
    c.type("Phone", "+49 30 1234")
    c.button("Save").click()
    c.shows("Your account was saved.")
    own = c.rest("boss", "GET", "/rest/domain/pbx.test/admin")["admin"]
    expect(own["phone"] == "+49 30 1234", "boss's record reads %s" % own)
    c.type("New password (empty: unchanged)", "Boss-Pass-27y")
    c.type("Password again", "Boss-Pass-27y")
    c.button("Save").click()
    c.shows("Your account was saved.")
    expect(c.rest("boss", "GET", "/rest/domain/pbx.test/admin")["admin"]["phone"] == "+49 30 1234",
           "the password change lost the phone")
    c.sign_in("boss@pbx.test", "Boss-Pass-27y", "dom_index.htm")


def failover():
    super_admin()
    c.link("Failover").click()
    c.shows("Serves and writes its data")
    c.type("Failed checks in a row before the reference host is asked", "3")
    c.type("Health check of the primary (URL)", "https://127.0.0.1:9/health")
    c.type("URL", "https://127.0.0.1:9/taken-over")
    c.type("Body", "taken over")
    c.button("Save").click()
    c.shows("The failover settings were saved.")
    stored = c.rest(SUPER, "GET", "/rest/system/failover")
    expect((stored["interval"], stored["failures"], stored["primary"], stored["actionurl"]) ==
           (0, 3, "https://127.0.0.1:9/health", {"url": "https://127.0.0.1:9/taken-over", "body": "taken over"}),
           "the failover settings read back as %s" % stored)
    c.look("failover")
    # Switching the monitor on asks first; cancelled, nothing is sent.
    c.sent("POST", "/rest/system/failover")
    c.type("Seconds between checks (0: off)", "3600")
    c.button("Save").click()
    c.shows("Let this server stand by?")
    c.confirm("Cancel")
    c.shows("Nothing was saved.")
    expect(c.sent("POST", "/rest/system/failover") == [], "a cancelled stand-by was sent")
    # Confirmed, the server stands by (its first check is an hour away),
    # and is switched back at once: a standby writes no table row.
    c.button("Save").click()
    c.confirm("Stand by")
    c.shows("Stands by: writes no table and no setting")
    expect(c.rest(SUPER, "GET", "/rest/system/failover")["interval"] == 3600, "the interval is not 3600")
    c.type("Seconds between checks (0: off)", "0")
    c.button("Save").click()
    c.shows("Serves and writes its data")
    expect(c.rest(SUPER, "GET", "/rest/system/failover")["interval"] == 0, "the monitor is still on")
    c.type("Check of the reference host (URL)", "ftp://127.0.0.1/")
    c.button("Save").click()
    c.shows("Please correct the marked fields. Nothing was sent.")
    expect(c.rest(SUPER, "GET", "/rest/system/failover")["validate"] == "", "ftp:// was stored")


def software_update():
    super_admin()
    c.screen("Software update", "No update since the start", "software-update")
    c.sent("POST", "swupdate")
    c.type("Address of the update list (https)", "http://127.0.0.1:9/update.xml")
    c.button("Start the update").click()
    c.shows("Only https addresses: the server's certificate is checked.")
    expect(c.sent("POST", "swupdate") == [], "an http address was sent")
    # A loopback server that closes every connection at once: the update
    # fails, and the polled progress says so.
    closer = socket.socket()
    closer.bind(("127.0.0.1", 0))
    closer.listen(4)

    def close_each():
        while True:
            try:
                conn, _ = closer.accept()
            except OSError:
                return
            conn.close()

    threading.Thread(target=close_each, daemon=True).start()
    c.type("Address of the update list (https)", "https://127.0.0.1:%d/update.xml" % closer.getsockname()[1])
    c.button("Start the update").click()
    c.shows("Update the software from this list?")
    c.confirm("Start the update")
    c.shows("The update failed")
    closer.close()
    progress = c.rest(SUPER, "GET", "/rest/system/swupdate")
    expect(progress["initiated"] and progress["finished"] and not progress["success"], "the progress: %s" % progress)


def software_update_of_a_system_administrator():
    """A system administrator follows the update's progress; starting one
    is the super administrator's alone, and the server refuses it too."""
    c.sign_in_both("ops", "ops", "Ops-Pass-31x", "reg_index.htm")
    c.screen("Software update", "Only the super administrator starts an update: it replaces the program.",
             "software-update-system-administrator")
    c.shows("The update failed")
    offered = c.driver.find_elements(By.XPATH, '//button[normalize-space()="Start the update"]')
    expect(not offered, "the start is offered to a system administrator")
    code, _ = c.curl("ops", "POST", "/rest/system/swupdate", {"url": "https://127.0.0.1:9/update.xml"})
    expect(code == 403, "a system administrator's start answered %d" % code)


def settings_of_the_super_administrator():
    """Where the server writes its log and its recordings are the super
    administrator's settings: a system administrator reads them on System
    settings, cannot change them there, is told why, and the server
    refuses the change too."""
    c.sign_in_both("ops", "ops", "Ops-Pass-31x", "reg_index.htm")
    c.link("System settings").click()
    c.type("Search settings by label or name", "record_location")
    stored = c.rest(SUPER, "GET", "/rest/system/config?name=record_location")
    field = c.field("Path pattern of recordings")
    expect(field.get_attribute("readonly") is not None, "a system administrator may type a recording path")
    expect(field.get_attribute("value") == stored, "the field shows %r, stored %r" % (field.get_attribute("value"), stored))
    c.shows("Only the super administrator changes this.")
    c.look("settings-of-the-super-administrator")
    code, _ = c.curl("ops", "POST", "/rest/system/config", {"record_location": "/tmp/$a.wav"})
    expect(code == 403, "a system administrator's recording path answered %d" % code)
    expect(c.rest(SUPER, "GET", "/rest/system/config?name=record_location") == stored, "the recording path changed")
    # The texts build every page, the sign-in too: only the super
    # administrator changes them, so another system administrator's menu
    # offers no text editing, and the server refuses a text.
    menu = c.menu()
    expect("Edit texts" not in menu, "a system administrator's menu offers Edit texts: %s" % menu)
    code, _ = c.curl("ops", "POST", "/rest/system/dict",
                     {"file": "client", "item": "shell.menu.home", "lang": "en", "content": "Home"})
    expect(code == 403, "a system administrator's text answered %d" % code)


def caches():
    super_admin()
    c.link("Caches").click()
    for tab, url, empty in (("DNS answers", "/rest/system/dns", "No DNS answer is cached."),
                            ("Audio files", "/rest/system/audiocache", "No audio file is cached.")):
        c.button(tab).click()
        rows = c.rest(SUPER, "GET", url)
        c.shows(rows[0]["name"] if rows else empty)
    c.look("caches")


def mongodb_peer():
    """The connection a call record made and the peer's folder, from the
    suite's C++ case (None without sipp or pymongo's bson module)."""
    path = os.path.join(c.server_dir, "mongodb.txt")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        key, folder = f.read().split()
    return key, folder


def peer_message(folder, n):
    path = os.path.join(folder, "%d.json" % n)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def mongodb():
    super_admin()
    c.link("MongoDB connections").click()
    peer = mongodb_peer()
    if not peer:
        say("sipp or pymongo's bson module is missing: the MongoDB screen shows no connection")
        expect(c.rest(SUPER, "GET", "/rest/system/mongodb") == [], "a MongoDB connection exists")
        c.shows("No connection to a MongoDB server yet.")
        c.look("mongodb")
        return
    key, folder = peer
    client_state = lambda: next(x for x in c.rest(SUPER, "GET", "/rest/system/mongodb") if x["id"] == key)  # noqa: E731
    c.shows(key)
    c.look("mongodb")
    # A document typed as JSON reaches the peer as BSON inside the
    # client's insert command.
    c.type("Collection (database.collection)", "pbx.events")
    c.type("Document (JSON object)", '{"event": "browser", "n": 7, "tags": ["a", true, null], "at": {"x": 1.5}}')
    c.button("Send").click()
    c.shows("The document was queued on %s." % key)
    message = c.wait_for(lambda: peer_message(folder, 2), "the peer received no second message")
    expect(message["body"].get("insert") == "events" and message["body"].get("$db") == "pbx" and
           message["body"].get("documents") == [{"event": "browser", "n": 7, "tags": ["a", True, None], "at": {"x": 1.5}}],
           "the peer received %s" % message)
    c.type("Document (JSON object)", "[1, 2]")
    c.button("Send").click()
    c.shows("Not a JSON object.")
    # Closed, the queue stays; connected again by hand.
    c.button("Close").click()
    c.shows("%s was closed; its waiting requests stay." % key)
    expect(not client_state()["connected"], "the connection is still up after Close")
    c.type("Server address (IP)", "localhost")
    c.button("Connect").click()
    c.shows("An IPv4 or IPv6 address, for example 192.0.2.10.")
    c.type("Server address (IP)", "127.0.0.1")
    c.type("Port", key.rsplit(":", 1)[1])
    c.button("Connect").click()
    c.shows("%s connects to 127.0.0.1 port" % key)
    expect(client_state()["connected"], "the connection is not up after Connect")
    c.button("Remove").click()
    c.shows("Remove the connection %s?" % key)
    c.confirm("Remove")
    c.shows("No connection to a MongoDB server yet.")
    expect(c.rest(SUPER, "GET", "/rest/system/mongodb") == [], "the connection was not removed")

def system_texts():
    super_admin()
    c.link("System texts").click()
    c.button("email_conference.txt").click()
    c.field("Text of the file")
    built_in = c.rest(SUPER, "GET", "/rest/system/pagedefault/email_conference.txt")
    c.type("Text of the file", "Edited in the browser <b>as text</b>")
    c.button("Save").click()
    c.shows("email_conference.txt was saved.")
    now = c.rest(SUPER, "GET", "/rest/system/pagetemplate/email_conference.txt")
    expect(now == "Edited in the browser <b>as text</b>", "the text reads back as %r" % now)
    c.look("system-texts")
    c.button("Back to the built-in text").click()
    c.shows("Put the built-in text back into email_conference.txt?")
    c.confirm("Back to the built-in text")
    c.shows("email_conference.txt holds the built-in text again.")
    now = c.rest(SUPER, "GET", "/rest/system/pagetemplate/email_conference.txt")
    expect(now == built_in, "the text reads back as %r, not the built-in %r" % (now, built_in))


def menu_texts(language):
    """The system administrators' menu entries: route and text in `language`
    (the label "AREA.FILE.ITEM" is ITEM of client/src/AREA/FILE.texts.json)."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "client", "src")
    entries = []
    with open(os.path.join(source, "system", "menu.js")) as menu:
        for route, area, name, item in re.findall(r'route: "([^"]+)".*?label: "([a-z_]+)\.([a-z_]+)\.([a-z_]+)"', menu.read()):
            with open(os.path.join(source, area, name + ".texts.json")) as texts:
                entries.append((route, json.load(texts)[item][language]))
    return entries


def german_throughout():
    """Every system screen in German shows no English text."""
    super_admin()
    c.close_notes()  # the English notes of the cases before
    c.field("Language").send_keys("Deutsch")
    c.shows("Abmelden")
    try:
        shown = set(c.driver.execute_script('return [...document.querySelectorAll("nav.menu a")].map((a) => a.textContent)'))
        for route, label in menu_texts("de"):
            if label not in shown:
                continue
            c.link(label).click()
            # A screen shared with the domains names itself as there.
            c.wait('return location.hash.split("?")[0] === "#/%s" && !!document.querySelector("main [data-screen]")' % route,
                   "%s did not open" % route)
            if route == "settings":
                c.type("Einstellungen nach Bezeichnung oder Name suchen", "log")
                c.shows("log_keep")
            c.german(route)
        c.link("Domänen").click()
        c.button("pbx.test").click()
        c.shows("Domäne pbx.test")
        c.german("domain-properties")
        c.link("Systemeinstellungen").click()
        c.look("settings-de", german=True)
    finally:
        c.field("Sprache").send_keys("English")
        c.shows("Sign out")


def user_is_kept_out():
    """A user has none of the system entries, nor "My account", and is
    refused the system's resources."""
    c.sign_in("40@pbx.test", "Web-Pass-40x", "usr_index.htm")
    menu = set(c.driver.execute_script('return [...document.querySelectorAll("nav.menu a")].map((a) => a.textContent)'))
    system = {label for _, label in menu_texts("en")} | {"My account"}
    expect(not system & menu, "the user's menu has %s" % sorted(system & menu))
    c.log_in("user", "40@pbx.test", "Web-Pass-40x")
    for method, url, body in (("GET", "/rest/system/domains", None), ("GET", "/rest/system/certs", None),
                              ("POST", "/rest/system/config", {"log_keep": "9"}), ("GET", "/rest/system/failover", None),
                              ("GET", "/rest/system/mongodb", None), ("GET", "/rest/system/pagetemplate/pnp.xml", None),
                              ("POST", "/rest/domain/pbx.test/admin", {"admin": {"name": "boss", "password": "X-Pass-93zq"}})):
        code, _ = c.curl("user", method, url, body)
        expect(code == 403, "the user's %s %s answered %d" % (method, url, code))


c.case("the failover settings are kept, standing by is asked first and switched off again", failover)
c.case("a software update takes only https and shows that it failed", software_update)
c.case("a system administrator sees the update's progress and starts none", software_update_of_a_system_administrator)
c.case("a system administrator reads where the server writes and changes none of it", settings_of_the_super_administrator)
c.case("the DNS and audio caches show what the server holds", caches)
c.case("a call record's MongoDB connection is sent a document, closed, connected again and removed", mongodb)
c.case("a system text is edited, read back and put back to the built-in one", system_texts)
c.case("every system screen in German shows no English text", german_throughout)
c.case("a domain administrator changes the own phone and password, and a weak one is refused in the form", my_account)
c.case("a user sees no system entry and is refused the system's resources", user_is_kept_out)
c.finish()
