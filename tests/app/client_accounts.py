#!/usr/bin/env python3
"""The account screens' suite (client_accounts_interop.cpp): extensions made
in the browser (baresip registers with the passwords it drew), the editor,
aliases, CSV, bulk actions, deletes, permission groups and the refusals."""
import glob
import hashlib
import json
import os

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

import baresip_peer
import client
from client import expect

c = client.client_from_arguments()
DOMAIN = "pbx.test"
BOSS, BOSS_PASSWORD = "boss@pbx.test", "Boss-Pass-19x"
D = "/rest/domain/" + DOMAIN
known = {}  # what the browser showed once: passwords by name


# Peers and read-backs.
def registers(user, password):
    return baresip_peer.registers(c, user, DOMAIN, password)


def boss(method, path, body=None):
    return c.rest("boss", method, path, body)


def extension(name):
    rows = boss("GET", D + "/extensions?account=" + name)
    return rows[0] if isinstance(rows, list) and rows else rows


def in_history(pool, value):
    return boss("GET", "/rest/user/101@%s/pwhist?pool=%s&hash=%s"
                % (DOMAIN, pool, hashlib.sha256(value.encode()).hexdigest())) is True


def names():
    return sorted(r["name"] for r in boss("GET", D + "/extensions?size=-1"))


# Finding and doing, by role and text.
def pick(row):
    c.wait_for(lambda: c.driver.find_element(By.CSS_SELECTOR, 'input[aria-label="Select %s"]' % row),
               "no row " + row).click()


def shown_value(label):
    """The value the open dialog shows beside `label`."""
    return c.wait_for(lambda: c.driver.find_element(
        By.XPATH, "//dialog[@open]//dt[normalize-space()='%s']/following-sibling::dd" % label).text.strip(),
        "the dialog shows no " + label)


def fresh(address, reload=False):
    c.open(address)
    if reload or c.driver.find_elements(By.CSS_SELECTOR, "dialog[open]"):  # or left by a failed case
        c.driver.refresh()


def accounts(reload=False):
    fresh("dom_index.htm#/accounts/extensions", reload)
    c.wait('return !!document.querySelector("main [data-screen=accounts] table")', "no account list")


def editor(name, tab_label):
    fresh("dom_index.htm#/accounts/extensions/" + name)
    c.wait('return !!document.querySelector("main [data-screen=extension] [role=tablist]")', "no editor of " + name)
    c.tab(tab_label)


def new_extension(names_text, **fields):
    c.button("New extension").click()
    c.type("Names (for example 101/alice)", names_text)
    for label, value in fields.items():
        c.type(label, value)
    c.confirm("Create")


