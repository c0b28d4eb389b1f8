/*
 * Answers one request on the session resource with JSON. A GET describes the session or, without
 * one, what a login page needs; POST and PUT run the action named in the body; DELETE ends the
 * session. The actions work on the property map of the connection's http_session, where "id" and
 * "domain" are decimal texts and empty text means none chosen. A body passes first through
 * answers_itself, for the actions that send their own answer, and then through action, whose
 * returned text the caller sends. A domain switch has to change the session and the connection
 * together, since later steps read both.
 */
#include "rest/login/session_resource.h"

#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/web_links.h"
#include "apps/address_maps.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/languages.h"
#include "rest/carddav_state.h"
#include "rest/login/app_login.h"
#include "rest/login/auth_tokens.h"
#include "rest/login/google_sign_in.h"
#include "rest/login/login_names.h"
#include "rest/login/second_factor.h"
#include "rest/login/zoho_client.h"
#include "rest/login/session_login.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/failover.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/http/session_start.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// Domain 0 means that none is chosen; it gives empty text without a table lookup, so callers can
// pass it on untested.
str sr_domain_column(int32_t domain, const char* column) {
    return domain == 0 ? str() : memory_table(table_id::domains).get(domain, str(column));
}

// Uses find and not the index operator, which would add an empty entry on a mere read. A missing
// property and an empty one look the same to the callers.
str property(const http_session& s, const char* name) {
    auto it = s.properties.find(str(name));
    return it == s.properties.end() ? str() : it->second;
}

// The HTTPS port to move a plain connection to; empty over TLS or when the
// domain's links are not HTTPS.
str secure_port(const http_request& c, int32_t host_domain) {
    if (c.is_tls) return str();
    str scheme, host, port;
    if (!domain_https_host(host_domain, scheme, host, port) || !(scheme == "https")) return str();
    // An HTTPS link without a port means the standard one. The answer has to name it, because an
    // empty text tells the browser to stay where it is.
    return port.empty() ? str("443") : port;
}

// Needs both a way to send mail (a non-empty setting_email_smtp, or setting_email_global equal to
// "cloud") and at least one entry in the e-mail account map.
bool password_reset_offered() {
    return (!ctrl_read_registry(setting_email_smtp).empty() || ctrl_read_registry(setting_email_global) == "cloud") &&
           email_account_map_has_entries();
}

// Two levels share the word "admin"; the separate "superadmin" member of the answer tells them
// apart. A level not listed here reads as "user".
const char* session_type(int32_t level) {
    switch (level) {
    case session_level_super_admin:
    case session_level_system_admin:
        return "admin";
    case session_level_domain_admin:
        return "domain";
    default:
        return "user";
    }
}

// The domain's value wins unless it converts to 0: with 4 in the domain and 6 in the settings the
// result is 4, with 0 in the domain it is 6.
int32_t pin_length(int32_t login_domain) {
    int32_t size = sr_domain_column(login_domain, "mb_pinsize").to_int();
    return size != 0 ? size : ctrl_read_registry(setting_mb_pinsize).to_int();
}

// Without a domain, or with one whose row is gone, the answer is true. Otherwise a filled column
// decides alone, and any text but "true" means off; only an empty column falls back to the system
// default.
bool recording_enabled(int32_t domain) {
    if (domain == 0 || !memory_table(table_id::domains).exists(domain)) return true;
    str rec = sr_domain_column(domain, "rec_enabled");
    return rec == "true" || (rec.empty() && ctrl_read_registry(setting_rec_default_enabled) == "true");
}

// Only the exact text "false" in the setting holds the number back; an empty setting lets the
// domain's column through.
str emergency_number(int32_t domain) {
    return ctrl_read_registry(setting_native911) == "false" ? str() : sr_domain_column(domain, "e911");
}

// The result is cut to whole seconds, so 1.9 seconds left give 1. A timer that is not armed and
// one already past its due time both give 0, never a negative number.
int32_t seconds_left(const http_session& s) {
    if (!s.expiry_timer.is_armed()) return 0;
    int64_t left = ns_diff(s.expiry_timer.due(), clock_ns());
    return left <= 0 ? 0 : static_cast<int32_t>(left / 1000000000);
}

// No account is known yet, so each value comes from the connection, the host's domain or the
// system settings.
void answer_without_session(http_request& c, int32_t host_domain) {
    rest_answer_json(c, str("{\"lang\":%j,\"secure\":%j,\"app_store_link\":%j,\"app_store_link2\":%j,\"pwreset\":%j,"
                            "\"twostep\":%j}",
                            format_arg_str(domain_language(host_domain)), format_arg_str(secure_port(c, host_domain)),
                            format_arg_str(ctrl_read_registry(setting_app_store_link)),
                            format_arg_str(ctrl_read_registry(setting_app_store_link2)), format_arg_bool(password_reset_offered()),
                            format_arg_str(ctrl_read_registry(setting_two_step_auth))));
}

