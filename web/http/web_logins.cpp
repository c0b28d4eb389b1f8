/*
 * Signs visitors in by four routes: the login form, an administrator's name and password in the
 * parameters, an account's credentials in an Authorization header or parameter, and a one-request
 * post by the built-in administrator. Each route checks the credentials, fills a session's level
 * and properties, sets the account and domain on the connection or leaves that to a helper, and
 * answers with a page, a redirect or an error. login_form works on the session the connection
 * already has, while the others make one under a new random id. Sessions live in session_map, and
 * a connection is bound to one by its id.
 */
#include "web/http/web_logins.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "accounts/password_rules.h"
#include "accounts/permission_checks.h"
#include "accounts/value_checks.h"
#include "billing/extension_lastcall.h"
#include "core/address_text.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/random.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/super_admin_password.h"
#include "web/connection_lifetime.h"
#include "web/connection_services.h"
#include "web/http/http_authentication.h"
#include "web/http/request_params.h"
#include "web/http/request_routes.h"
#include "web/http/session_start.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
constexpr int session_id_length = 20;

bool has_param(const http_request& c, const char* name) { return c.params.find(str(name)) != c.params.end(); }

str peer_without_port(const http_request& c) { return ip_bytes_to_string(c.peer.address, true); }

// An empty whitelist allows every address.
bool peer_allowed(const http_request& c, const str& whitelist) {
    str list = whitelist.trim_set(whitespace_str);
    return list.empty() || address_in_networks(c.peer.address, list);
}

void admit_peer(http_request& c, const str& comment) {
    // Eight times the address length in bytes is the full prefix, so the entry covers this one
    // address: 4 bytes give 32, 16 give 128. It is given the session timeout as its lifetime.
    ipfilter_add_address(c.peer, c.peer.address.length() * 8, true, ipfilter_transport::http, session_timeout_seconds(),
                         comment);
}

void report_failure(http_request& c) {
    report_failed_authentication(clock_ns(), c.peer, get_dos_score(c.host), ipfilter_transport::http, str("HTTP"),
                                 str());
}

void record_login(http_request& c, const http_session& session, bool success) {
    const connection_services& services = web_connection_services();
    // The slot may be empty; the login then goes on without being recorded here.
    if (services.record_web_login) services.record_web_login(c, session, success);
}

// The built-in administrator's password: never an empty one.
bool builtin_password_matches(const str& password) { return super_password_matches(md5_hex(password)); }

// An "admins" row's password: never an empty one.
bool admin_password_matches(int row, const str& password) {
    str stored = memory_table(table_id::admins).get(row, str("password"));
    return !stored.empty() && secret_equals(stored, password);
}

// The "admins" row of that name and domain ("" for system administrators).
int admin_row(const str& name, const str& domain) {
    // Gives 0 when there is no such row, which callers test before using it. An empty name is
    // refused first, so it cannot find a row that has no name.
    if (name.empty()) return 0;
    return memory_table(table_id::admins).find2(str("name"), name, str("domain"), domain);
}

str domain_web_language(int32_t domain) {
    str lang = memory_table(table_id::domains).get(domain, str("lang_web"));
    return lang.empty() ? ctrl_read_registry(setting_language_web) : lang;
}

str account_web_language(int32_t account) {
    // The language falls back in steps: the account's own, its domain's, then the system setting.
    str lang = get_account_setting(account, str("lang_web"));
    return lang.empty() ? domain_web_language(account_domain(account)) : lang;
}

// Telephone-number login: the digits of the typed account as "+1..." name
// an alias; its enabled account gives "extension@domain".
str number_login_account(const str& account_text, const str& extension) {
    str digits("+1");
    for (int i = 0; i < account_text.length(); ++i)
        if (account_text.at(i) >= '0' && account_text.at(i) <= '9') digits += static_cast<char>(account_text.at(i));
    db_table& aliases = memory_table(table_id::user_alias);
    int row = aliases.find(str("name"), digits);
    // A miss here or below hands back the typed text unchanged, so the login goes on as an
    // ordinary name.
    if (row == 0) return account_text;
    int32_t account = aliases.get(row, str("user")).to_int();
    if (account == 0 || account_is_disabled(account)) return account_text;
    // The alias's account supplies only the domain; the extension is the one typed in the form.
    return str("%s@%s", format_arg_str(extension), format_arg_str(domain_name(account_domain(account))));
}

// Carries the typed values from login_form to the domain and user logins. A login that succeeds
// fills page, which becomes the target of the redirect.
struct login_attempt {
    str password;
    str account;
    str language;
    str page;
    bool admin_logged_in = false;
};

