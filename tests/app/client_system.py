#!/usr/bin/env python3
"""The system administrators' suite (client_system_interop.cpp): domains and
their properties, system administrators, system settings, the indexes,
certificates, the access list, the test e-mail against aiosmtpd, the HTTP tester
against a loopback server, the file editor, the script console and the maintenance
buttons."""
import email
import http.server
import os
import subprocess
import threading

import client
import smtp_peer
from client import expect
from selenium.webdriver.common.keys import Keys

c = client.client_from_arguments()
SUPER = "super"


def domain_names(who=SUPER):
    return sorted(d["name"] for d in c.rest(who, "GET", "/rest/system/domains").values())


ROW = """
const [first, text] = arguments;
for (const r of document.querySelectorAll("section.list tbody tr")) {
  const cells = [...r.querySelectorAll("td")].filter((d) => !d.classList.contains("pick") && !d.classList.contains("actions-cell"));
  if (first ? cells[0]?.innerText.trim() === text : r.innerText.includes(text)) return r;
}
return null;
"""


def row_of(name, first=True):
    """The list row whose first cell (or, not `first`, any text) reads `name`."""
    return c.wait_for(lambda: c.driver.execute_script(ROW, first, name), "no row " + name)


confirm = c.confirm


def domains():
    c.super_admin()
    c.log_in(SUPER, c.admin_name, c.admin_password)
    c.link("Domains").click()
    c.shows("base.test")
    c.type("Names", "pbx.test")
    c.button("Create domain").click()
    c.shows("Created: pbx.test.")
    expect("pbx.test" in domain_names(), "pbx.test is not listed: %s" % domain_names())
    row_of("pbx.test")
    # The wide list keeps each row's actions in sight at 1280 px.
    expect(not c.actions_out_of_sight(), "rows whose actions are out of sight: %r" % c.actions_out_of_sight())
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
    c.shows("Delete 1 domain with all its accounts?")
    confirm("Delete")
    c.shows("gone.test was deleted.")
    expect("gone.test" not in domain_names(), "gone.test is still listed")


def trunk_names(domain):
    return [x["name"] for x in c.rest(SUPER, "GET", "/rest/domain/%s/domain_trunks" % domain) if x.get("own")]


def backup_restore():
    c.rest(SUPER, "POST", "/rest/domain/pbx.test/addacc", {"type": "extensions", "account_ext": "201"})
    c.rest(SUPER, "POST", "/rest/domain/pbx.test/domain_trunks", {"name": "Carrier", "type": "gateway"})
    before = os.listdir(c.downloads())
    c.close_notes()
    row_of("pbx.test").find_element("link text", "Download backup").click()
    backup = c.downloaded(r".*-pbx\.test\.tar", before)
    c.rest(SUPER, "DELETE", "/rest/domain/pbx.test/addacc/201")
    names = lambda: [a["name"] for a in c.rest(SUPER, "GET", "/rest/domain/pbx.test/users")]  # noqa: E731
    expect("201" not in names(), "201 was not deleted")
    # Into pbx.test: the question says that every row is added and names
    # what pbx.test holds already (its trunk then twice).
    c.choose("Into domain", "pbx.test")
    c.field("Backup file (.tar)").send_keys(backup)
    sent = c.asks_first("Restore", "Restore", "PUT", r"/rest/system/domains/pbx\.test$",
                        asks="Every row of the backup is added to pbx.test, and nothing there is replaced or removed. "
                             "pbx.test holds the trunks Carrier", done="pbx.test was restored from the backup.")
    expect(len(sent) == 1, "the restore sent %r" % sent)
    expect("201" in names(), "201 is not back after the restore: %s" % names())
    expect(trunk_names("pbx.test") == ["Carrier", "Carrier"], "pbx.test's trunks after the restore: %r" % trunk_names("pbx.test"))
    # Into a new, empty domain: made first, then everything once.
    c.choose("Into domain", "A new, empty domain")
    c.type("Name of the new domain", "copy.test")
    c.field("Backup file (.tar)").send_keys(backup)
    c.button("Restore").click()
    c.shows("Make copy.test and restore the backup into it?")
    c.look("domains-restore")
    c.confirm("Restore")
    c.shows("copy.test was made and restored from the backup.")
    users = [a["name"] for a in c.rest(SUPER, "GET", "/rest/domain/copy.test/users")]
    expect("201" in users and trunk_names("copy.test") == ["Carrier"], "copy.test holds %r and the trunks %r" % (users, trunk_names("copy.test")))


