#!/usr/bin/env python3
"""The foundation's suite (client_shell_interop.cpp): sign-in, second factor
and forgotten password, the move to HTTPS, menus by role, the current
domain, Login as, Edit texts, languages, the WebSocket and the end of a
session, the classic pages."""
import email
import glob
import json
import os
import re
import signal
import threading
import time

import client
from client import expect
from selenium.webdriver.common.keys import Keys

c = client.client_from_arguments()
USER, USER_PASSWORD = "101@pbx.test", "Wb7-Kq2_Zx9*Mn4!"
MAIL = os.path.join(os.path.dirname(c.server_dir), "mail")


def current(selector):
    return c.driver.execute_script('return document.querySelector(%s)?.textContent ?? ""' % json.dumps(selector))


def mails():
    return sorted(glob.glob(os.path.join(MAIL, "*.eml")), key=lambda p: int(os.path.basename(p).split(".")[0]))


def next_mail(count_before):
    """The text of the first mail after the first `count_before`, waited for."""
    found = c.wait_for(lambda: mails()[count_before] if len(mails()) > count_before else None, "no mail arrived", 30)
    message = email.message_from_binary_file(open(found, "rb"))
    parts = [p.get_payload(decode=True) for p in message.walk() if not p.is_multipart()]
    return b"\n".join(p for p in parts if p).decode("utf-8", "replace")


def signin_refusals():
    c.open("welcome.htm")
    c.field("Name")
    c.look("signin")
    c.type("Name", "101")
    c.type("Password", USER_PASSWORD)
    c.button("Sign in").click()
    c.shows("Name or password is wrong")
    c.shows("Users sign in as extension@domain, for example 110@pbx.example; "
            "a domain's administrators as name@domain, for example boss@pbx.example")
    c.type("Name", "101@pbx.test")
    c.type("Password", "wrong")
    c.button("Sign in").click()
    c.wait('return !document.body.innerText.includes("Users sign in as")', "the hint stays for a name with a domain")
    c.shows("Name or password is wrong")
    expect(c.driver.get_cookie("session") is None, "a refused sign-in set a session")


# The mailed code, when it was asked for and when its mail had come.
CODE = {}


def needs_second_factor():
    c.open("welcome.htm")
    c.type("Name", "102@pbx.test")
    c.type("Password", "Web-Pass-102x")
    c.button("Sign in").click()
    c.shows("Your account needs a second factor")


def second_factor():
    """A code is valid from 5 s after the server made it, which it did after
    the person asked: an attempt the server answered within 5 s of the
    asking was early and is refused.  A busy machine may answer later
    (then the code may be valid, and the person asks for a new one, which
    replaces the old; the later case signs in with the last)."""
    early = None
    for _ in range(3):
        c.without_session()
        needs_second_factor()
        before = len(mails())
        c.button("Send code by e-mail").click()
        CODE["sent"] = time.monotonic()
        c.shows("A code is on its way by e-mail.")
        CODE["code"] = re.search(r"\b(\d{6})\b", next_mail(before)).group(1)
        CODE["arrived"] = time.monotonic()
        c.type("Code", CODE["code"])
        c.button("Sign in").click()
        refused = c.wait_for(lambda: ("refused" if "The code is wrong or not valid yet" in c.text() else
                                      "signed in" if c.driver.execute_script(
                                          'return location.pathname.endsWith("/usr_index.htm")') else None),
                             "the code was neither refused nor signed in", 30) == "refused"
        answered = time.monotonic() - CODE["sent"]
        expect(refused or answered >= 5, "a code signed in %.1f s after it was asked for" % answered)
        if refused:
            early = answered < 5
            if early:
                break
    expect(early, "three codes took too long to try one within 5 s")
    c.look("second-factor")