// Two domains meet here. The one being worked on (c.domain_id, which the "domain" action changes)
// gives country, area, recording and the CRM values; the one of the login (property
// "login_domain") gives the PIN length and the emergency number. The caller has tested has_session
// before.
void answer_with_session(http_request& c, int32_t host_domain) {
    http_session& s = c.get_session();
    // The host's language is only the first choice. Once stored in the session it stays, even for
    // requests under another host name, until the "lang" action replaces it.
    if (property(s, "lang").empty()) s.properties[str("lang")] = domain_language(host_domain);
    int32_t domain = c.domain_id;
    int32_t login_domain = property(s, "login_domain").to_int();
    carddav_client cdav = carddav_client_parameters();
    // Arguments and members match by position only, so a new member needs its argument at the same
    // place. "edit" goes in through %s as a bare word, so its argument has to be valid JSON by
    // itself.
    rest_answer_json(
        c,
        str("{\"lang\":%j,\"secure\":%j,\"sysadr\":%j,\"type\":%j,\"version\":%j,\"superadmin\":%j,"
            "\"password_policy\":%j,\"pinlength\":%d,\"allow_empty_passwords\":%j,\"code_rec\":%j,\"edit\":%s,"
            "\"cuser\":%j,\"cdomain\":%j,\"luser\":%j,\"ldomain\":%j,\"country\":%j,\"area\":%j,\"os\":%j,"
            "\"recording\":%j,\"teams\":%j,\"hosted\":%j,\"standby\":%j,\"cdav_scope\":%j,\"cdav_clientid\":%j,"
            "\"cdav_redirect\":%j,\"crm_public\":%j,\"zoho_client_id\":%j,\"google_clientid\":%j,\"duration\":%j,"
            "\"branding\":%j,\"maxring\":%j,\"emergency\":%j,\"pwreset\":%j,\"twostep\":%j}",
            format_arg_str(property(s, "lang")), format_arg_str(secure_port(c, host_domain)),
            format_arg_str(ctrl_read_registry(setting_sys_adr)), format_arg_str(str(session_type(s.level))),
            format_arg_str(str(product_version())), format_arg_bool(s.level == session_level_super_admin),
            format_arg_str(ctrl_read_registry(setting_password_policy)), format_arg_int(pin_length(login_domain)),
            format_arg_str(ctrl_read_registry(setting_allow_empty_passwords)),
            format_arg_str(sr_domain_column(domain, "code_rec")),
            format_arg_cstr(property(s, "editmode") == "true" ? "true" : "false"),
            format_arg_str(c.user_id ? account_name(c.user_id) : str()), format_arg_str(domain_name(domain)),
            format_arg_str(account_name(property(s, "login_id").to_int())), format_arg_str(domain_name(login_domain)),
            format_arg_str(sr_domain_column(domain, "country_code")),
            format_arg_str(sr_domain_column(domain, "area_code")), format_arg_str(str(build_platform())),
            format_arg_bool(recording_enabled(domain)), format_arg_bool(true), format_arg_bool(true),
            format_arg_bool(failover_monitoring()), format_arg_str(cdav.scope), format_arg_str(cdav.client_id),
            format_arg_str(cdav.redirect_uri), format_arg_str(sr_domain_column(domain, "crm_public")),
            format_arg_str(str(zoho_client_id_default)), format_arg_str(sr_domain_column(domain, "google_client_id")),
            format_arg_int(seconds_left(s)), format_arg_str(ctrl_read_registry(setting_app_icon)),
            format_arg_str(ctrl_read_registry(setting_max_ring_duration)),
            format_arg_str(emergency_number(login_domain)), format_arg_bool(password_reset_offered()),
            format_arg_str(ctrl_read_registry(setting_two_step_auth))));
}

}  // namespace