def domain_properties():
    c.super_admin()
    c.link("Domains").click()
    c.button("pbx.test").click()
    c.shows("Domain pbx.test")
    c.type("Names of the domain", "pbx.test\nalt.test")
    c.button("Save the names").click()
    c.shows("The names were saved.")
    config = c.rest(SUPER, "GET", "/rest/domain/pbx.test/config")
    expect(sorted(config["alias"]) == ["alt.test", "pbx.test"], "the names read back: %s" % config["alias"])
    c.type("Most extensions", "2")
    c.button("Save").click()
    c.shows("The domain's settings were saved.")
    expect(c.rest(SUPER, "GET", "/rest/domain/pbx.test/config")["max_extensions"] == "2", "max_extensions is not 2")
    # A keep time is a number with its unit: four weeks are "4w".
    c.type("How long call records are kept", "4")
    c.choose("How long call records are kept: unit", "weeks")
    c.button("Save").click()
    c.shows("The domain's settings were saved.")
    expect(c.rest(SUPER, "GET", "/rest/domain/pbx.test/config")["cdr_keep"] == "4w", "cdr_keep is not 4w")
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
    menu = c.menu()
    expect(not {"Domains", "System administrators", "System settings"} & set(menu), "boss's menu: %s" % menu)
    c.log_in("boss", "boss@pbx.test", "Boss-Pass-19x")
    for method, url, body in (("GET", "/rest/system/domains", None), ("GET", "/rest/system/certs", None),
                              ("POST", "/rest/system/config", {"log_keep": "9"}),
                              ("POST", "/rest/domain/base.test/admin", {"admin": {"name": "boss", "password": "X-Pass-93zq"}})):
        code, _ = c.curl("boss", method, url, body)
        expect(code == 403, "boss's %s %s answered %d" % (method, url, code))


def indexes():
    c.super_admin()
    c.link("Accounts and numbers").click()
    row = row_of("201")
    expect("Extensions" in row.text and "pbx.test" in row.text, "201's row reads %r" % row.text)
    c.look("indexes")
    c.button("Numbers").click()
    c.shows("Caller name")
    c.button("Accounts").click()
    c.button("201").click()
    c.shows("Domain pbx.test")


def openssl_pair(folder, name):
    """A self-signed P-256 chain and its key made by openssl, as file paths."""
    chain, key = os.path.join(folder, name + ".crt"), os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-subj", "/CN=" + name, "-days", "30", "-keyout", key, "-out", chain], check=True,
                   capture_output=True, timeout=20)
    return chain, key


def certificates():
    folder = os.path.join(c.directory, "pem")
    os.makedirs(folder, exist_ok=True)
    chain, key = openssl_pair(folder, "pbx.test")
    _, foreign = openssl_pair(folder, "other.test")
    c.super_admin()
    c.link("Certificates").click()
    before = c.rest(SUPER, "GET", "/rest/system/certs")
    # Every row's role is named, the built-in elliptic-curve one too.
    expect(any(r["type"] == "default_dsa" for r in before), "no built-in elliptic-curve row: %r" % before)
    c.shows("Default (elliptic curve)")
    expect("[system.certificates." not in c.text(), "a role shows as its dictionary key")
    c.field("Certificate chain (PEM)").send_keys(chain)
    c.field("Private key (PEM)").send_keys(foreign)
    c.button("Upload").click()
    c.shows("The key does not match, or the certificate names no CN or OU.")
    expect(c.rest(SUPER, "GET", "/rest/system/certs") == before, "a foreign key added a row")
    c.field("Private key (PEM)").send_keys(key)
    c.button("Upload").click()
    c.shows("The certificate was stored.")
    rows = [r for r in c.rest(SUPER, "GET", "/rest/system/certs") if r["subject"] == "pbx.test"]
    expect(len(rows) == 1 and rows[0]["type"] == "domain", "the rows: %s" % rows)
    c.type("Search", "pbx.test")
    row = row_of("pbx.test")
    c.look("certificates")
    c.close_notes()
    present = os.listdir(c.downloads())
    row.find_element("link text", "Public chain").click()
    with open(c.downloaded(r"pbx\.test\.pem", present), encoding="ascii") as got, open(chain, encoding="ascii") as made:
        expect(got.read().strip() == made.read().strip(), "the downloaded chain differs from the uploaded one")
    row.find_element("xpath", ".//button[text()='Delete']").click()
    confirm("Delete")
    c.shows("The certificate of pbx.test was deleted.")
    expect(not [r for r in c.rest(SUPER, "GET", "/rest/system/certs") if r["subject"] == "pbx.test"], "the row stays")


