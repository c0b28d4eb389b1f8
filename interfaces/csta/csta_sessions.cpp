/*
 * Opens, renews and ends the sessions under which applications use the link. A start checks the
 * login, creates an entry in the session map that also holds the web logins, ties it to the
 * connection and arms its expiry timer. A renewal arms that timer anew; a stop and the expiry both
 * run csta_remove_session, which deletes the session's monitors and then the entry. The
 * "tcp_socket" property marks an entry as a CSTA session, and own_session relies on it and on
 * "domain" to decide which sessions a request may touch.
 */
#include "interfaces/csta/csta_sessions.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/address_text.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/random.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "interfaces/csta/csta_documents.h"
#include "interfaces/csta/csta_monitor_table.h"
#include "interfaces/csta/csta_reading.h"
#include "rest/login/second_factor.h"
#include "system/blacklist.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "web/http/http_authentication.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

constexpr int32_t session_id_length = 20;

struct login_request {
    str user;
    str password;
    str domain;
    str application;
    str duration;
};

// The children of StartApplicationSession; the application id may stand
// in applicationInfo or directly under the root, the later one wins.
login_request read_login(const str& content) {
    login_request r;
    csta_element root(content);
    for (const csta_child& child : root.children()) {
        if (child.name == "requestedsessionduration") {
            r.duration = child.text;
        } else if (child.name == "applicationid") {
            r.application = child.text;
        } else if (child.name == "applicationinfo") {
            // The login lies deeper than the application id: applicationInfo holds
            // applicationSpecificInfo, which holds sessionLoginInfo with the three fields. Each
            // level needs a csta_element of its own, since one reads only direct children.
            csta_element info(child.content);
            for (const csta_child& item : info.children()) {
                if (item.name == "applicationid") r.application = item.text;
                if (item.name != "applicationspecificinfo") continue;
                // Without a sessionLoginInfo the content is empty, so user, password and domain
                // become empty texts and no error is raised here.
                csta_element login(csta_element(item.content).content("sessionlogininfo"));
                r.user = login.text("username");
                r.password = login.text("password");
                r.domain = login.text("domain");
            }
        }
    }
    if (r.domain.empty()) {
        int at = r.user.find_char('@');
        if (at >= 0) {
            r.domain = r.user.mid(at + 1).field(0, '@');
            r.user = r.user.left(at);
        }
    }
    return r;
}

// The invoke id is the four bytes from offset 4 of the frame header. They are logged as hex
// digits, so "9999" appears as 39393939.
str invoke_hex(const str& header) { return hex_encode(header.substr(4, 4), false); }

// A property that is not set reads as empty text; find() is used because operator[] would add it
// to the session.
str property(const http_session& s, const char* name) {
    auto it = s.properties.find(str(name));
    return it == s.properties.end() ? str() : it->second;
}

// The account login: a web password that is set and equal, and no second
// factor asked.
bool account_login(int32_t account, const str& password) {
    str web_pass = get_account_setting(account, str("web_pass"));
    return !web_pass.empty() && secret_equals(password, web_pass) && check_second_factor(account, str());
}

// The domain-level login, with the line that tells why it failed.
bool domain_login(int32_t domain, const login_request& r, const ip_adr& peer) {
    db_table& domains = memory_table(table_id::domains);
    const char* failure = nullptr;
    // An empty list of networks admits every address. With a list set, the local host is admitted
    // besides the networks named in it.
    str allowed = domains.get(domain, str("csta_address")).trim_set(whitespace_str);
    str password = domains.get(domain, str("csta_password"));
    // The tests run in this order and the first that fails gives the logged reason. An empty
    // csta_password fails whatever was sent, so a domain without one has no domain-level login.
    if (domains.get(domain, str("csta_username")) != r.user)
        failure = "not found";
    else if (password.empty() || !secret_equals(r.password, password))
        failure = "incorrect password";
    else if (!allowed.empty() && !address_in_networks(peer.address, str("localhost")) &&
             !address_in_networks(peer.address, allowed))
        failure = "address mismatch";
    if (!failure) return true;
    log_domain_message(log_category::csta, 5, domain, "StartApplicationSession Request failed for %s@%s (%s)",
                       format_arg_str(r.user), format_arg_str(domain_name(domain)), format_arg_cstr(failure));
    return false;
}