# The cases.
def create():
    c.sign_in_both("boss", BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.screen("Accounts", "102", "accounts")
    # Names that are numbers stand in their order from the start.
    shown = [r[1] for r in c.rows()]
    expect(shown == sorted(shown, key=int) and "1000" in shown, "the accounts stand as %r" % shown)
    # An address the editor refuses is refused here too, on its field.
    new_extension("101/alice", **{"First name": "Alice", "Last name": "Archer", "E-mail address": "not-an-email"})
    c.focus_on(label="E-mail address", invalid=True, inDialog=True)
    expect("101" not in names(), "101 was made with the address not-an-email")
    c.type("E-mail address", "alice@example.com")
    # A phone address the binding could not take is refused on its field,
    # not dropped with the extension made: nothing is sent.
    for mac in ("zz", "00:11:22:zz"):
        c.type("MAC addresses of its phones", mac)
        c.sent("POST", "/addacc")
        c.confirm("Create")
        c.focus_on(label="MAC addresses of its phones", invalid=True, inDialog=True)
        c.shows("Enter a MAC address of 12 hexadecimal digits")
        expect(not c.sent("POST", "/addacc"), "the form sent the MAC %s" % mac)
        expect("101" not in names(), "101 was made with the MAC %s" % mac)
    c.look("new-extension-mac")
    c.type("MAC addresses of its phones", "")
    c.confirm("Create")
    c.shows("Extension 101 created")
    known["101"] = shown_value("SIP password")
    known["101web"] = shown_value("Web password")
    c.look("created")
    # Escape closes the passwords shown; the focus goes back to the button.
    c.keys(Keys.ESCAPE)
    c.wait('return !document.querySelector("dialog[open]")', "Escape did not close the passwords shown")
    c.focus_on(text="New extension", why="the focus goes back to the button that opened the dialogs")
    # First and last name in their columns, the list showing both.
    stored = boss("GET", D + "/user_settings/101")
    names_stored = tuple(stored.get(k) for k in ("first_name", "display_name", "email_address"))
    expect(names_stored == ("Alice", "Archer", "alice@example.com"), "101 reads %r" % (names_stored,))
    c.wait_for(lambda: any(r[1:3] == ["101", "Alice Archer"] for r in c.rows()),
               lambda: "the list does not show Alice Archer for 101: %r" % [r[1:3] for r in c.rows()])
    row = extension("101")
    expect("alice" in row["alias"], "101's names: %s" % row["alias"])
    expect(not any(k.startswith("secure_") for k in row), "a weak mark on 101: %s" % row)
    expect(registers("101", known["101"]), "baresip did not register with the shown SIP password")
    c.log_in("u101", "101@" + DOMAIN, known["101web"])
    # The same name again, and past the domain's limit.
    c.button("New extension").click()
    c.type("Names (for example 101/alice)", "101")
    c.confirm("Create")
    c.shows("101 is already in use")
    c.log_in("admin", c.admin_name, c.admin_password)
    c.rest("admin", "POST", D + "/config", {"max_extensions": "2"})
    c.type("Names (for example 101/alice)", "103")
    c.confirm("Create")
    c.shows("The domain's limit of 2 extensions is reached")
    expect("103" not in names(), "103 was made past the limit")
    c.rest("admin", "POST", D + "/config", {"max_extensions": ""})
    c.confirm("Cancel")


def editor_passwords():
    # The editor names the person whole, and its field of the last name
    # says so.
    editor("101", "General")
    c.shows("Extension 101 Alice Archer")
    expect(c.field("Last name").get_attribute("value") == "Archer", "the last name's field reads %r"
           % c.field("Last name").get_attribute("value"))
    c.tab("Passwords")
    c.look("editor-passwords")
    c.type("SIP password", "1234")
    c.button("Save").click()
    c.shows("The password is too weak")
    a, b = "Qx7#pLm2$vR9tZ", "Wd4!kEy8@hN3jU"
    for n, (value, answer) in enumerate(((a, "Saved"), (b, "Saved"), (a, "this password was used before; nothing was sent"))):
        if n:  # a fresh form for each password
            c.tab("Forwarding")
            c.tab("Passwords")
        c.type("SIP password", value)
        c.button("Save").click()
        c.shows(answer)
        if answer == "Saved":
            expect(in_history("sip", value), "the history does not hold the saved password")
    expect(registers("101", b), "baresip did not register with the second password")
    known["101"] = b
    expect("secure_sip_pass" not in extension("101"), "101 keeps its weak mark")


def editor_forwarding():
    editor("101", "Forwarding")
    c.type("Forward when busy to", "102")
    boss("POST", D + "/user_settings/101", {"display_name": "Alice Meanwhile"})
    c.button("Save").click()
    c.shows("Saved")
    stored = boss("GET", D + "/user_settings/101")
    expect(stored.get("cfb") == "102", "cfb reads %r" % stored.get("cfb"))
    expect(stored.get("display_name") == "Alice Meanwhile", "the display name set meanwhile: %r" % stored.get("display_name"))


def editor_email():
    editor("101", "General")
    before = boss("GET", D + "/user_settings/101").get("email_address")
    try:
        c.type("E-mail address", "not-an-email")
        c.button("Save").click()
        c.shows("Enter e-mail addresses such as ann@example.com, separated by semicolons.")
        c.shows("Please correct the marked fields. Nothing was sent.")
        c.focus_on(label="E-mail address")
        c.look("editor-email-refused")
        stored = boss("GET", D + "/user_settings/101").get("email_address")
        expect(stored == before, "a wrong e-mail address was stored: %r (was %r)" % (stored, before))
        c.type("E-mail address", "Alice Desk <alice@example.com>; alice.home@example.com")
        c.button("Save").click()
        c.shows("Saved")
        stored = boss("GET", D + "/user_settings/101").get("email_address")
        expect(stored == "Alice Desk <alice@example.com>; alice.home@example.com", "the e-mail addresses read %r" % stored)
    finally:  # the welcome e-mail of a later case goes to the address of before
        boss("POST", D + "/user_settings/101", {"email_address": before})


def editor_kinds():
    """Each setting as its kind says: choices with their words, a check
    box, a not set/on/off switch, numbers to dial and accounts picked from
    the domain's (by keyboard), a number and a network list refused on the
    field, time ranges, the time zone and the language; each read back."""
    try:
        kinds_of_101()
    finally:
        # The later cases register 101 from loopback and sign in as 101 in English.
        boss("POST", D + "/user_settings/101", {"auth_adr": "", "pcap": "", "lang_web": "", "tz": ""})


def kinds_of_101():
    editor("101", "Forwarding")
    c.look("editor-forwarding")
    c.choose("Call waiting", "Refused for outside callers")
    c.choose("Busy on busy", "On")
    c.choose("Callers forwarded when busy", "External callers")
    c.pick("Forward all calls to", "10", "102")
    c.type_offered("Ring along", "102").send_keys(Keys.ENTER)
    c.wait('return document.querySelector("ul.picked").innerText.includes("102")', "102 is not picked to ring along")
    c.button("Save").click()
    c.shows("Saved")
    row = boss("GET", D + "/user_settings/101")
    expect((row.get("cw"), row.get("bob"), row.get("cfb_numbers"), row.get("cfa"), row.get("hunt")) ==
           ("external", "true", "external", "102", "102"), "the forwarding reads %r" % row)
    # When forwarding all calls applies: within Monday's office times and
    # on the holidays; a date that is none is refused on the field.
    c.choose("When Times of forwarding all calls applies", "Within the times below")
    c.labelled_button("Add a time range to Times of forwarding all calls, Monday").click()
    c.focus_on(label="Times of forwarding all calls, Monday: start of range 1")
    c.keys("8:00", Keys.TAB, "17:00")
    c.type("Holidays, counted as within the times", "12/24 13/45")
    c.look("editor-forwarding-times")
    c.button("Save").click()
    c.shows("Write dates such as 12/24, 24.12.2025 or 20251224")
    c.type("Holidays, counted as within the times", "12/24")
    c.button("Save").click()
    c.shows("Saved")
    times = boss("GET", D + "/user_settings/101").get("cfa_times")
    expect(json.loads(times or "null") == {"selected": "specify", "days": ["8:00-17:00", "", "", "", "", "", ""],
                                          "holidays": "12/24"}, "cfa_times reads %r" % times)
    c.choose("When Times of forwarding all calls applies", "Always")
    c.button("Save").click()
    c.shows("Saved")
    times = boss("GET", D + "/user_settings/101").get("cfa_times")
    expect(times == "", "cfa_times reads %r after Always" % times)
    c.tab("Mailbox")
    c.look("editor-mailbox")
    c.choose("Mailbox on", "Fax only")
    c.type("Messages the mailbox keeps", "-1")
    c.button("Save").click()
    c.shows("The number is too small.")
    c.focus_on(label="Messages the mailbox keeps", invalid=True)
    c.type("Messages the mailbox keeps", "50")
    c.button("Save").click()
    c.shows("Saved")
    c.tab("E-mail")
    c.field("E-mail on blocked calls").click()
    c.button("Save").click()
    c.shows("Saved")
    c.tab("Office hours")
    c.labelled_button("Add a time range to Office hours Monday").click()
    c.focus_on(label="Office hours Monday: start of range 1")
    c.keys("8:00", Keys.TAB, "12:30")
    c.button("Save").click()
    c.shows("Saved")
    # The server refuses times, numbers and addresses of the wrong form as
    # the fields do, and stores nothing of the request.
    c.refuses("boss", "POST", D + "/user_settings/101", {"hours_tue": "office hours", "first_name": "X"}, "not_time", "hours_tue")
    c.refuses("boss", "POST", D + "/user_settings/101", {"cell_dis": "abc!"}, "not_phone_number", "cell_dis")
    c.refuses("boss", "POST", D + "/user_settings/101", {"auth_adr": "999.1.1.1"}, "not_addresses", "auth_adr")
    expect(boss("GET", D + "/user_settings/101").get("first_name") != "X", "a refused request stored the first name")
    # The cell phones ring while the service flag "night" is not set: the
    # rule chosen in words, the flag by its name.
    c.tab("Cell phone")
    c.choose("Cell phone at night", "While a service flag is not set")
    c.choose("Cell phone at night: service flag", "night")
    c.look("editor-cell")
    c.button("Save").click()
    c.shows("Saved")
    night = next(u["id"] for u in boss("GET", D + "/users") if u["name"] == "night")
    expect(boss("GET", D + "/user_settings/101").get("cell_night") == "-%s" % night,
           "cell_night reads %r" % boss("GET", D + "/user_settings/101").get("cell_night"))
    # Fixed sets are chosen, codecs picked in their order.
    c.tab("Features")
    c.choose("SIP transport", "TLS (encrypted)")
    c.pick("Codecs", "g7", "g722")
    c.pick("Codecs", "ala", "alaw")
    c.look("editor-features")
    c.button("Save").click()
    c.shows("Saved")
    row = boss("GET", D + "/user_settings/101")
    expect((row.get("siptrans"), row.get("codecs")) == ("tls", "g722 alaw"), "the features read %r" %
           {n: row.get(n) for n in ("siptrans", "codecs")})
    c.tab("Administrator")
    c.look("editor-admin")
    # A door opener that is no web address and a credit that is no
    # amount: each refused on its field, which takes the focus, and the
    # server keeps what it had.
    for label, typed, said, column in (("Door opener URL", "not a url", "Enter a web address", "door_url"),
                                       ("Credit", "abc", "Enter an amount such as 12.50.", "credit")):
        before = boss("GET", D + "/user_settings/101").get(column)
        c.type(label, typed)
        c.button("Save").click()
        c.problem_on(label, said)
        expect(boss("GET", D + "/user_settings/101").get(column) == before,
               "101's %s reads %r" % (column, boss("GET", D + "/user_settings/101").get(column)))
        if column == "credit":
            c.look("editor-admin-refused")
        c.type(label, before or "")
    c.choose("Access level", "The second room plan")
    c.type("Addresses allowed to register", "999.1.1.1")
    c.button("Save").click()
    c.shows("Enter IP addresses or networks such as 192.168.1.0/24")
    c.focus_on(label="Addresses allowed to register", invalid=True)
    c.type("Addresses allowed to register", "192.168.1.0/24 10.0.0.5")
    c.choose("Capture packets", "On until switched off")
    c.button("Save").click()
    c.shows("Saved")
    c.tab("General")
    def second_tone():
        # The field is drawn anew once the ring tones are read: found again
        # on each try, and the choice read back from the field drawn last.
        melody = Select(c.field("Ring melody"))
        if len(melody.options) < 2:
            return None
        value = melody.options[1].get_property("value")
        melody.select_by_index(1)
        return value if Select(c.field("Ring melody")).first_selected_option.get_property("value") == value else None
    tone = c.wait_for(second_tone, "the ring melody offers no ring tone")
    c.choose("Time zone", "Europe/Berlin (Germany (most of Germany))")
    c.choose("Language of the web pages", "Deutsch (de)")
    c.button("Save").click()
    c.shows("Saved")
    row = boss("GET", D + "/user_settings/101")
    got = {n: row.get(n) for n in ("mb_enable", "mb_size", "email_black_call", "hours_mon", "auth_adr", "pcap", "tz", "lang_web",
                                   "access_level", "melody")}
    expect(got == {"mb_enable": "fax", "mb_size": "50", "email_black_call": "true", "hours_mon": "8:00-12:30",
                   "auth_adr": "192.168.1.0/24 10.0.0.5", "pcap": "true", "tz": "Europe/Berlin", "lang_web": "de",
                   "access_level": "1", "melody": tone}, "the settings read %r" % got)
    c.look("editor-general")


def aliases():
    editor("101", "Aliases")
    c.type("New alias or number", "+4930123456")
    c.button("Add").click()
    c.shows("+4930123456 added")
    c.wait('return document.querySelector(".alias-list").innerText.includes("+4930123456")', "the number is not listed")
    c.look("editor-aliases")
    expect("+4930123456" in json.dumps(c.rest("boss", "GET", "/rest/account/101@%s/alias" % DOMAIN)), "no number over REST")
    editor("102", "Aliases")
    c.type("New alias or number", "alice")
    c.button("Add").click()
    c.shows("alice is already in use")
    expect(not [e for e in c.driver.find_elements(By.TAG_NAME, "button") if e.text.startswith("Delete 102")],
           "102's last alias is offered for deletion")


CSV_CREATE = "type,alias,first_name\nextensions,104,Dora\n,105,Eve\nextensions,101,Again\n"
CSV_UPDATE = "type,alias,first_name\nextensions,104,Dorothea\nextensions,999,Nobody\n"


def csv_import(text, button):
    c.button("Import CSV").click()
    area = c.field("Or paste the CSV text")
    area.clear()
    area.send_keys(text)
    c.confirm(button)


def csv():
    accounts()
    csv_import(CSV_CREATE, "Create")
    c.shows("2 lines were not carried out")
    c.shows("Line 3")
    c.shows("Line 4")
    c.shows("Columns used: type, alias, first_name")
    c.look("csv-import")
    c.confirm("Close")
    expect("104" in names() and "105" not in names(), "the accounts after the import: %s" % names())
    csv_import(CSV_UPDATE, "Update")
    c.shows("The domain has no such account: not found")
    c.confirm("Close")
    expect(extension("104")["first_name"] == "Dorothea", "104's first name: %r" % extension("104")["first_name"])
    # The export holds no password and, imported again, changes nothing.
    downloads = os.path.join(c.directory, "downloads")
    os.makedirs(downloads, exist_ok=True)
    c.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    before = boss("GET", D + "/extensions?size=-1")
    c.button("Export CSV").click()
    file = os.path.join(downloads, DOMAIN + "-extensions.csv")
    c.wait_for(lambda: os.path.exists(file) and os.path.getsize(file) > 0, "no export arrived")
    with open(file, encoding="utf-8") as f:
        exported = f.read()
    expect("104" in exported and "alice" in exported, "the export: %s" % exported)
    for secret in (known["101"], known["101web"], "Sip-Pass-102x", "Web-Pass-102x"):
        expect(secret not in exported, "the export holds a password")
    c.button("Import CSV").click()
    c.field("CSV file").send_keys(file)
    c.wait('return document.querySelector("dialog[open] textarea").value.length > 10', "the file was not read")
    c.confirm("Update")
    # The update finds accounts as calls do, which skips the disabled 40
    # and 41: their lines are named, and nothing else is.
    c.shows("2 lines were not carried out")
    refused = c.driver.find_element(By.CSS_SELECTOR, "dialog[open] table").text
    expect("extensions | 40" in refused and "extensions | 41" in refused and "101" not in refused,
           "the refused lines of the export: %s" % refused)
    c.confirm("Close")
    keep = ("name", "alias", "first_name", "display_name", "email_address", "dial_plan", "disabled")
    after = boss("GET", D + "/extensions?size=-1")
    expect([{k: r.get(k) for k in keep} for r in after] == [{k: r.get(k) for k in keep} for r in before],
           "the import of the export changed something")
    expect(registers("101", known["101"]), "baresip does not register after the import")


def bulk_action(rows, action, **extra):
    accounts()
    for row in rows:
        pick(row)
    c.choose("Action on the selected", action)
    for label, text in extra.items():
        c.choose(label, text)
    c.button("Apply").click()


def bulk():
    bulk_action(["101", "102"], "Disable")
    c.shows("Disable: the result")
    userlist = boss("GET", D + "/userlist")["accounts"]
    state = {r["account"]: r["disabled"] for r in userlist}
    expect(state.get("101") == "true" and state.get("102") == "true", "the user list: %s" % state)
    c.confirm("Close")
    bulk_action(["101", "102"], "Enable")
    c.shows("Enable: the result")
    c.confirm("Close")
    boss("POST", D + "/dialplans", {"name": "Office"})
    plan = next(p for p in boss("GET", D + "/dialplans") if p["name"] == "Office")
    bulk_action(["101"], "Set the dial plan", **{"Dial plan": "Office"})
    c.shows("Set the dial plan: the result")
    c.confirm("Close")
    expect(extension("101")["dial_plan"] == str(plan["value"]), "101's plan: %r" % extension("101")["dial_plan"])
    old = known["101"]
    bulk_action(["101"], "Draw new SIP passwords")
    c.shows("Draw new SIP passwords: the result")
    drawn = c.wait_for(lambda: c.driver.find_element(By.CSS_SELECTOR, "dialog[open] table td code").text.strip(), "no value")
    c.confirm("Close")
    expect(registers("101", drawn), "baresip does not register with the drawn password")
    expect(not registers("101", old), "baresip still registers with the old password")
    known["101"] = drawn
    bulk_action(["101"], "Send the welcome e-mail")
    c.shows("Send the welcome e-mail: sent for 1 account")
    mail = os.path.join(os.getcwd(), "mail")
    c.wait_for(lambda: any("alice@example.com" in open(f, encoding="utf-8").read()
                           for f in glob.glob(os.path.join(mail, "*.json"))), "no welcome e-mail reached aiosmtpd")


def deletes():
    accounts()
    pick("102")
    c.button("Delete selected").click()
    c.shows("Delete 1 account?")
    c.confirm("Cancel")
    expect("102" in names(), "a cancelled delete removed 102")
    boss("POST", D + "/addacc", {"type": "extensions", "account_ext": "a b"})
    expect("a b" in names(), "no extension 'a b' over REST: %s" % names())
    accounts(reload=True)
    pick("a b")
    c.button("Delete selected").click()
    c.confirm("Delete")
    c.wait_for(lambda: "a b" not in names(), "'a b' was not deleted")
    # The focus goes on with the list: the row that took the deleted one's place.
    c.focus_in_row("after the bulk delete")


def app_code():
    c.check_logs()
    editor("101", "App login")
    c.button("Show app login code")
    requested = [json.loads(e["message"])["message"].get("params", {}).get("request", {}).get("url", "")
                 for e in c.driver.get_log("performance")]
    expect(not [u for u in requested if "login_cred" in u], "login_cred was asked before the click")
    c.button("Show app login code").click()
    code = c.wait_for(lambda: c.driver.find_element(By.CSS_SELECTOR, 'svg[role="img"]'), "no code")
    c.look("editor-app")
    token = json.loads(c.qr_text(code))["t"]
    status, body = c.curl(None, "GET", "/rest/system/token?token=" + token)
    redeemed = json.loads(body)
    expect(status == 200 and redeemed.get("username") == "101", "the token redeemed as %s" % body)


def groups():
    c.link("Permission groups").click()
    c.shows("The domain has no permission groups.")
    c.link("New group").click()
    c.type("Name", "Operators")
    c.type_offered("Member", "101")
    c.button("Add").click()
    c.field("See the calls").click()
    c.button("Save").click()
    c.shows("Operators saved")
    c.shows("Stored members")
    c.look("group-editor")
    answer = c.rest("u101", "GET", "/rest/user/101@%s/groups?permission=viewcalls" % DOMAIN)
    expect(answer is True, "101 holds viewcalls: %r" % answer)
    c.button("Remove 101").click()
    c.confirm("Remove")
    c.shows("101 removed")
    answer = c.rest("u101", "GET", "/rest/user/101@%s/groups?permission=viewcalls" % DOMAIN)
    expect(answer is False, "101 still holds viewcalls: %r" % answer)
    c.screen("Back to the groups", "Operators", "groups")


def history():
    editor("101", "History")
    c.shows("cfb")
    c.wait('return document.querySelector("main").innerText.includes("boss")', "the log does not name the administrator")
    c.look("editor-history")
    c.button("Clear the log").click()
    c.confirm("Clear the log")
    c.shows("The change log is empty")
    expect(boss("GET", "/rest/user/101@%s/log" % DOMAIN) == [], "the log is not empty")


def keyboard():
    """The accounts by keyboard alone: the kinds' tabs and the editor's
    tabs (whose choice is in the address) follow the arrows with the focus;
    "New extension" opens its dialog with the focus in its first field,
    Enter on the empty form keeps it there, marked, Tab goes on to the next
    field, and Escape closes the dialog, sends nothing and gives the focus
    back to the button."""
    accounts()
    c.focus(c.wait_for(lambda: c.driver.execute_script(
        'return [...document.querySelectorAll("[role=tab]")].find((b) => b.innerText.trim() === "Extensions")'), "no tab"))
    c.keys(Keys.ARROW_RIGHT)
    c.focus_on(role="tab", text="Service flags", selected="true")
    c.wait('return location.hash === "#/accounts/srvflags"', "the kind's tab is not in the address")
    c.keys(Keys.HOME)
    c.focus_on(role="tab", text="Extensions", selected="true")
    c.focus(c.button("New extension"))
    c.keys(Keys.ENTER)
    c.focus_on(label="Names (for example 101/alice)", inDialog=True, why="a dialog takes the focus")
    c.keys(Keys.ENTER)
    c.focus_on(label="Names (for example 101/alice)", invalid=True)
    c.keys("170", Keys.TAB)
    c.focus_on(label="First name", inDialog=True)
    c.keys(Keys.ESCAPE)
    c.wait('return !document.querySelector("dialog[open]")', "Escape did not close the dialog")
    c.focus_on(text="New extension", why="the focus goes back to the button that opened the dialog")
    expect("170" not in names(), "the closed dialog made 170")
    editor("101", "General")
    c.focus(c.wait_for(lambda: c.driver.execute_script('return document.querySelector("[role=tab][aria-selected=true]")'),
                       "no selected tab"))
    c.keys(Keys.ARROW_RIGHT)
    c.focus_on(role="tab", text="Picture", selected="true")
    c.wait('return location.hash === "#/accounts/extensions/101/picture"', "the editor's tab is not in the address")
    c.keys(Keys.ARROW_LEFT)
    c.focus_on(role="tab", text="General", selected="true")


def refusals():
    c.sign_in("101@" + DOMAIN, known["101web"], "usr_index.htm")
    expect("Accounts" not in c.menu(), "a user has an Accounts entry")
    c.open("usr_index.htm#/accounts")
    c.shows("This page is not available to you.")
    c.log_in("bee", "bee@b.test", "Bee-Pass-33x")
    for method, path, body in (("GET", D + "/extensions", None), ("POST", D + "/addacc", {"type": "extensions", "account_ext": "150"}),
                               ("GET", D + "/user_settings/101", None), ("POST", D + "/domain_action",
                                                                          {"type": "accounts", "action": "disable_selected", "selected": "101"})):
        status, _ = c.curl("bee", method, path, body)
        expect(status == 403, "b.test's administrator: %s %s answered %d" % (method, path, status))
    c.rest("admin", "POST", "/rest/system/config", {"ac_dom_admin": "false"})
    c.sign_in(BOSS, BOSS_PASSWORD, "dom_index.htm")
    accounts()
    c.shows("102")
    buttons = [e.text.strip() for e in c.driver.find_elements(By.TAG_NAME, "button")]
    expect("New extension" not in buttons and "Delete selected" not in buttons and "Import CSV" not in buttons,
           "creating or deleting is offered: %s" % buttons)
    c.rest("admin", "POST", "/rest/system/config", {"ac_dom_admin": "true"})


c.case("an extension is made with drawn passwords that register, not twice and not past the limit", create,
       refusals=(r"/addacc 400", r"/addacc 403"))
c.case("the editor checks the policy and the history of passwords", editor_passwords)
c.case("forwarding is saved without undoing a change made meanwhile", editor_forwarding)
c.case("a wrong e-mail address is refused before it is sent, a list of them is saved", editor_email)
c.case("each setting is shown and checked as its kind says, and read back", editor_kinds)
c.case("aliases are added, refused when taken, and the last is kept", aliases, refusals=(r"/alias 404",))
c.case("the CSV import names its refused lines, the update its unknown names, the export imports unchanged", csv)
c.case("bulk actions disable, set the plan, draw passwords and send the welcome e-mail", bulk)
c.case("a cancelled delete keeps the account; a name with a blank is deleted", deletes)
c.case("the app login code is asked for only on the click and its token logs in", app_code)
c.case("a permission group grants its members and no longer the removed one", groups)
c.case("the change log names the change and its author and is cleared", history)
c.case("the kinds, the editor's tabs and the new extension's dialog work by keyboard alone", keyboard)
c.case("users, another domain's administrator and ac_dom_admin are refused", refusals,
       refusals=(r"/rest/domain/pbx.test/\S+ 403",))
c.finish()