def access_list():
    c.super_admin()
    c.link("Access list").click()
    c.type("Addresses (separated by blanks)", "300.1.1.1")
    c.shows("Enter IPv4 or IPv6 addresses, separated by blanks.")
    c.button("Add").click()
    c.shows("Please correct the marked fields. Nothing was sent.")
    expect("300.1.1.1" not in str(c.rest(SUPER, "GET", "/rest/system/access")), "300.1.1.1 was sent")
    c.type("Addresses (separated by blanks)", "192.0.2.0")
    c.type("Prefix length", "24")
    c.type("Comment", "documentation net")
    c.button("Add").click()
    c.shows("Entered: 192.0.2.0.")
    entries = [e for e in c.rest(SUPER, "GET", "/rest/system/access") if e["adr"] == "192.0.2.0"]
    expect(len(entries) == 1 and entries[0]["mask"] == 24 and entries[0]["enabled"] is False
           and entries[0]["comment"] == "documentation net", "the entries: %s" % entries)
    c.shows("documentation net")
    c.look("access-list")
    row = c.wait_for(lambda: next((r for r in c.driver.find_elements("css selector", "section.list tbody tr")
                                   if "documentation net" in r.text), None), "no row of 192.0.2.0")
    row.find_element("xpath", ".//button[normalize-space()='Delete']").click()
    confirm("Delete")
    c.shows("The entry 192.0.2.0/24 was deleted.")
    expect(not [e for e in c.rest(SUPER, "GET", "/rest/system/access") if e["adr"] == "192.0.2.0"], "192.0.2.0 stays")


def signs_in(name, password):
    return c.log_in("probe", name, password) != ""