void arm_expiry(http_session& s, const str& id, int32_t seconds) {
    // The timer carries the session's id and not a pointer to it, so csta_remove_session looks the
    // entry up again and copes with one that is already gone. The delay is given in nanoseconds:
    // 60 seconds become 60,000,000,000.
    s.expiry_timer.callback(http_thread_queue, seconds > 0 ? static_cast<int64_t>(s_to_ns(seconds)) : 0,
                            callback_argument(csta_remove_session, id));
}

// A CSTA session of the requester's domain: only those may be renewed or
// ended by a request.
http_session* own_session(const str& id, int32_t domain) {
    auto it = session_map().find(id);
    if (it == session_map().end()) return nullptr;
    http_session& s = it->second;
    // A web login has no "tcp_socket", and a request without a domain (0) owns no session; to the
    // caller both look like an unknown id.
    if (property(s, "tcp_socket").empty() || domain == 0 || property(s, "domain").to_int() != domain) return nullptr;
    // Points into the map's entry, so it must not be used once csta_remove_session has run for
    // this id.
    return &s;
}

}  // namespace

int32_t csta_session_duration(const str& requested) {
    int32_t bound = ctrl_read_registry(setting_web_timeout).to_int();
    // A setting that is missing, zero or negative counts as 60 seconds.
    if (bound <= 0) bound = 60;
    if (requested.empty()) return bound;
    int32_t asked = requested.to_int();
    // The setting is also the upper limit: with a bound of 3600, "7200" gives 3600, "600" stays
    // 600, and an empty request has already been given 3600 above.
    return asked > bound ? bound : asked;
}

void csta_start_application_session(csta_request& request) {
    http_request& c = request.connection;
    login_request r = read_login(request.content);
    int32_t domain = find_domain(r.domain);
    log_domain_message(log_category::csta, 8, domain,
                       "StartApplicationSession Request from %s@%s, App id=%s, invoke id=%s, timeout=%s",
                       format_arg_str(r.user), format_arg_str(r.domain), format_arg_str(r.application),
                       format_arg_str(invoke_hex(request.header)), format_arg_str(r.duration));
    // Account names come before the domain-level user. Where the name finds an account, that
    // account's password alone decides, and a failure is not tried again as a domain login.
    int32_t account = domain == 0 ? 0 : find_account(domain, r.user);
    bool success = false;
    if (account != 0) {
        success = account_login(account, r.password);
        if (!success)
            log_domain_message(log_category::csta, 5, domain, "StartApplicationSession Request failed for user %s@%s",
                               format_arg_str(r.user), format_arg_str(domain_name(domain)));
    } else if (domain != 0) {
        success = domain_login(domain, r, c.peer);
    }
    // An unknown domain, an unknown user and a wrong password all arrive here and get the same
    // answer, so the application does not learn which it was.
    if (!success) {
        // Weighed as a failed web login.
        report_failed_authentication(clock_ns(), c.peer, get_dos_score(c.host), ipfilter_transport::http, str("CSTA"),
                                     str());
        request.response = csta_error_response(request.header, str("serverResourcesBusy"));
        return;
    }
    str id = random_alnum(session_id_length);
    http_session& s = session_map()[id];
    // operator[] has created the entry or found one under this id; clearing it makes sure that no
    // property of an earlier session is carried over.
    s.clear();
    s.level = session_level_user;
    str domain_text(domain, 0);
    s.properties[str("domain")] = domain_text;
    s.properties[str("login_domain")] = domain_text;
    // A domain-level session gets none of these properties; the missing "user" is what tells it
    // from the session of an account.
    if (account != 0) {
        str account_text(account, 0);
        s.properties[str("login_name")] = account_address(account);
        s.properties[str("user")] = account_text;
        s.properties[str("id")] = account_text;
        s.properties[str("login_id")] = account_text;
    }
    // Names the connection to which the events of the session's monitors are written, and marks
    // the entry as a CSTA session for own_session.
    s.properties[str("tcp_socket")] = str(c.connection_id, 0);
    s.login_params[str("appid")] = r.application;
    int32_t duration = csta_session_duration(r.duration);
    // The timer gets the same duration that the response reports, which may be shorter than the
    // one asked for; the application has to renew by the reported value.
    arm_expiry(s, id, duration);
    c.set_session(id);
    request.response = csta_reply(
        request.header,
        str("%s<StartApplicationSessionPosResponse xmlns=\"%s\" xmlns:xsi=\"%s\">\r\n  <sessionID>%m</sessionID>\r\n"
            "  <actualProtocolVersion>%m</actualProtocolVersion>\r\n  <actualSessionDuration>%d"
            "</actualSessionDuration>\r\n</StartApplicationSessionPosResponse>",
            format_arg_cstr(xml_declaration), format_arg_cstr(csta_session_namespace),
            format_arg_cstr(xml_schema_instance_namespace), format_arg_str(id), format_arg_str(str(csta_namespace)),
            format_arg_int(duration)));
}