def second_factor_later():
    """The person comes back with the mailed code (it is valid from 5 s
    after the server made it, before its mail came); a wrong one is
    refused, the mailed one signs in."""
    time.sleep(max(0.0, 5.5 - (time.monotonic() - CODE["arrived"])))
    c.without_session()
    needs_second_factor()
    c.type("Code", "000000" if CODE["code"] != "000000" else "111111")
    c.button("Sign in").click()
    c.shows("The code is wrong or not valid yet")
    c.type("Code", CODE["code"])
    c.button("Sign in").click()
    c.wait('return location.pathname.endsWith("/usr_index.htm")', "the mailed code did not sign in")


def forgotten_password():
    c.without_session()
    c.open("welcome.htm")
    c.button("Forgot your password?").click()
    c.type("Name", "102@pbx.test")
    before = len(mails())
    c.look("forgotten-password")
    c.button("Send a temporary password").click()
    c.shows("If the name belongs to an account with an e-mail address, a temporary password is on its way.")
    password = re.search(r"\b([0-9A-Za-z]{16})\b", next_mail(before)).group(1)
    c.sign_in("102@pbx.test", password, "usr_index.htm")
    # Nobody learns from the page whether a name exists.
    c.without_session()
    c.open("welcome.htm")
    c.button("Forgot your password?").click()
    c.type("Name", "nobody@pbx.test")
    c.button("Send a temporary password").click()
    c.shows("If the name belongs to an account with an e-mail address, a temporary password is on its way.")


def https_move():
    port = open(os.path.join(c.server_dir, "http.port")).read().strip()
    c.without_session()
    c.driver.get("http://pbx.test:%s/" % port)
    c.wait('return location.protocol === "https:" && location.hostname === "pbx.test" && !!document.getElementById("signin")',
           "the page did not move to HTTPS: " + c.driver.current_url)
    c.type("Name", USER)
    c.type("Password", USER_PASSWORD)
    c.button("Sign in").click()
    c.wait('return location.protocol === "https:" && location.pathname.endsWith("/usr_index.htm")', "no sign-in over HTTPS")


def user_lands_on_its_page():
    # The domain's administrator gives 101 a first name and a last name
    # with mark-up; the home names the user by both.
    c.log_in("boss", "boss@pbx.test", "Boss-Pass-19x")
    c.rest("boss", "POST", "/rest/domain/pbx.test/account/101/user_settings",
           {"table": "users", "settings": [{"name": "display_name", "value": "<img src=x onerror=alert(1)>"},
                                           {"name": "first_name", "value": "Ada"}]})
    c.sent("GET", "")
    c.sign_in(USER, USER_PASSWORD, "usr_index.htm")
    # The visit reads the page's 40 KB of texts once: the sign-in hands
    # them on to the page it leads to.
    c.shows("Your name")
    read = c.sent("GET", r"/rest/system/translation/")
    expect(len([u for u in read if u.endswith("/translation/en/client")]) == 1, "the texts were read as %r" % read)
    # The user's own entries (the portal's screens) follow; no administrator's.
    menu = c.menu()
    expect(menu[:2] == ["Overview", "Classic pages"] and "Accounts" not in menu, "the user's menu: %s" % menu)
    c.shows("Your name: Ada <img src=x onerror=alert(1)>")
    expect(not c.driver.find_elements("css selector", "main img"), "an image was made from a display name")
    c.look("user-home")
    # The administrators' page sends a user to its own.
    c.open("reg_index.htm")
    c.wait('return location.pathname.endsWith("/usr_index.htm")', "the user stayed on reg_index.htm")
    c.log_in("user", USER, USER_PASSWORD)
    status, _ = c.curl("user", "GET", "/rest/system/domains")
    expect(status == 403, "a user's GET /rest/system/domains answered %d" % status)


def opened_by_help():
    """Clicks Help and answers the window it opened, switched to once it
    left its blank start; the caller closes it (`close_help`)."""
    main = c.driver.current_window_handle
    before = set(c.driver.window_handles)
    c.button(c.driver.execute_script('return document.querySelector("button.help").innerText.trim()')).click()
    opened = c.wait_for(lambda: set(c.driver.window_handles) - before, "Help opened no window")
    c.driver.switch_to.window(opened.pop())
    c.wait_for(lambda: c.driver.current_url.startswith("https://"), "the help window stays blank")
    return main