def administrators():
    c.super_admin()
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
    # A common password is weak in the browser as on the server, whatever
    # it scores: nothing is sent.
    c.sent("POST", r"/rest/system/administrators")
    c.type("Password", "password")
    c.type("Password again", "password")
    c.button("Add").click()
    c.problem_on("Password", "The password is too weak", why="a common password")
    expect(not c.sent("POST", r"/rest/system/administrators"), "a common password was sent")
    c.refuses(SUPER, "POST", "/rest/system/administrators", {"name": "ops", "password": "password"}, "weak_password", "password")
    # A name another administrator holds: the server's reason on the name,
    # which takes the focus.
    c.type("Name", c.admin_name)
    c.type("Password", "Ops-Pass-27x")
    c.type("Password again", "Ops-Pass-27x")
    c.button("Add").click()
    c.problem_on("Name", "This name is taken already.", why="the server refused the name")
    c.shows("Not saved: the server refused the marked field.")
    c.type("Name", "ops")
    # An address that is none: refused on the field, and by the server.
    c.type("Addresses allowed to sign in", "10.0.0.0/33")
    c.button("Add").click()
    c.problem_on("Addresses allowed to sign in", "Enter IP addresses or networks such as 192.168.1.0/24, separated by blanks.")
    c.refuses(SUPER, "POST", "/rest/system/administrators", {"name": "ops", "password": "Ops-Pass-27x", "adr": "10.0.0.0/33"},
              "not_addresses", "adr")
    c.type("Addresses allowed to sign in", "")
    # Two passwords that differ: said on the second, which takes the focus.
    c.type("Password", "Ops-Pass-27x")
    c.type("Password again", "Ops-Pass-27y")
    c.button("Add").click()
    c.focus_on(label="Password again", invalid=True)
    expect(c.driver.execute_script(
        'return document.activeElement.closest(".field").querySelector(".problem").textContent') == "The two passwords differ.",
        "the second password field does not say why")
    expect(c.rest(SUPER, "GET", "/rest/system/administrators") == [], "differing passwords made an administrator")
    c.type("Password again", "Ops-Pass-27x")
    c.button("Add").click()
    c.shows("ops was added.")
    listed = c.rest(SUPER, "GET", "/rest/system/administrators")
    expect(listed == [{"name": "ops", "email": "ops@corp.example", "phone": "", "adr": ""}], "listed: %s" % listed)
    c.sign_in("ops", "Ops-Pass-27x", "reg_index.htm")
    c.link("Domains").click()
    c.shows("pbx.test")
    # The e-mail changed alone keeps the password.
    c.super_admin()
    c.link("System administrators").click()
    c.button("ops").click()
    c.type("E-mail", "ops@other.example")
    c.button("Save").click()
    c.shows("ops was changed.")
    expect(c.rest(SUPER, "GET", "/rest/system/administrators")[0]["email"] == "ops@other.example", "the e-mail stays")
    expect(signs_in("ops", "Ops-Pass-27x"), "ops lost its password with the e-mail change")
    # Renaming oneself to ops's name: refused on one's name, which takes
    # the focus; the name stays.
    c.type("My name", "ops").send_keys(Keys.ENTER)
    c.problem_on("My name", "This name is taken already.", why="the server refused the new name")
    expect(config("pw_user") == c.admin_name, "the super administrator is named %r" % config("pw_user"))
    c.look("administrators-refused")
    c.type("My name", c.admin_name)
    c.button("Delete ops").click()
    confirm("Delete")
    c.shows("ops was deleted.")
    expect(c.rest(SUPER, "GET", "/rest/system/administrators") == [], "ops is still listed")
    expect(not signs_in("ops", "Ops-Pass-27x"), "a deleted administrator still signs in")


def config(name):
    return c.rest(SUPER, "GET", "/rest/system/config?name=" + name)