void domain_admin_login(http_request& c, http_session& s, login_attempt& a, const str& address, int32_t domain,
                        int row) {
    db_table& admins = memory_table(table_id::admins);
    str name = admins.get(row, str("name"));
    // Kept apart from the test for the domain so that the failure branch can log the two cases
    // differently. A refused address counts as not allowed and is logged as a wrong password.
    bool allowed = admin_password_matches(row, a.password) && peer_allowed(c, admins.get(row, str("adr")));
    if (allowed && memory_table(table_id::domains).exists(domain)) {
        admit_peer(c, str("HTTP %s", format_arg_str(name)));
        s.level = session_level_domain_admin;
        str d(domain, 0);
        // An administrator has no account. The form login reuses a session, so the account
        // properties are emptied rather than left as they were.
        s.properties[str("id")] = str();
        s.properties[str("domain")] = d;
        s.properties[str("login_id")] = str();
        s.properties[str("login_domain")] = d;
        s.properties[str("login_name")] = str("[%s@%s]", format_arg_str(name), format_arg_str(domain_name(domain)));
        s.properties[str("ipadr")] = peer_without_port(c);
        s.properties[str("ip")] = c.peer.to_string();
        // A language chosen in the form wins over the domain's.
        s.properties[str("lang")] = choose_web_language(a.language.empty() ? domain_web_language(domain) : a.language);
        c.user_id = 0;
        c.domain_id = domain;
        // The link came from the form and was put in the session by login_form, so it is checked
        // before it becomes the redirect target.
        a.page = safe_start_page(s.properties[str("dom_link")], "dom_index.htm");
        record_login(c, s, true);
        return;
    }
    s.properties[str("wrong_password")] = str("true");
    if (allowed)
        log_message(log_category::webserver, 3, "Login attempt for %s on domain that does not exist",
                    format_arg_str(address));
    else
        log_message(log_category::webserver, 3, "Login attempt with wrong password from IP address %s",
                    format_arg_str(peer_without_port(c)));
    report_failure(c);
    slowdown(c, failed_login_slowdown_s);
}

void user_login(http_request& c, http_session& s, login_attempt& a, const str& address) {
    // The caller makes sure that the address has an '@'; both halves are cut at it.
    int at = address.find_char('@');
    int32_t domain = find_domain(address.mid(at + 1));
    int32_t account = domain == 0 ? 0 : find_account(domain, address.left(at));
    // An unknown address, or an account that is not an extension, leaves the session as it is.
    if (account == 0 || !account_is_extension(account)) return;
    str web_pass = get_account_setting(account, str("web_pass"));
    // The test for an empty stored password matters, as an empty typed one would equal it. The
    // order matters too: the second factor is asked only after password and permission have
    // passed.
    if (!web_pass.empty() && secret_equals(web_pass, a.password) &&
        has_permission(account, str(permission_word::web)) && second_factor_passes(account)) {
        str own = account_address(account);
        admit_peer(c, str("HTTP %s", format_arg_str(own)));
        str id(account, 0), d(domain, 0);
        s.properties[str("name")] = id;
        s.properties[str("admin")] = str();
        s.properties[str("id")] = id;
        s.properties[str("login_id")] = id;
        s.properties[str("user")] = id;
        s.properties[str("domain")] = d;
        s.properties[str("login_domain")] = d;
        s.properties[str("login_name")] = own;
        s.properties[str("ipadr")] = peer_without_port(c);
        // Account and domain go on the connection as well as in the session, because
        // viewer_copy_owner reads them from the connection.
        c.user_id = account;
        c.domain_id = domain;
        // login_form judges the outcome by the level, so a login that leaves it at none is
        // answered with the welcome page.
        s.level = session_level_user;
        s.properties[str("lang")] =
            choose_web_language(a.language.empty() ? account_web_language(account) : a.language);
        s.properties[str("location")] = memory_table(table_id::users).get(account, str("location"));
        a.page = str("usr_index.htm");
        set_extension_lastcall(account);
        record_login(c, s, true);
        return;
    }
    report_failure(c);
    // The account that was tried is written to the session before record_login, which hands that
    // session to the recording service.
    s.properties[str("login_domain")] = str(domain, 0);
    s.properties[str("login_name")] = account_address(account);
    s.properties[str("ipadr")] = peer_without_port(c);
    record_login(c, s, false);
}
}  // namespace