def close_help(main):
    c.driver.close()
    c.driver.switch_to.window(main)


def help_on_the_page_origin():
    """Help opens the user guide served with the client, on the origin the
    page came from (its port too), in the page's language; an
    administrator's own documentation address is followed as set."""
    c.stay_signed_in(USER, USER_PASSWORD, "usr_index.htm")
    for language, page, heading in (("en", "/doc/user-guide.html", "User guide"),
                                    ("de", "/doc/de/user-guide.html", "Benutzerhandbuch")):
        c.language(language)
        main = opened_by_help()
        try:
            expect(c.driver.current_url == c.base + page, "Help opened %s" % c.driver.current_url)
            c.wait_for(lambda: c.driver.find_element("css selector", "h1").text == heading,
                       lambda: "the guide shows %r" % c.text()[:200])
            c.shows("Voicemail" if language == "en" else "Sprachnachrichten")
            c.look("user-guide-" + language, german=language == "de")
        finally:
            close_help(main)
    c.language("en")
    # The system's own documentation address.
    c.log_in("super", c.admin_name, c.admin_password)
    c.rest("super", "POST", "/rest/system/config", {"app_doc": "https://docs.example/pbx/"})
    try:
        main = opened_by_help()
        try:
            expect(c.driver.current_url == "https://docs.example/pbx/user-guide.html", "Help opened %s" % c.driver.current_url)
        finally:
            close_help(main)
    finally:
        c.rest("super", "POST", "/rest/system/config", {"app_doc": ""})


# The help-links file of the data archive, as the server reads it.
HELP_LINKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "web", "helplinks.txt")


def help_links_file():
    """The help keys and the languages of the help bases the file names."""
    keys, languages = [], []
    with open(HELP_LINKS, encoding="utf-8") as f:
        for line in f:
            key, colon, value = line.strip().partition(":")
            if line.startswith("#") or not colon:
                continue
            if key.strip() == "path":
                languages.append((value.split() + ["en"])[1])
            else:
                keys.append(key.strip())
    return keys, languages


def on_the_page_origin(link):
    """A help link of the shipped base (https://localhost/...) as the page
    reaches it: on the suite's server."""
    expect(link.startswith("https://localhost/"), "the help link %r is not on the installation" % link)
    return c.base + link[len("https://localhost"):]


def every_help_page():
    """Each page the help-links file names exists in each language: the
    server's help links (as Help and the welcome e-mail use them) open a
    page of that language, and each link on it opens a page too."""
    keys, languages = help_links_file()
    expect(len(keys) >= 3 and sorted(languages) == ["de", "en"], "the file names %s in %s" % (keys, languages))
    linked = set()
    for language in languages:
        links = c.rest_anonymous("/rest/system/help/%s/%s" % (language, ",".join(keys)))
        for key in keys:
            url = on_the_page_origin(links.get(key, ""))
            status, _ = c.curl(None, "GET", url[len(c.base):])
            expect(status == 200, "the help page of %s in %s, %s, answered %d" % (key, language, url, status))
            c.driver.get(url)
            page = c.wait_for(lambda: c.driver.execute_script(
                'return document.readyState === "complete" && [document.contentType, document.documentElement.lang,'
                ' document.querySelector("h1")?.textContent ?? ""]'), "%s did not load" % url)
            expect(page[0] == "text/html" and page[1] == language and page[2],
                   "%s opens as %s in %r with the heading %r" % (url, page[0], page[1], page[2]))
            if key != "pbx_uguide_link":
                c.look("help-%s-%s" % (key, language), german=language == "de")
            linked |= set(c.driver.execute_script(
                'return [...document.querySelectorAll("a[href]")].map((a) => a.href.split("#")[0])'
                '.filter((h) => h.startsWith(location.origin))'))
    for url in sorted(linked):
        status, _ = c.curl(None, "GET", url[len(c.base):])
        expect(status == 200, "a help page links to %s, which answered %d" % (url, status))