def settings():
    c.super_admin()
    c.screen("System settings", "Logging", "settings")
    c.type("Search settings by label or name", "log_keep")
    c.wait('return [...document.querySelectorAll("p.count")].some((p) => p.textContent === "1 setting")',
           "the count of one setting is not in the singular")
    keep = "Days to keep the log"
    c.type(keep, "abc")
    c.shows("Enter a whole number.")
    c.button("Save").click()
    c.shows("Please correct the marked fields. Nothing was sent.")
    expect(config("log_keep") in ("", "3"), "log_keep became %r" % config("log_keep"))
    c.type(keep, "5")
    c.button("Save").click()
    c.shows("The settings were saved.")
    expect(config("log_keep") == "5", "log_keep reads %r" % config("log_keep"))
    # A disk whose syncs fail (the server's fsync through the test's seam,
    # client_system_interop.cpp): the change is not saved, the screen says
    # so, and the server keeps what its disk holds.
    fault = os.path.join(c.server_dir, "sync-fault")
    with open(fault, "w") as f:
        f.write("EIO")
    try:
        c.type(keep, "7")
        c.button("Save").click()
        c.shows("Not saved: the server could not store this on its disk. Nothing was changed.")
        expect(config("log_keep") == "5", "a change that was not saved reads %r" % config("log_keep"))
        c.look("settings-not-saved")
    finally:
        os.remove(fault)
    c.button("Save").click()
    c.shows("The settings were saved.")
    expect(config("log_keep") == "7", "log_keep reads %r after the disk mended" % config("log_keep"))
    # A choice of its words, and a network list that refuses an address
    # that is none on the field (nothing is sent).
    c.type("Search settings by label or name", "password_policy")
    c.choose("Password policy", "High")
    c.button("Save").click()
    c.shows("The settings were saved.")
    expect(config("password_policy") == "high", "password_policy reads %r" % config("password_policy"))
    c.choose("Password policy", "Medium")
    c.button("Save").click()
    c.shows("The settings were saved.")
    c.type("Search settings by label or name", "pw_adr")
    c.type("Addresses the administrator may sign in from", "999.1.1.1")
    c.shows("Enter IP addresses or networks such as 192.168.1.0/24")
    c.button("Save").click()
    c.focus_on(label="Addresses the administrator may sign in from", invalid=True)
    expect(config("pw_adr") == "", "pw_adr reads %r" % config("pw_adr"))
    c.look("settings-kinds")
    # A listening port the next start could not open, a DSCP class that is
    # none, a click-to-dial root that is no web address and lock levels
    # without their numbers: each refused on its field, nothing sent.
    for name, label, typed, said in (("ip_sip_udp_port", "SIP UDP ports", "99999", "Enter a port from 1 to 65535"),
                                     ("tos_rtp", "DSCP class of RTP", "fast", "Enter a DSCP class such as ef"),
                                     ("c2d_root", "Click-to-dial root", "not a url", "Enter a web address"),
                                     ("thread_level", "Thread level", "ctrl=high", "Enter levels by name")):
        before = config(name)
        c.type("Search settings by label or name", name)
        c.type(label, typed)
        c.shows(said)
        c.button("Save").click()
        c.focus_on(label=label, invalid=True)
        expect(config(name) == before, "%s reads %r" % (name, config(name)))
    c.look("settings-refused-port")
    c.type("Search settings by label or name", "tos_rtp")
    c.type("DSCP class of RTP", "AF41")
    c.button("Save").click()
    c.shows("The settings were saved.")
    expect(config("tos_rtp") == "AF41", "tos_rtp reads %r" % config("tos_rtp"))


def open_email_settings():
    c.link("System settings").click()
    c.type("Search settings by label or name", "")
    c.shows("E-mail")
    c.driver.execute_script('[...document.querySelectorAll("summary")].find((s) => s.innerText.startsWith("E-mail")).click()')
    c.field("SMTP password")


def send_test_mail(subject, text):
    c.link("Test e-mail").click()
    c.type("Subject", subject)
    c.type("Text", text)
    c.button("Send the test mail").click()
    c.shows("The mail is queued for ops@pbx.test.")


def test_email():
    with smtp_peer.mailbox(login=(b"mailer", b"Mail-Secret-41")) as (box, port):
        c.super_admin()
        open_email_settings()
        c.type("SMTP server", "127.0.0.1:%d" % port)
        c.type("SMTP user name", "mailer")
        c.type("SMTP password", "Mail-Secret-41")
        c.type("Recipients of the performance mail", "ops@pbx.test")
        c.type("Sender address", "pbx@pbx.test")
        c.choose("Use STARTTLS", "Plain")
        c.button("Save").click()
        c.shows("The settings were saved.")
        expect(config("email_smtp") == "127.0.0.1:%d" % port and config("smtp_starttls") == "false", "the mail settings")
        send_test_mail("First check", "The first body")
        c.wait_for(lambda: len(box.mails) == 1, "the first test mail did not arrive")
        mail = email.message_from_string(box.mails[0][1])
        text = mail.get_payload(decode=True).decode("utf-8")
        expect(mail["Subject"] == "First check" and text.strip() == "The first body", "the mail: %r" % box.mails[0][1])
        c.look("email-test")
        # Another setting saved with the password left empty keeps it.
        open_email_settings()
        c.type("Sender address", "pbx2@pbx.test")
        c.button("Save").click()
        c.shows("The settings were saved.")
        send_test_mail("Second check", "The second body")
        c.wait_for(lambda: len(box.mails) == 2, "the password was lost with another setting's save")
        expect(all(box.logins), "a login failed: %s" % box.logins)
        # Cleared, it logs in no more.
        open_email_settings()
        c.button("Clear").click()
        confirm("Clear")
        c.button("Save").click()
        c.shows("The settings were saved.")
        send_test_mail("Third check", "The third body")
        c.wait_for(lambda: False in box.logins, "the cleared password was still sent")
        expect(len(box.mails) == 2, "a mail arrived without the password")