namespace {
// The body's string member ("" when missing or not a string).
str member(const json_value& body, const char* name) { return body.get_string(str(name)); }

// Chooses the account the session works on, for an administrator of the connection's current
// domain; empty text drops the choice. Only the session property changes, c.user_id stays as it is
// for the rest of this request.
bool set_account(http_request& c, const str& value) {
    if (!c.has_session() || !c.get_session().is_admin_of(c.domain_id)) return false;
    http_session& s = c.get_session();
    if (value.empty()) {
        s.properties[str("id")] = str();
        return true;
    }
    int32_t account = find_account(c.domain_id, value);
    // An unknown name is refused before anything is written, so the earlier choice stays.
    if (account == 0) return false;
    s.properties[str("id")] = str(account, 0);
    return true;
}

// The session properties carry the choice to later requests, the connection's fields serve the
// rest of this one, so both are written. The chosen account is dropped with each switch, because
// it belonged to the former domain.
bool switch_domain(http_request& c, const str& value) {
    if (!c.has_session() || !is_system_admin_level(c.get_session().level)) return false;
    http_session& s = c.get_session();
    if (value.empty()) {
        s.properties[str("domain")] = str();
        s.properties[str("id")] = str();
        c.domain_id = 0;
        c.user_id = 0;
        return true;
    }
    int32_t domain = find_domain(value);
    // Choosing the current domain again answers false and returns before the writes, so the chosen
    // account is kept.
    if (domain == 0 || domain == property(s, "domain").to_int()) return false;
    // Only the exact text "false" hides a domain from system administrators below the super
    // administrator; an empty column counts as visible.
    if (sr_domain_column(domain, "visible") == "false" && !rest_is_super_admin(c, false)) return false;
    s.properties[str("domain")] = str(domain, 0);
    s.properties[str("id")] = str();
    c.domain_id = domain;
    c.user_id = 0;
    return true;
}

// Ends the session and clears the browser's cookie.
void log_out(http_request& c) {
    // The map entry is erased while c.session_id still names it, before set_session gets the empty
    // id. The two steps after it also run without a session, so a stale cookie is replaced too.
    if (!c.session_id.empty()) session_map().erase(c.session_id);
    c.set_session(str());
    queue_session_cookie(c, str());
}

// "auth": "NAME PROOF [true NONCE TIME VALIDITY]".
str auth(http_request& c, const json_value& body, const str& value, const str& host) {
    std::vector<str> fields = split(value, ' ');
    if (fields.size() < 2) return str("false");
    str nonce, time, validity;
    // A challenge takes six fields: "NAME PROOF true N T V" fills all three texts. With fewer
    // fields, or another third field, the nonce stays empty and session_login is called with
    // challenge false.
    if (fields.size() > 5 && fields[2] == "true") {
        nonce = fields[3];
        time = fields[4];
        validity = fields[5];
    }
    // The app login branches off before the empty-name test and takes only the first two fields,
    // so app_login has to deal with an empty name itself.
    if (body.has_string(str("session"))) return app_login(c, member(body, "session"), fields[0], fields[1]);
    if (fields[0].empty()) return str("\"\"");
    str result = session_login(c, fields[0], fields[1], member(body, "secret"), host, !nonce.empty(), nonce, time,
                               validity);
    // The three kinds of result become three JSON shapes: the session id as a string, an empty
    // string for a failure, and an object for a missing second factor. An empty channel list also
    // ends in the object, so the client can tell it from a failed login.
    if (result == "true") return str("%j", format_arg_str(c.session_id));
    if (result == "false") return str("\"\"");
    return str("{\"2fac\":%j}", format_arg_str(result));
}

const char* truth(bool b) { return b ? "true" : "false"; }

// Returns finished JSON text and sends nothing itself. Names are compared exactly, and an unknown
// or missing one falls through to "false".
str action(http_request& c, const str& text, const str& host) {
    json_value body(text);
    str name = member(body, "name"), value = member(body, "value");
    if (name == "id") return str(truth(set_account(c, value)));
    if (name == "domain") return str(truth(switch_domain(c, value)));
    if (name == "lang") {
        // The language is kept in the session, so without one there is no place to store it.
        if (!c.has_session()) return str("false");
        c.get_session().properties[str("lang")] = value;
        return str("true");
    }
    if (name == "auth") return auth(c, body, value, host);
    if (name == "reset") return str(truth(send_password_reset_code(c, value, host)));
    if (name == "2fac")
        return str(truth(send_two_step_code(c, value, host, member(body, "method"), member(body, "hash"))));
    if (name == "delete") {
        log_out(c);
        return str("{}");
    }
    if (name == "session") return use_auth_token(c, value);
    return str("false");
}

// The actions that answer on their own: "3rd" may answer 404, "google"
// answers later.
bool answers_itself(http_request& c, const str& text) {
    // True tells the caller that the answer is sent or will follow, so it must not send another.
    // False leaves the body untouched for action, which parses it again.
    json_value body(text);
    str name = member(body, "name");
    if (name == "3rd") {
        create_auth_token(c, body);
        return true;
    }
    if (name == "google") {
        google_sign_in(c, member(body, "value"));
        return true;
    }
    return false;
}
}  // namespace

void rest_system_session(http_request& c, const str& method, const str& body, const str& host) {
    if (method == "GET") {
        // The host name of the request, not the session, picks this domain. The port is cut off
        // first, so that the lookup sees the name alone.
        int32_t host_domain = find_domain(host_without_port(host));
        if (c.has_session())
            answer_with_session(c, host_domain);
        else
            answer_without_session(c, host_domain);
    } else if (method == "POST" || method == "PUT") {
        // A login answers the new session id.
        if (!answers_itself(c, body)) rest_answer_secret_json(c, action(c, body, host));
    } else if (method == "DELETE") {
        // Answers the same empty object whether or not there was a session, so a repeated logout
        // does not fail.
        log_out(c);
        rest_answer_json(c, str("{}"));
    } else {
        rest_answer_not_found(c);
    }
}
