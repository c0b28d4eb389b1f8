#!/usr/bin/env python3
"""The system administrators' suite (client_system_interop.cpp): domains and
their properties, system administrators, system settings."""
import os

import client
from client import expect

c = client.client_from_arguments()
SUPER = "super"


def domain_names(who=SUPER):
    return sorted(d["name"] for d in c.rest(who, "GET", "/rest/system/domains").values())


def row_of(name):
    """The list row whose first cell names `name`."""
    return c.wait_for(lambda: next(r for r in c.driver.find_elements("css selector", "section.list tbody tr")
                                   if r.find_elements("css selector", "td")[1].text.strip() == name),
                      "no row " + name)


def confirm(text):
    """Clicks `text` in the open dialog."""
    c.wait_for(lambda: next(b for b in c.driver.find_elements("css selector", "dialog[open] button")
                            if b.text.strip() == text), "no dialog button " + text).click()


def domains():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.log_in(SUPER, c.admin_name, c.admin_password)
    c.link("Domains").click()
    c.shows("base.test")
    c.type("Names", "pbx.test")
    c.button("Create domain").click()
    c.shows("Created: pbx.test.")
    expect("pbx.test" in domain_names(), "pbx.test is not listed: %s" % domain_names())
    row_of("pbx.test")
    c.look("domains")
    for name, message in (("pbx.test", "That name is in use."), ("bad name!", "Not a valid domain name.")):
        c.type("Names", name)
        c.button("Create domain").click()
        c.shows(message)
    expect(domain_names() == ["base.test", "pbx.test"], "the refusals made domains: %s" % domain_names())
    # "Work in this domain" after creating one.
    c.type("Names", "gone.test")
    c.button("Create domain").click()
    c.shows("Created: gone.test.")
    c.button("Work in this domain").click()
    c.wait('return document.querySelector(".current-domain").textContent === "gone.test"', "not working in gone.test")
    c.button("Leave the domain").click()
    c.wait('return document.querySelector(".current-domain").textContent === "No domain"', "the domain stays")
    # Deleted after naming it.
    row_of("gone.test").find_element("css selector", "td.pick input").click()
    c.button("Delete selected").click()
    c.shows("Delete 1 domains with all their accounts?")
    confirm("Delete")
    c.shows("gone.test was deleted.")
    expect("gone.test" not in domain_names(), "gone.test is still listed")


def backup_restore():
    c.rest(SUPER, "POST", "/rest/domain/pbx.test/addacc", {"type": "extensions", "account_ext": "201"})
    before = os.listdir(c.downloads())
    for note in c.driver.find_elements("css selector", ".toast .close"):
        note.click()
    row_of("pbx.test").find_element("link text", "Download backup").click()
    backup = c.downloaded(r".*-pbx\.test\.tar", before)
    c.rest(SUPER, "DELETE", "/rest/domain/pbx.test/addacc/201")
    names = lambda: [a["name"] for a in c.rest(SUPER, "GET", "/rest/domain/pbx.test/users")]  # noqa: E731
    expect("201" not in names(), "201 was not deleted")
    c.field("Into domain").send_keys("pbx.test")
    c.field("Backup file (.tar)").send_keys(backup)
    c.button("Restore").click()
    c.shows("Restore pbx.test from the backup?")
    c.look("domains-restore")
    confirm("Restore")
    c.shows("pbx.test was restored from the backup.")
    expect("201" in names(), "201 is not back after the restore: %s" % names())


def domain_properties():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Domains").click()
    c.button("pbx.test").click()
    c.shows("Domain pbx.test")
    c.type("Names of the domain", "pbx.test\nalt.test")
    c.button("Save the names").click()
    c.shows("The names were saved.")
    config = c.rest(SUPER, "GET", "/rest/domain/pbx.test/config")
    expect(sorted(config["alias"]) == ["alt.test", "pbx.test"], "the names read back: %s" % config["alias"])
    c.type("Most extensions max_extensions", "2")
    c.button("Save").click()
    c.shows("The domain's settings were saved.")
    expect(c.rest(SUPER, "GET", "/rest/domain/pbx.test/config")["max_extensions"] == "2", "max_extensions is not 2")
    status = c.rest(SUPER, "GET", "/rest/domain/pbx.test/status/extensions-full")
    expect(status["limit"] == 2, "the status says %s" % status)
    c.rest(SUPER, "POST", "/rest/domain/pbx.test/addacc", {"type": "extensions", "account_ext": "202"})
    code, text = c.curl(SUPER, "POST", "/rest/domain/pbx.test/addacc", {"type": "extensions", "account_ext": "203"})
    expect(code == 403 and "over_limit" in text, "a third extension answered %d %s" % (code, text))
    # A domain administrator: refused with a weak password, added with a
    # strong one.
    c.type("Name", "boss")
    c.type("Password", "abc")
    c.type("Password again", "abc")
    c.button("Add").click()
    c.shows("The password is too weak")
    expect(c.rest(SUPER, "GET", "/rest/domain/pbx.test/config")["admins"] == [], "a weak password made boss")
    c.type("Password", "Boss-Pass-19x")
    c.type("Password again", "Boss-Pass-19x")
    c.button("Add").click()
    c.shows("boss was added.")
    c.shows("Limits and usage")
    c.look("domain-properties")
    admins = c.rest(SUPER, "GET", "/rest/domain/pbx.test/config")["admins"]
    expect([a["name"] for a in admins] == ["boss"], "the domain's administrators: %s" % admins)