str safe_start_page(const str& link, const char* fallback) {
    // Two slashes are refused wherever they stand, even in a query: "a.htm?u=x//y" gives the
    // fallback.
    if (link.empty() || link.find(str("//")) >= 0) return str(fallback);
    for (int i = 0; i < link.length(); ++i) {
        uint8_t b = link.at(i);
        if (b < 0x20 || b == 0x7F || b == '\\') return str(fallback);
        // The scan ends at the first of these, since a colon after it can no longer end a scheme:
        // "a.htm?t=10:30" is kept, while "mailto:x" meets its colon first and gives the fallback.
        if (b == '/' || b == '?' || b == '#') break;
        if (b == ':') return str(fallback);  // a scheme
    }
    return link;
}

void login_form(http_request& c, const str& head) {
    str id = c.session_id;
    login_attempt a;
    a.password = form_value(c.params, "login_password");
    a.account = form_value(c.params, "login_account");
    a.language = form_value(c.params, "lang");
    str extension = form_value(c.params, "login_extension");
    {
        http_session& s = c.get_session();
        // A filled extension field marks a login by telephone number; the account field then holds
        // the number.
        if (!extension.empty()) a.account = number_login_account(a.account, extension);
        // The "login" field marks a submitted form. Its links are stored before any login is
        // tried, because domain_admin_login reads "dom_link" from the session.
        if (!form_value(c.params, "login").empty()) {
            s.properties[str("login_password")] = a.password;
            s.properties[str("login_account")] = a.account;
            for (const char* link : {"reg_link", "dom_link", "usr_link"}) s.properties[str(link)] = form_value(c.params, link);
        }
        s.properties[str("reg_prefix")] = str("reg_");
        s.properties[str("dom_prefix")] = str("dom_");
        s.properties[str("usr_prefix")] = str("usr_");
        // The built-in administrator is tried first, then a system administrator's row, then the
        // domain's administrators and its accounts. Name, password and address must all fit; one
        // miss moves on to the next kind.
        if (builtin_password_matches(a.password) && a.account == ctrl_read_registry(setting_pw_user) &&
            peer_allowed(c, ctrl_read_registry(setting_pw_adr))) {
            // Runs only after the password has matched, with the same MD5 text that the match
            // used.
            renew_super_password(md5_hex(a.password));
            // Row 0 stands for the built-in administrator, who has no "admins" row; the branch
            // below passes a real row.
            a.page = safe_start_page(setup_admin_session(c, s, a.language, 0), "reg_index.htm");
            host_syslog_notice(str("Administrator logged in from %s (session=%s)", format_arg_str(peer_without_port(c)),
                                   format_arg_str(id)));
            log_message(log_category::webserver, 0, "Administrator logged in from IP address %s, session %s",
                        format_arg_str(peer_without_port(c)), format_arg_str(id));
            s.properties[str("ip")] = c.peer.to_string();
        } else {
            int row = admin_row(a.account, str());
            if (row && admin_password_matches(row, a.password) &&
                peer_allowed(c, memory_table(table_id::admins).get(row, str("adr")))) {
                a.page = safe_start_page(setup_admin_session(c, s, a.language, row), "reg_index.htm");
                str text = str("Administrator %s logged in from %s (session=%s)", format_arg_str(a.account),
                               format_arg_str(peer_without_port(c)), format_arg_str(id));
                host_syslog_notice(text);
                log_message(log_category::webserver, 0, text);
                s.properties[str("ip")] = c.peer.to_string();
                a.admin_logged_in = true;
            }
            str address = login_user_address(a.account, c.host);
            int at = address.find_char('@');
            // Without an '@' in the address the domain is 0, and neither a domain administrator
            // nor an account is tried.
            int32_t domain = at < 0 ? 0 : find_domain(address.mid(at + 1));
            // The domain column holds the number as text, so domain 5 is looked up as "5".
            int domain_row = domain == 0 ? 0 : admin_row(address.left(at), str(domain, 0));
            if (!a.admin_logged_in && domain != 0 && domain_row != 0)
                domain_admin_login(c, s, a, address, domain, domain_row);
            else if (at >= 0)
                user_login(c, s, a, address);
        }
    }
    // The session is looked up again by id because it may have ended while a failed login was
    // being slowed down. The reference used above would then point to nothing, which is why it
    // stays inside its block.
    auto it = session_map().find(id);
    if (it == session_map().end()) {
        log_message(log_category::webserver, 5, "Session expired during waiting");
        c.set_session(str());
        return;
    }
    http_session& s = it->second;
    if (s.level == session_level_none) {
        // An empty account is the form being opened, not a failed try, so no wrong password is
        // shown.
        if (!a.account.empty()) s.properties[str("wrong_password")] = str("true");
        c.serve_file(str("welcome.htm"), str(), 0, 0);
    } else {
        // Only a login that asked for the cookie gets the longer setting as its own timeout; other
        // sessions keep the value they had.
        if (form_value(c.params, "login_cookie") == "true") s.own_timeout = ctrl_read_registry(setting_cookie_duration).to_int64();
        c.touch_session();
        // The redirect has the browser fetch the start page with a new request, so reloading that
        // page does not post the password again.
        c.send_redirect(a.page);
    }
    (void)head;
    // This only unbinds the connection. The session stays in session_map, where a later request
    // can find it by its id.
    c.set_session(str());
}