def address_outside_the_menu():
    c.open("usr_index.htm#/domains")
    c.shows("This page is not available to you.")
    c.look("not-available")
    c.link("Go to the start page").click()
    c.wait('return !!document.querySelector("main [data-screen=home]")', "the start page did not come back")


def administrator_switches_domain():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    menu = c.menu()
    expect({"Overview", "Login as", "Edit texts", "Classic pages"} <= set(menu), "the administrator's menu: %s" % menu)
    c.shows("No domain")
    c.choose("Work in domain", "pbx.test")
    c.button("Switch").click()
    c.shows("Now working in pbx.test.")
    c.wait('return document.querySelector(".current-domain").textContent === "pbx.test"', "the frame does not name pbx.test")
    c.driver.refresh()
    c.wait('return document.querySelector(".current-domain")?.textContent === "pbx.test"', "pbx.test is gone after a reload")
    c.look("admin-in-domain")
    c.button("Leave the domain").click()
    c.wait('return document.querySelector(".current-domain").textContent === "No domain"', "the domain stays")


def narrow_frame():
    """At 390 px the top bar names the domain and the account and keeps the
    connection mark; the language, help, sign-out and the domain switcher
    are in the menu, which opens with its button, so the screen starts
    near the top; a domain is switched there."""
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Domains").click()
    c.shows("pbx.test")
    c.driver.set_window_size(390, 900)
    try:
        top = lambda: c.driver.execute_script('return document.querySelector("main h1")?.getBoundingClientRect().top')  # noqa: E731
        c.wait_for(lambda: top() is not None and top() < 220, lambda: "the screen's heading starts at %r px" % top())
        visible = lambda text: c.driver.execute_script(  # noqa: E731
            'return [...document.querySelectorAll("button, label")].some((e) => e.offsetParent && e.textContent.trim()'
            '.startsWith(arguments[0]))', text)
        expect(not visible("Sign out") and not visible("Work in domain"), "the top bar still shows its tools at 390 px")
        c.shows("No domain")
        c.look("narrow-frame")  # (which ends at 1280 px)
        c.driver.set_window_size(390, 900)
        c.button("Menu").click()
        c.wait_for(lambda: visible("Sign out") and visible("Work in domain") and visible("Language"),
                   "the opened menu lacks the frame's tools")
        c.screenshot("narrow-menu-390")
        c.choose("Work in domain", "pbx.test")
        c.button("Switch").click()
        c.shows("Now working in pbx.test.")
        c.wait('return document.querySelector(".current-domain").textContent === "pbx.test"', "the frame does not name pbx.test")
        c.button("Leave the domain").click()
        c.wait('return document.querySelector(".current-domain").textContent === "No domain"', "the domain stays")
    finally:
        c.driver.set_window_size(1280, 900)


def domain_administrator():
    c.sign_in("boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")
    c.wait('return document.querySelector(".current-domain").textContent === "pbx.test"', "the domain is not named")
    expect(not c.driver.find_elements("id", "switch-domain"), "a domain administrator has a domain switcher")
    menu = c.menu()
    expect("Edit texts" not in menu and "Login as" not in menu, "the domain administrator's menu: %s" % menu)
    c.shows("No call in the domain at the moment.")
    c.look("domain-home")
    c.log_in("boss", "boss@pbx.test", "Boss-Pass-19x")
    for method, path, body in (("GET", "/rest/system/domains", None), ("GET", "/rest/domain/b.test/config", None),
                               ("POST", "/rest/system/langedit", {"editmode": "true"})):
        status, _ = c.curl("boss", method, path, body)
        expect(status == 403, "pbx.test's administrator: %s %s answered %d" % (method, path, status))


LINKS = {}