MARKUP = b"<b>bold</b> &amp; <script>document.title='ran'</script>"


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 - the handler's name
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(MARKUP)))
        self.end_headers()
        self.wfile.write(MARKUP)

    def log_message(self, *args):
        pass


def testers():
    web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    try:
        c.super_admin()
        c.link("Testers").click()
        c.type("Address (http or https)", "ftp://127.0.0.1/")
        c.button("Send").click()
        c.shows("Enter an address starting with http:// or https://.")
        c.type("Address (http or https)", "http://127.0.0.1:%d/page" % web.server_address[1])
        c.button("Send").click()
        c.shows("Answer 200")
        shown = c.driver.execute_script('return document.querySelector(".answer pre").textContent')
        expect(shown == MARKUP.decode(), "the answer shows %r" % shown)
        expect(not c.driver.execute_script('return document.querySelector(".answer b, .answer script")'),
               "the answer's markup became elements")
        c.look("testers")
    finally:
        web.shutdown()


def script_console():
    c.super_admin()
    c.link("Script console").click()
    for script, verdict in (("var n = 1 + 1;", "Ran without error"), ("throw new Error('stop');", "Failed or stopped")):
        c.type("Script", script)
        c.button("Run").click()
        c.shows(verdict)
    c.look("script")


def billing():
    # The menu offers billing only once the system has a billing set-up.
    c.super_admin()
    expect("Billing" not in c.menu(), "the menu offers billing without a set-up: %s" % c.menu())
    c.rest(SUPER, "POST", "/rest/system/config", {"billing_setup": "plans"})
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Billing").click()
    c.button("New configuration").click()
    c.type("Name", "Plan A")
    c.type("Rate table", "1* 0.02")
    c.button("Save").click()
    c.shows("Plan A was saved.")
    expect([r["name"] for r in c.rest(SUPER, "GET", "/rest/system/billing")] == ["Plan A"], "the plans")
    c.look("billing")
    c.sent("GET", "billing")
    c.button("Invoice run").click()
    c.shows("Run the invoices of base.test?")
    confirm("Cancel")
    c.wait('return !document.querySelector("dialog[open]")', "the dialog stays open")
    expect(c.sent("GET", r"/rest/system/billing\?domain=") == [], "a cancelled invoice run was sent")


def file_editor():
    c.super_admin()
    c.link("File editor").click()
    c.type("New file in this folder", "notes.txt")
    c.button("Make the file").click()
    c.shows("notes.txt was made.")
    c.type("Content", "hello from the editor")
    c.button("Save").click()
    c.shows("notes.txt was saved.")
    code, text = c.curl(SUPER, "GET", "/rest/system/textedit?path=notes.txt")
    expect(code == 200 and text == "hello from the editor", "notes.txt reads %d %r" % (code, text))
    c.type("New file in this folder", "../x")
    c.button("Make the file").click()
    c.shows("Only files inside the working directory")
    c.look("files")
    # A system administrator has no editor.
    c.rest(SUPER, "POST", "/rest/system/administrators", {"name": "ops2", "password": "Ops-Two-Pass-38q"})
    c.sign_in("ops2", "Ops-Two-Pass-38q", "reg_index.htm")
    c.link("Maintenance")
    expect(not c.driver.execute_script('return [...document.querySelectorAll("nav.menu a")].some((a) => a.textContent === "File editor")'),
           "a system administrator has the file editor")
    c.log_in("ops2", "ops2", "Ops-Two-Pass-38q")
    code, _ = c.curl("ops2", "GET", "/rest/system/textedit?path=notes.txt")
    expect(code == 403, "a system administrator's GET textedit answered %d" % code)