void csta_reset_application_session_timer(csta_request& request) {
    csta_element element(request.content);
    str id = element.text("sessionid");
    http_session* s = own_session(id, request.domain);
    if (!s) {
        log_domain_message(log_category::csta, 8, request.domain,
                           "ResetApplicationSessionTimer Request from invoke id=%s, session id=%s not found",
                           format_arg_str(invoke_hex(request.header)), format_arg_str(id));
        request.response = csta_error_response(request.header, str("invalidSessionID"));
        return;
    }
    log_domain_message(log_category::csta, 8, request.domain,
                       "ResetApplicationSessionTimer Request from invoke id=%s, session id=%s",
                       format_arg_str(invoke_hex(request.header)), format_arg_str(id));
    // The pending expiry is dropped before the new one is armed, so that the old deadline does not
    // end the renewed session.
    s->expiry_timer.clear();
    // The new duration counts from now and is not added to the time that was left. Without a
    // requested duration it is the full bound again.
    int32_t duration = csta_session_duration(element.text("requestedsessionduration"));
    arm_expiry(*s, id, duration);
    request.response = csta_reply(
        request.header,
        str("%s<ResetApplicationSessionTimerPosResponse xmlns=\"%s\" xmlns:xsi=\"%s\">\r\n  <actualSessionDuration>%d"
            "</actualSessionDuration>\r\n</ResetApplicationSessionTimerPosResponse>",
            format_arg_cstr(xml_declaration), format_arg_cstr(csta_session_namespace),
            format_arg_cstr(xml_schema_instance_namespace), format_arg_int(duration)));
}

void csta_stop_application_session(csta_request& request) {
    str id = csta_element(request.content).text("sessionid");
    log_domain_message(log_category::csta, 8, request.domain,
                       "StopApplicaitonSession Request from invoke id=%s, session id %s",
                       format_arg_str(invoke_hex(request.header)), format_arg_str(id));
    // Another domain's session, or a web login, stays as it is and is
    // answered as an id that names no session: only a stop that stopped
    // something is answered positively.
    if (!own_session(id, request.domain)) {
        log_domain_message(log_category::csta, 8, request.domain, "StopApplicationSession: session id %s not found",
                           format_arg_str(id));
        request.response = csta_error_response(request.header, str("invalidSessionID"));
        return;
    }
    // Takes the session's monitors along with the entry. The response below needs only the
    // request's header, so it can be built after the session is gone.
    csta_remove_session(id);
    request.response = csta_reply(
        request.header, str("%s<StopApplicationSessionPosResponse xmlns=\"%s\" xmlns:xsi=\"%s\" />",
                            format_arg_cstr(xml_declaration), format_arg_cstr(csta_session_namespace),
                            format_arg_cstr(xml_schema_instance_namespace)));
}

// Serves the stop request and the expiry timer alike, so the entry may be missing when it runs.
// The monitors are deleted before the entry is looked up and therefore go in either case.
void csta_remove_session(const str& id) {
    if (id.empty()) return;
    location_scope scope("Remove CSTA session");
    db_table& monitors = csta_monitor_table();
    // Monitors carry the id of their owning session in "i". They are deleted ahead of the entry so
    // that none is left that names an erased session.
    id_set owned = monitors.select(str("i"), id);
    monitors.delete_rows(owned);
    if (owned.empty())
        log_message(log_category::csta, 5, "Could not find session map entry for %s", format_arg_str(id));
    else
        log_message(log_category::csta, 8, "Deleted session map entry for %s", format_arg_str(id));
    auto it = session_map().find(id);
    if (it == session_map().end()) {
        log_message(log_category::csta, 8, "Invalid session id=%s", format_arg_str(id));
        return;
    }
    // Logged before the erase because the domain is read from the entry itself.
    log_domain_message(log_category::csta, 8, property(it->second, "domain").to_int(), "Remove HTTP session %s",
                       format_arg_str(id));
    session_map().erase(it);
}