def login_as():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Login as").click()
    # The domain is chosen from the system's, the extension picked from
    # the chosen domain's.
    c.choose("Domain", "pbx.test")
    c.pick("Extension", "10", "101")
    c.look("login-as")
    # Two links: one used at once (twice), one kept until it is old.
    for name in ("now", "later"):
        c.button("Copy link").click()
        c.wait('return !!document.getElementById("login-link")?.value', "no link")
        LINKS[name] = c.field("Link").get_attribute("value")
        c.driver.execute_script('document.getElementById("login-link").value = ""')
        expect(re.match(r"^https://localhost:\d+/welcome\.htm#token=[0-9a-z]{20}$", LINKS[name]), LINKS[name])
    LINKS["made"] = time.monotonic()
    c.button("Sign in here").click()
    c.shows("This browser will be signed in as 101@pbx.test")
    c.look("login-as-confirm")
    c.driver.find_element("css selector", "dialog[open] button.primary").click()
    c.wait('return location.pathname.endsWith("/usr_index.htm") && !!document.querySelector("main [data-screen=home]")',
           "Login as did not land on 101's page")
    c.shows("Your name: Ada <img src=x onerror=alert(1)>")
    c.without_session()
    c.driver.get(LINKS["now"])
    c.wait('return location.pathname.endsWith("/usr_index.htm")', "the copied link did not sign in")
    c.without_session()
    c.driver.get(LINKS["now"])
    c.shows("This link has expired")


def old_link():
    time.sleep(max(0.0, 31 - (time.monotonic() - LINKS["made"])))
    c.without_session()
    c.driver.get(LINKS["later"])
    c.shows("This link has expired")


def edit_texts():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Edit texts").click()
    c.button("Start editing texts")
    c.look("texts")
    c.button("Start editing texts").click()
    c.shows("Texts can be edited now.")
    c.field("Language").send_keys("Deutsch")
    c.link("Übersicht").click()
    c.button("Gezeigte Texte auflisten").click()
    c.driver.find_element("css selector", 'button.pencil[title="shell.menu.home"]').click()
    c.shows("Overview")
    c.look("edit-text")
    c.type("Angezeigter Text", "Startseite")
    c.button("Speichern").click()
    c.wait('return [...document.querySelectorAll("nav.menu a")].some((a) => a.textContent === "Startseite")',
           "the edited text does not show at once")
    c.driver.refresh()
    c.wait('return [...document.querySelectorAll("nav.menu a")].some((a) => a.textContent === "Startseite")',
           "the edited text is gone after a reload")
    c.log_in("super", c.admin_name, c.admin_password)
    saved = c.rest("super", "GET", "/rest/system/dict/de/client/shell.menu.home")
    expect(saved == "Startseite", "the dictionary has %r" % saved)
    c.link("Texte bearbeiten").click()
    c.button("Texte bearbeiten beenden").click()
    c.field("Sprache").send_keys("English")
    c.shows("Edit texts")


def german_throughout():
    c.sign_in(USER, USER_PASSWORD, "usr_index.htm")
    c.field("Language").send_keys("Deutsch")
    c.shows("Startseite")
    c.sent("GET", "")
    c.driver.refresh()
    c.wait('return !!document.querySelector("main [data-screen=home]")', "the page did not come back")
    c.shows("Abmelden")
    # The visit of a page already signed in reads the page's texts once.
    read = c.sent("GET", r"/rest/system/translation/")
    expect(len([u for u in read if re.search(r"/translation/de/client$", u)]) == 1, "the texts were read as %r" % read)
    c.look("user-home-de", german=True)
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


# The browser started German is made while the server is stopped (its
# start needs no server), and used after it continues.
GERMAN = {}


def start_german_browser():
    directory = os.path.join(c.directory, "german")
    os.makedirs(directory, exist_ok=True)
    GERMAN["browser"] = client.Client(c.base, c.spki, directory, lang="de")
    GERMAN["browser"].server_dir = c.server_dir