def keyboard():
    """Tabs, a form, a list and a dialog by keyboard alone: the arrows,
    Home and End move between the testers' tabs; Enter in the first field
    of a form whose second one is empty puts the focus on the second, a
    text area (not on the first, which is right); Tab and Shift-Tab go
    between the fields; in the domains' list Enter sorts by a column and
    keeps the focus on its button, Space selects a row; the confirmation
    of a deletion takes the focus, keeps it between its buttons and gives
    it back when Escape cancels it (nothing deleted); Enter on a row opens
    it."""
    c.super_admin()
    c.link("Testers").click()
    c.focus(c.wait_for(lambda: c.driver.execute_script(
        'return [...document.querySelectorAll("[role=tab]")].find((b) => b.innerText.trim() === "HTTP request")'), "no tab"))
    for key, tab in ((Keys.ARROW_RIGHT, "CSTA request"), (Keys.END, "Own address"), (Keys.HOME, "HTTP request"),
                     (Keys.ARROW_LEFT, "Own address"), (Keys.ARROW_LEFT, "CSTA request")):
        c.keys(key)
        c.focus_on(role="tab", text=tab, selected="true")
    c.keys(Keys.TAB)
    c.focus_on(role="tabpanel")
    c.keys(Keys.TAB)
    c.focus_on(label="Domain")
    c.keys("base.test", Keys.ENTER)
    c.focus_on(label="CSTA request (XML)", invalid=True, why="the empty second field of the form")
    c.shows("This field must be filled in.")
    c.keys(Keys.SHIFT + Keys.TAB)
    c.focus_on(label="Domain", invalid=False)
    c.keys(Keys.TAB)
    c.focus_on(label="CSTA request (XML)")
    # The domains' list.
    c.link("Domains").click()
    c.shows("base.test")
    c.focus(c.field("Search"))
    c.keys(Keys.TAB)
    # The list is wider than its place: its box takes the focus and the
    # arrows scroll it, then its first check box follows.
    c.focus_on(role="region", name="The system's domains")
    c.keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
    c.wait('return document.activeElement.scrollLeft > 0', "the arrows do not scroll the list")
    c.keys(Keys.TAB)
    c.focus_on(name="Select all rows of this page")
    c.keys(Keys.TAB)
    c.focus_on(tag="button", text="Name")
    sort = 'return [...document.querySelectorAll("section.list th")].find((h) => h.innerText.trim() === "Name").getAttribute("aria-sort")'
    c.keys(Keys.ENTER)
    c.wait(sort + ' === "ascending"', "Enter on the column's button did not sort")
    c.focus_on(tag="button", text="Name")
    c.keys(Keys.ENTER)
    c.wait(sort + ' === "descending"', "a second Enter did not turn the order")
    c.focus(c.driver.execute_script('return document.querySelector("input[aria-label=\'Select pbx.test\']")'))
    c.keys(Keys.SPACE)
    c.wait('return document.querySelector("input[aria-label=\'Select pbx.test\']").checked', "Space did not select the row")
    c.focus(c.button("Delete selected"))
    c.keys(Keys.ENTER)
    c.shows("Delete 1 domain with all its accounts?")
    c.focus_on(text="Cancel", inDialog=True, why="a confirmation starts on its safe answer")
    c.keys(Keys.TAB)
    c.focus_on(text="Delete", inDialog=True)
    c.keys(Keys.SHIFT + Keys.TAB)
    c.focus_on(text="Cancel", inDialog=True)
    c.keys(Keys.ESCAPE)
    c.wait('return !document.querySelector("dialog[open]")', "Escape did not close the confirmation")
    c.focus_on(text="Delete selected", why="the focus goes back where it was")
    expect("pbx.test" in domain_names(), "the cancelled deletion deleted pbx.test")
    c.focus(c.button("pbx.test"))
    c.keys(Keys.ENTER)
    c.shows("Domain pbx.test")