// Signs a system administrator in to the domain of the request's host, straight from the
// parameters. It returns false before anything is sent or any session is made, so the caller can
// still answer the request in another way.
bool parameter_login(http_request& c, const str& head) {
    int row = admin_row(form_value(c.params, "username"), str());
    int32_t domain = find_domain(c.host);
    db_table& admins = memory_table(table_id::admins);
    if (row == 0 || domain == 0 || !admin_password_matches(row, form_value(c.params, "password")) ||
        !peer_allowed(c, admins.get(row, str("adr"))))
        return false;
    str name = admins.get(row, str("name"));
    admit_peer(c, str("HTTP %s", format_arg_str(name)));
    // The "user" parameter is optional. If it is absent or names no account, the value is 0 and
    // the account properties below stay empty.
    int32_t user = has_param(c, "user") ? find_account(domain, form_value(c.params, "user")) : 0;
    str id = random_alnum(session_id_length);
    http_session s;
    // Set before setup_admin_session, which is given this session and returns the start page; that
    // page is still checked by safe_start_page.
    s.properties[str("reg_link")] = form_value(c.params, "page");
    str lang = form_value(c.params, "lang");
    str page = safe_start_page(setup_admin_session(c, s, lang.empty() ? str("en") : lang, row), "reg_index.htm");
    str u = user ? str(user, 0) : str();
    // These follow setup_admin_session so that the host's domain and the chosen user stand,
    // whatever it wrote there.
    s.properties[str("id")] = u;
    s.properties[str("domain")] = str(domain, 0);
    s.properties[str("login_id")] = u;
    s.properties[str("login_domain")] = str(domain, 0);
    s.properties[str("login_name")] = str("[%s@%s]", format_arg_str(name), format_arg_str(domain_name(domain)));
    s.properties[str("ipadr")] = peer_without_port(c);
    s.properties[str("ip")] = c.peer.to_string();
    start_session(c, s, id);
    c.user_id = 0;
    c.domain_id = domain;
    // Needs start_session to have run, since it reads the session through the connection rather
    // than the local one.
    record_login(c, c.get_session(), true);
    queue_session_cookie(c, id);
    // The name and password are gone from the parameters before the page is served. Whatever is
    // needed from them must be read above this line.
    c.params.clear();
    c.serve_file(page, if_modified_since(head), 0, 0);
    return true;
}