def german_browser():
    """A browser started with --lang=de shows German from its first visit on."""
    GERMAN["start"].join()
    g = GERMAN.get("browser")
    expect(g, "the German browser did not start")
    try:
        g.open("welcome.htm")
        g.shows("Kennwort")
        g.german("german-signin")
        g.sign_in(USER, USER_PASSWORD, "usr_index.htm")
        g.shows("Abmelden")
        g.german("german-home")
        # The administrators' longer menus, their long German words whole.
        for name, password, page in ((c.admin_name, c.admin_password, "reg_index.htm"), ("boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")):
            g.sign_in(name, password, page)
            g.menu()
            g.german("german-" + page)
        g.check_logs()
    finally:
        g.close()


def page_shown_again():
    """The person looks at another tab and comes back to this one."""
    here = c.driver.current_window_handle
    c.driver.switch_to.new_window("tab")
    c.driver.close()
    c.driver.switch_to.window(here)


def stopped_server():
    c.sign_in("boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")
    c.shows("No call in the domain at the moment.")
    c.wait('return document.querySelector(".connection").textContent.includes("Connected")', "not connected")
    cookie = c.driver.get_cookie("session")["value"]
    pid = c.server_pid()
    os.kill(pid, signal.SIGSTOP)
    stopped = time.monotonic()
    GERMAN["start"] = threading.Thread(target=start_german_browser)
    GERMAN["start"].start()
    try:
        # A page shown again checks its connection at once; the stopped
        # server leaves the keep-alive unanswered.
        seen = len(c.frames_sent())
        page_shown_again()
        c.wait_for(lambda: any("wskeepalive" in f for f in c.frames_sent()[seen:]), "no keep-alive was sent", 30)
        # 10 s without its answer: the server stays stopped until the page
        # has seen that, however late a busy machine's page sees it.
        c.wait('return document.querySelector(".connection").textContent.includes("Reconnecting")',
               "no \"Reconnecting\" while the server is stopped", 60)
        c.look("reconnecting")
        # Stopped for 15 s at least.
        time.sleep(max(0.0, 15 - (time.monotonic() - stopped)))
    finally:
        seen = len(c.frames_sent())
        os.kill(pid, signal.SIGCONT)
    c.wait('return document.querySelector(".connection").textContent.includes("Connected")',
           "the connection did not come back", 60)
    c.wait_for(lambda: any('"domain-calls"' in f and '"subscribe":true' in f for f in c.frames_sent()[seen:]),
               "the subscription was not sent again", 30)
    expect(c.driver.execute_script('return location.pathname') == "/dom_index.htm", "the page left")
    expect(c.driver.get_cookie("session")["value"] == cookie, "the session changed")
    c.shows("No call in the domain at the moment.")


def restarted_server():
    """The server is down for seconds: the page stays (reconnecting), and
    once the server is back its refusal leads to the sign-in."""
    c.sign_in("boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")
    c.restart_server()
    expect(c.driver.execute_script('return location.pathname') == "/dom_index.htm",
           "the page left while the server was down")
    # The page tries again after 1, 2, 4, ... up to 30 s: its next try
    # after the server is back may come 30 s later, and a busy machine's
    # page takes its time to act on the refusal.
    c.wait('return location.pathname.endsWith("/welcome.htm")', "the ended session stayed on its page", 120)
    c.shows("Your session has ended. Please sign in again.")
    c.type("Name", "boss@pbx.test")
    c.type("Password", "Boss-Pass-19x")
    c.button("Sign in").click()
    c.wait('return location.pathname.endsWith("/dom_index.htm")', "the sign-in did not lead back")