def maintenance():
    # A system administrator has the buttons, but neither the download nor
    # the restore of the whole configuration, nor the archive itself.
    c.rest(SUPER, "POST", "/rest/system/administrators", {"name": "ops3", "password": "Ops-Three-Pass-47q"})
    c.sign_in("ops3", "Ops-Three-Pass-47q", "reg_index.htm")
    c.link("Maintenance").click()
    c.button("Quick dump")
    c.look("maintenance-system")
    expect("Download configuration" not in c.text() and "Restore configuration" not in c.text(),
           "a system administrator is offered the configuration: %s" % c.text())
    c.log_in("ops3", "ops3", "Ops-Three-Pass-47q")
    expect(c.fetched("ops3", "/pbx.tar") == b"", "a system administrator downloaded pbx.tar")
    c.super_admin()
    c.link("Maintenance").click()
    c.look("maintenance")
    c.sent("POST", "reg_classic")
    c.button("Reboot the host").click()
    c.shows("Reboot the host?")
    confirm("Cancel")
    c.wait('return !document.querySelector("dialog[open]")', "the dialog stays open")
    expect(c.sent("POST", "reg_classic") == [], "a cancelled reboot posted")
    c.button("Quick dump").click()
    confirm("Quick dump")
    c.shows("The quick dump was asked for")
    c.link("File editor").click()
    # The working directory holds more entries than a page shows, in the
    # server's order: the search finds the folder.
    c.type("Search", "dump")
    c.button("dump/").click()
    c.type("Search", "")
    c.wait_for(lambda: c.driver.execute_script(ROW, False, "quickinfo_"), "no quickinfo file in dump/")
    # The configuration downloaded, a setting changed, the configuration
    # restored: signed in again, the old value is back.
    c.link("Maintenance").click()
    present = os.listdir(c.downloads())
    c.link("Download configuration").click()
    archive = c.downloaded(r"pbx\.tar", present)
    kept = config("log_keep")
    c.rest(SUPER, "POST", "/rest/system/config", {"log_keep": "11"})
    expect(config("log_keep") == "11", "log_keep did not change")
    c.field("Configuration archive (.tar)").send_keys(archive)
    c.button("Restore configuration").click()
    confirm("Restore configuration")
    c.shows("The configuration was restored and the system started again.")
    c.link("Sign in again").click()
    c.sign_in_both(SUPER, c.admin_name, c.admin_password, "reg_index.htm")
    expect(config("log_keep") == kept, "log_keep reads %r after the restore, not %r" % (config("log_keep"), kept))


c.case("a domain is made, refused twice with its messages, worked in and deleted", domains)
c.case("a domain's backup downloaded and restored brings a deleted extension back", backup_restore)
c.case("a domain's names and limit are kept, the limit holds, and its administrator needs a strong password",
       domain_properties)
c.case("a domain administrator sees no system entry and is refused the system's resources", domain_administrator_is_kept_out,
       refusals=(r"/rest/system/",))
c.case("every account is listed with its kind and domain, and opens its domain", indexes)
c.case("an openssl chain and key are uploaded, listed, downloaded and deleted; a foreign key is refused", certificates,
       refusals=(r"/rest/system/certs 404",))
c.case("a blocked network is listed, a wrong address is refused in the form", access_list)
c.case("a system administrator is refused a weak password and a name held, added, changed and deleted; a rename to a held name is "
       "refused on the name", administrators,
       refusals=(r"/rest/system/administrators 400", r"/rest/system/config 400"))
c.case("a number setting refuses a word and keeps a number; a setting the disk did not take is not saved", settings,
       refusals=("/rest/system/config 500",))
c.case("a test mail authenticates with the stored SMTP password until it is cleared", test_email)
c.case("the HTTP tester shows a loopback server's answer, markup as text", testers)
c.case("the script console says whether a script ran without error", script_console)
c.case("a billing plan is made; a cancelled invoice run sends nothing", billing)
c.case("the super administrator edits a file of the working directory, and no other one", file_editor,
       refusals=(r"/rest/system/textedit",))
c.case("tabs, a form, the domains' list and a confirmation work by keyboard alone", keyboard)
# The restore ends every session: the page's requests and its WebSocket
# are refused until it signs in again.
c.case("the maintenance buttons: a cancelled reboot posts nothing, a quick dump, the configuration restored", maintenance,
       refusals=(r"/rest/system/", r"/websocket"))
c.finish()