void credential_login(http_request& c, const str& request, const str& page) {
    str authorization = header_value(c.request, "Authorization", {}, ':', whitespace_str.view());
    // The header comes first. The parameter stands in for it when it is missing and carries only
    // the part after "Basic ".
    if (authorization.empty() && !form_value(c.params, "authorization").empty())
        authorization = str("Basic %s", format_arg_str(form_value(c.params, "authorization")));
    int32_t account = 0, domain = 0;
    bool device = false;
    // An account of 0 is refused even if the check passed, because all that follows is done for
    // that account. Until here no session exists, so a challenge leaves none behind.
    if (authorization.empty() || !check_digest(c, request, authorization, account, domain, device) || account == 0) {
        send_challenge(c, ctrl_read_registry(setting_app_product), get_dos_score(c.host), false);
        return;
    }
    str id = random_alnum(session_id_length);
    set_extension_lastcall(account);
    http_session s;
    s.level = session_level_user;
    str a(account, 0), d(domain, 0);
    s.properties[str("lang")] = choose_web_language(account_web_language(account));
    s.properties[str("id")] = a;
    s.properties[str("domain")] = d;
    s.properties[str("login_id")] = a;
    s.properties[str("login_domain")] = d;
    s.properties[str("login_name")] = account_address(account);
    s.properties[str("ipadr")] = peer_without_port(c);
    start_session(c, s, id);
    // From here on the connection's own session is written; a change to the local one would come
    // too late.
    http_session& bound = c.get_session();
    // The second word of the request line without its leading slash: "GET /a.htm HTTP/1.1" gives
    // "a.htm".
    bound.properties[str("filename")] = c.request.field(1, ' ').trim_left('/');
    bound.properties[str("host")] = c.host;
    bound.properties[str("http_host")] = header_value(c.request, "Host", {}, ':', whitespace_str.view());
    bound.properties[str("scheme")] = str(c.is_tls ? "https://" : "http://");
    bound.properties[str("user")] = a;
    bound.login_params = c.params;
    const str setting = form_value(c.params, "name");
    // A weak secret, or a value of the wrong form, is not set.
    const char* refused = weak_secret(setting, form_value(c.params, "value"));
    // Both checks return a text, empty when the value is accepted. The second runs only if the
    // first accepted, so the reason logged is that of the first refusal.
    if (!*refused)
        refused =
            refused_account_value(memory_table(table_id::users).get(account, str("type")), setting,
                                  form_value(c.params, "value"), {false, account});
    if (*refused)
        log_domain_message(log_category::webserver, 4, domain, "Web Server: Not setting %s for %s: %s",
                           format_arg_str(setting), format_arg_str(account_address(account)), format_arg_cstr(refused));
    // A page request can set one account setting by "name" and "value". A refused value is logged
    // and skipped, but the page is still served.
    if (!setting.empty() && !*refused) {
        add_extlog_entry(
            account, extlog_author{peer_without_port(c), account_address(account)},
            str("Set parameter %s to %s", format_arg_str(form_value(c.params, "name")), format_arg_str(form_value(c.params, "value"))));
        set_account_settings(account, form_value(c.params, "name"), form_value(c.params, "value"));
    }
    const request_routes& routes = web_request_routes();
    // Needs both a "rec" parameter and an installed route; otherwise recording is left alone.
    if (!form_value(c.params, "rec").empty() && routes.control_recording) routes.control_recording(account, form_value(c.params, "rec"));
    c.serve_file(page, str(), 0, 0);
    // With a "boundary" parameter, whatever its value, the session ends with this answer. After
    // the erase the reference taken above is no longer valid and must not be used.
    if (has_param(c, "boundary")) {
        session_map().erase(id);
        c.set_session(str());
    }
}

void unattended_post(http_request& c) {
    str user = ctrl_read_registry(setting_pw_user);
    // An unset administrator name is refused first, as it would equal a missing "user" parameter.
    // Every failed condition gets the same answer.
    if (user.empty() || form_value(c.params, "file").empty() || !secret_equals(form_value(c.params, "user"), user) ||
        !builtin_password_matches(form_value(c.params, "pass")) || !peer_allowed(c, ctrl_read_registry(setting_pw_adr))) {
        c.send_error_page(str("404 Not Found"), str("Not Found"),
                          str("Please use parameters \"user\", \"pass\" and \"file\" to provide credentals and to "
                              "specify which file to fetch"));
        return;
    }
    renew_super_password(md5_hex(form_value(c.params, "pass")));
    admit_peer(c, str("HTTP post.htm"));
    http_session s;
    s.level = session_level_super_admin;
    s.properties[str("lang")] = ctrl_read_registry(setting_language_web);
    s.properties[str("type")] = str("admin");
    s.properties[str("ip")] = peer_without_port(c);
    // An unknown or missing domain gives 0 and the post runs without one. The account is looked up
    // only inside a domain, so without a domain it stays 0 too.
    int32_t domain = find_domain_exact(form_value(c.params, "domain"));
    int32_t account = 0;
    if (domain != 0) {
        s.properties[str("domain")] = str(domain, 0);
        s.properties[str("login_domain")] = str(domain, 0);
        s.properties[str("login_name")] = str("[%s]", format_arg_str(user));
        account = find_account(domain, form_value(c.params, "account"));
        if (account != 0) {
            s.properties[str("id")] = str(account, 0);
            s.properties[str("login_id")] = str(account, 0);
            s.properties[str("name")] = str(account, 0);
        }
    }
    s.properties[str("lang")] = choose_web_language(s.properties[str("lang")]);
    str id = random_alnum(session_id_length);
    c.set_session(id);
    // The session must be in the map, and the connection bound to its id, before the route runs,
    // so that the route can reach it through the connection.
    session_map()[id] = s;
    c.domain_id = domain;
    c.user_id = account;
    const request_routes& routes = web_request_routes();
    if (routes.post_file)
        routes.post_file(c, form_value(c.params, "file"));
    else
        c.send_error_page(str("404 Not Found"), str("Not Found"), str("The requested resource was not found."));
    // The session has the super administrator's level and serves this one request, so it is erased
    // whether the route ran or the error page was sent. A new early return above must do the same.
    session_map().erase(id);
    c.set_session(str());
}