def domain_administrator_is_kept_out():
    c.sign_in("boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")
    c.wait('return document.querySelector(".current-domain").textContent === "pbx.test"', "boss is not in pbx.test")
    menu = c.driver.execute_script('return [...document.querySelectorAll("nav.menu a")].map((a) => a.textContent)')
    expect(not {"Domains", "System administrators", "System settings"} & set(menu), "boss's menu: %s" % menu)
    c.log_in("boss", "boss@pbx.test", "Boss-Pass-19x")
    for method, url, body in (("GET", "/rest/system/domains", None), ("GET", "/rest/system/certs", None),
                              ("POST", "/rest/system/config", {"log_keep": "9"}),
                              ("POST", "/rest/domain/base.test/admin", {"admin": {"name": "boss", "password": "X-Pass-93zq"}})):
        code, _ = c.curl("boss", method, url, body)
        expect(code == 403, "boss's %s %s answered %d" % (method, url, code))


def signs_in(name, password):
    return c.log_in("probe", name, password) != ""


def administrators():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("System administrators").click()
    c.field("Name")
    c.look("administrators")
    c.type("Name", "ops")
    c.type("E-mail", "ops@corp.example")
    c.type("Password", "abc")
    c.type("Password again", "abc")
    c.button("Add").click()
    c.shows("The password is too weak")
    c.shows("Please correct the marked fields. Nothing was sent.")
    expect(c.rest(SUPER, "GET", "/rest/system/administrators") == [], "a weak password made an administrator")
    c.type("Password", "Ops-Pass-27x")
    c.type("Password again", "Ops-Pass-27x")
    c.button("Add").click()
    c.shows("ops was added.")
    listed = c.rest(SUPER, "GET", "/rest/system/administrators")
    expect(listed == [{"name": "ops", "email": "ops@corp.example", "phone": "", "adr": ""}], "listed: %s" % listed)
    c.sign_in("ops", "Ops-Pass-27x", "reg_index.htm")
    c.link("Domains").click()
    c.shows("pbx.test")
    # The e-mail changed alone keeps the password.
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("System administrators").click()
    c.button("ops").click()
    c.type("E-mail", "ops@other.example")
    c.look("administrators-change")
    c.button("Save").click()
    c.shows("ops was changed.")
    expect(c.rest(SUPER, "GET", "/rest/system/administrators")[0]["email"] == "ops@other.example", "the e-mail stays")
    expect(signs_in("ops", "Ops-Pass-27x"), "ops lost its password with the e-mail change")
    c.button("Delete ops").click()
    confirm("Delete")
    c.shows("ops was deleted.")
    expect(c.rest(SUPER, "GET", "/rest/system/administrators") == [], "ops is still listed")
    expect(not signs_in("ops", "Ops-Pass-27x"), "a deleted administrator still signs in")


def config(name):
    return c.rest(SUPER, "GET", "/rest/system/config?name=" + name)


def settings():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("System settings").click()
    c.shows("Logging")
    c.look("settings")
    c.type("Search settings by label or name", "log_keep")
    keep = "Days to keep the log log_keep"
    c.type(keep, "abc")
    c.shows("Enter a whole number.")
    c.button("Save").click()
    c.shows("Please correct the marked fields. Nothing was sent.")
    expect(config("log_keep") in ("", "3"), "log_keep became %r" % config("log_keep"))
    c.type(keep, "5")
    c.button("Save").click()
    c.shows("The settings were saved.")
    c.look("settings-found")
    expect(config("log_keep") == "5", "log_keep reads %r" % config("log_keep"))


c.case("a domain is made, refused twice with its messages, worked in and deleted", domains)
c.case("a domain's backup downloaded and restored brings a deleted extension back", backup_restore)
c.case("a domain's names and limit are kept, the limit holds, and its administrator needs a strong password",
       domain_properties)
c.case("a domain administrator sees no system entry and is refused the system's resources", domain_administrator_is_kept_out,
       refusals=(r"/rest/system/",))
c.case("a system administrator is refused a weak password, added, changed and deleted", administrators)
c.case("a number setting refuses a word and keeps a number", settings)
c.finish()