def keyboard_sign_in_and_frame():
    """The sign-in and the frame by keyboard alone: Tab from the name to
    the password, Enter signs in; the first Tab of the page reaches the skip
    link, whose Enter puts the focus on the content and leaves the screen
    as it was; the menu's links follow one another by Tab and Shift-Tab."""
    c.without_session()
    c.open("welcome.htm")
    c.field("Name").click()
    c.focus_on(label="Name")
    c.keys(USER)
    c.keys(Keys.TAB)
    c.focus_on(label="Password")
    c.keys(USER_PASSWORD, Keys.ENTER)
    c.wait('return location.pathname.endsWith("/usr_index.htm") && !!document.querySelector("main [data-screen=home]")',
           "Enter in the password did not sign in")
    c.signed_in_as = USER
    c.driver.execute_script("document.activeElement.blur()")
    c.keys(Keys.TAB)
    c.focus_on(tag="a", text="Skip to the content")
    before = c.driver.execute_script("return location.hash")
    c.keys(Keys.ENTER)
    c.focus_on(tag="main")
    expect(c.driver.execute_script("return location.hash") == before and
           c.driver.execute_script('return !!document.querySelector("main [data-screen=home]")'),
           "the skip link changed the screen: %s" % c.driver.execute_script("return location.hash"))
    # On another screen too, by a click as by Enter.
    menu = c.menu()
    c.link(menu[2]).click()
    c.wait('return location.hash.startsWith("#/") && location.hash.length > 2', "no other screen opened")
    other = c.driver.execute_script("return location.hash")
    c.driver.execute_script("window.scrollTo(0, 0)")
    c.focus(c.link("Skip to the content")).click()
    c.focus_on(tag="main")
    expect(c.driver.execute_script("return location.hash") == other and
           not c.driver.find_elements("css selector", "main .not-available"),
           "the skip link changed the screen %s: %s" % (other, c.driver.execute_script("return location.hash")))
    c.focus(c.link(menu[1]))
    c.focus_on(tag="a", text=menu[1])
    c.keys(Keys.TAB)
    c.focus_on(tag="a", text=menu[2])
    c.keys(Keys.SHIFT + Keys.TAB, Keys.SHIFT + Keys.TAB)
    c.focus_on(tag="a", text=menu[0])
    c.keys(Keys.ENTER)
    c.wait('return !!document.querySelector("main [data-screen=home]")', "Enter on the menu's first link did not open it")


def classic_pages():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Classic pages").click()
    c.wait('return location.pathname.endsWith("/reg_classic.htm") && !!document.getElementById("settings")',
           "reg_classic.htm did not open")


WEBSOCKET = (r"WebSocket connection to 'wss://[^']+/websocket' failed", r"/websocket 403")
c.case("the sign-in refuses a wrong name or password, with the hint for a name without a domain", signin_refusals)
c.case("the second factor's mailed code is refused before 5 s", second_factor)
c.case("a page asked for over HTTP moves to HTTPS and signs in", https_move)
c.case("a user lands on its own page with its own menu, its name as text, and is refused the system's",
       user_lands_on_its_page)
c.case("Help opens the user guide in the page's language on its own origin, or the system's own documentation",
       help_on_the_page_origin, refusals=(r"https://docs\.example/pbx/user-guide\.html failed",))
c.case("every page the help links name opens, in English and German", every_help_page)
c.case("an address outside the menu is not available", address_outside_the_menu)
c.case("Login as signs in as 101, and a copied link works once", login_as)
c.case("after 5 s a wrong code is refused and the mailed one signs in", second_factor_later)
c.case("a forgotten password gets one neutral answer, and the mailed one signs in", forgotten_password)
c.case("a system administrator switches the domain, which stays after a reload", administrator_switches_domain)
c.case("on a narrow window the top bar's tools and the domain switcher are in the menu", narrow_frame)
c.case("a domain administrator has no switch, no text editing and no other domain", domain_administrator)
c.case("an edited German text shows at once, after a reload and in the dictionary", edit_texts)
c.case("a German run shows German throughout, also after a reload", german_throughout)
c.case("a stopped server: reconnecting, then the same session with its subscription", stopped_server, WEBSOCKET)
c.case("a browser started German shows German from the first visit", german_browser)
c.case("the classic pages are one menu entry away", classic_pages)
c.case("the sign-in, the skip link and the menu work by keyboard alone", keyboard_sign_in_and_frame)
c.case("a copied link is not taken after 30 s", old_link)
# While the server is down, the page's reading of its session finds no one.
c.case("a restart ends the session, and the sign-in leads back", restarted_server,
       WEBSOCKET + (r"/rest/system/session( - Failed to load resource:| failed) net::ERR_CONNECTION_REFUSED",))
c.finish()
