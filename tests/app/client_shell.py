#!/usr/bin/env python3
"""The foundation's suite (client_shell_interop.cpp): sign-in, menus by role,
the current domain, languages, the classic pages."""
import client
from client import expect

c = client.client_from_arguments()
USER, USER_PASSWORD = "101@pbx.test", "Web-Pass-101x"


def menu():
    return c.driver.execute_script(
        'return [...document.querySelectorAll("nav.menu a")].map((a) => a.textContent.trim())')


def signin_refusals():
    c.open("welcome.htm")
    c.field("Name")
    c.look("signin")
    c.type("Name", "101")
    c.type("Password", USER_PASSWORD)
    c.button("Sign in").click()
    c.shows("Name or password is wrong")
    c.shows("Users sign in as extension@domain, for example 110@pbx.example")
    c.type("Name", "101@pbx.test")
    c.type("Password", "wrong")
    c.button("Sign in").click()
    c.wait('return !document.body.innerText.includes("Users sign in as")', "the hint stays for a name with a domain")
    c.shows("Name or password is wrong")
    expect(c.driver.get_cookie("session") is None, "a refused sign-in set a session")


def user_lands_on_its_page():
    c.sign_in(USER, USER_PASSWORD, "usr_index.htm")
    expect(menu() == ["Overview", "Classic pages"], "the user's menu: %s" % menu())
    c.shows("101")
    expect(not c.driver.find_elements("css selector", "main img"), "no image was made from a display name")
    c.look("user-home")
    # The administrators' page sends a user to its own.
    c.open("reg_index.htm")
    c.wait('return location.pathname.endsWith("/usr_index.htm")', "the user stayed on reg_index.htm")
    c.log_in("user", USER, USER_PASSWORD)
    status, _ = c.curl("user", "GET", "/rest/system/domains")
    expect(status == 403, "a user's GET /rest/system/domains answered %d" % status)


def address_outside_the_menu():
    c.open("usr_index.htm#/domains")
    c.shows("This page is not available to you.")
    c.look("not-available")
    c.link("Go to the start page").click()
    c.wait('return !!document.querySelector("main [data-screen=home]")', "the start page did not come back")


def administrator_switches_domain():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    expect("Classic pages" in menu(), "the administrator's menu: %s" % menu())
    c.shows("No domain")
    c.field("Work in domain").send_keys("pbx.test")
    c.button("Switch").click()
    c.shows("Now working in pbx.test.")
    c.wait('return document.querySelector(".current-domain").textContent === "pbx.test"', "the frame does not name pbx.test")
    c.driver.refresh()
    c.wait('return document.querySelector(".current-domain")?.textContent === "pbx.test"', "pbx.test is gone after a reload")
    c.look("admin-in-domain")
    c.button("Leave the domain").click()
    c.wait('return document.querySelector(".current-domain").textContent === "No domain"', "the domain stays")


def domain_administrator():
    c.sign_in("boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")
    c.wait('return document.querySelector(".current-domain").textContent === "pbx.test"', "the domain is not named")
    expect(not c.driver.find_elements("id", "switch-domain"), "a domain administrator has a domain switcher")
    c.look("domain-home")
    c.log_in("boss", "boss@pbx.test", "Boss-Pass-19x")
    status, _ = c.curl("boss", "GET", "/rest/system/domains")
    expect(status == 403, "a domain administrator's GET /rest/system/domains answered %d" % status)
    status, _ = c.curl("boss", "GET", "/rest/domain/b.test/config")
    expect(status == 403, "pbx.test's administrator read b.test's config: %d" % status)


def german_throughout():
    c.sign_in(USER, USER_PASSWORD, "usr_index.htm")
    c.field("Language").send_keys("Deutsch")
    c.shows("Übersicht")
    c.driver.refresh()
    c.wait('return !!document.querySelector("main [data-screen=home]")', "the page did not come back")
    c.shows("Abmelden")
    c.look("user-home-de", german=True)
    c.log_in("user", USER, USER_PASSWORD)
    # The browser's own session says "de" too.
    lang = c.driver.execute_async_script(
        'const done = arguments[0]; fetch("/rest/system/session").then((r) => r.json()).then((s) => done(s.lang))')
    expect(lang == "de", "GET session says %r after the reload" % lang)
    c.button("Abmelden").click()
    c.wait('return location.pathname.endsWith("/welcome.htm") && !!document.getElementById("signin")', "no sign-in")
    c.shows("Kennwort")
    c.look("signin-de", german=True)
    # The choice stays with the browser until it is changed back.
    c.field("Sprache").send_keys("English")
    c.shows("Password")


def classic_pages():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Classic pages").click()
    c.wait('return location.pathname.endsWith("/reg_classic.htm") && !!document.getElementById("settings")',
           "reg_classic.htm did not open")


c.case("the sign-in refuses a wrong name or password, with the hint for a name without a domain", signin_refusals)
c.case("a user lands on its own page with its own menu, and is refused the system's", user_lands_on_its_page)
c.case("an address outside the menu is not available", address_outside_the_menu)
c.case("a system administrator switches the domain, which stays after a reload", administrator_switches_domain)
c.case("a domain administrator has no switch and no other domain", domain_administrator)
c.case("a German run shows German throughout, also after a reload", german_throughout)
c.case("the classic pages are one menu entry away", classic_pages)
c.finish()
