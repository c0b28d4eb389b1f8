/*
 * Keeps the logged-in web sessions in one map and answers a connection's questions about its
 * session. A connection holds just the session id, and every question looks that id up again, so a
 * session may vanish between two requests without leaving a dangling pointer. set_session copies
 * the account and domain ids onto the connection, while touch_session arms the timer that ends in
 * remove_session. restore_session is the one path here that builds a new session, and it hands
 * that to start_session under the id the connection already carries.
 */
#include "web/http/web_sessions.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/password_rules.h"
#include "accounts/registered_contacts.h"
#include "billing/extension_lastcall.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "db/schema.h"
#include "sip/sip_output.h"
#include "system/ipfilter.h"
#include "system/location_scope.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/connection_services.h"
#include "web/http/request_params.h"
#include "web/http/session_start.h"
#include "web/http_request.h"

namespace {
std::map<str, http_session>& sessions() {
    static no_destroy<std::map<str, http_session>> m;
    return m.value;
}

int32_t setting_number(int index) {
    str text;
    ctrl_read_registry(index, text);
    return text.to_int();
}

// The session bound to the connection, or none.
http_session* bound(const http_request& c) {
    // The pointer stays valid while other sessions come and go, because map nodes do not move; it
    // dies with the erase in remove_session, so callers must not keep it across that.
    auto it = sessions().find(c.session_id);
    return it == sessions().end() ? nullptr : &it->second;
}

}  // namespace

void http_session::clear() {
    level = session_level_none;
    admin_id = 0;
    properties.clear();
    login_params.clear();
    expiry_timer.clear();
    own_timeout = 0;
    current_page.clear();
}

bool http_session::is_admin_of(int32_t domain) const {
    if (is_system_admin_level(level)) return true;
    // Domain 0 is refused before the comparison, since a stored "domain" of 0 would otherwise
    // match it. A level 2 session with "domain" 7 gets true for 7 and false for 8, whereas levels
    // 0 and 1 have already returned true for whatever number was asked.
    if (level != session_level_domain_admin || domain == 0) return false;
    auto it = properties.find(str("domain"));
    return it != properties.end() && it->second.to_int() == domain;
}

std::map<str, http_session>& session_map() { return sessions(); }

int32_t session_count() { return static_cast<int32_t>(sessions().size()); }

int32_t session_timeout_seconds() {
    int32_t t = setting_number(setting_session_timeout);
    return t < 1 ? 3600 : t;
}

bool is_system_admin_level(int32_t level) {
    return level == session_level_super_admin || level == session_level_system_admin;
}

void remove_session(const str& id) {
    location_scope scope("Remove session");
    // The domain has to be read before the erase, as the log line needs it. An unknown id is still
    // logged, with domain 0, and nothing is erased.
    auto it = sessions().find(id);
    int32_t domain = 0;
    if (it != sessions().end()) {
        auto d = it->second.properties.find(str("domain"));
        if (d != it->second.properties.end()) domain = d->second.to_int();
    }
    log_domain_message(log_category::webserver, 8, domain, "Remove http session %s", format_arg_str(id));
    if (it != sessions().end()) sessions().erase(it);
}

bool http_request::has_session() const { return bound(*this) != nullptr; }

bool http_request::has_session_level(bool level_set) const {
    const http_session* s = bound(*this);
    if (!s) return false;
    // With level_set false this equals has_session; with true, a bound session still at level 4
    // does not count.
    return !level_set || s->level != session_level_none;
}

http_session& http_request::get_session() const {
    if (http_session* s = bound(*this)) return *s;
    // Unbound connections share this one object, which is not in the map. It is wiped on every
    // such call, so values written to it are lost and a reference kept from an earlier call sees
    // the wipe.
    static no_destroy<http_session> empty;
    empty.value.clear();
    return empty.value;
}

void http_request::set_session(const str& id) {
    session_id = id;
    // The two ids are a snapshot: later changes to the session's properties, or its removal, do
    // not reach them until set_session runs again. An unknown id resets both to 0, so no former
    // account lingers on the connection.
    const http_session* s = bound(*this);
    if (!s) {
        user_id = 0;
        domain_id = 0;
        return;
    }
    auto account = s->properties.find(str("id"));
    auto domain = s->properties.find(str("domain"));
    user_id = account == s->properties.end() ? 0 : account->second.to_int();
    domain_id = domain == s->properties.end() ? 0 : domain->second.to_int();
}

bool http_request::is_system_admin() const {
    const http_session* s = bound(*this);
    return s && is_system_admin_level(s->level);
}

bool http_request::is_admin() const {
    const http_session* s = bound(*this);
    // Lower numbers mean more rights, so the administrators are the range 0 to 2; is_logged_in
    // below widens it to 3.
    return s && s->level <= session_level_domain_admin && s->level >= session_level_super_admin;
}

bool http_request::is_logged_in() const {
    const http_session* s = bound(*this);
    return s && s->level >= session_level_super_admin && s->level <= session_level_user;
}

void http_request::touch_session() {
    http_session* s = bound(*this);
    if (!s) return;
    int64_t seconds = session_timeout_seconds();
    // A session's own time-out can only lengthen the wait: with the setting at 3600, an own value
    // of 86400 gives 86400, and one of 600 still gives 3600.
    if (s->own_timeout > seconds) seconds = s->own_timeout;
    // The cap comes before the multiplication, so the product can neither overflow nor exceed the
    // longest delay a timer takes.
    if (seconds > max_timer_delay_ns / 1000000000) seconds = max_timer_delay_ns / 1000000000;
    s->expiry_timer.callback(http_thread_queue, seconds * 1000000000, callback_argument(remove_session, session_id));
}

// True means that the connection has a session, whether it had one before or just got it back. The
// checks run before anything is stored, so a refusal leaves no session, filter entry or login
// record behind.
bool http_request::restore_session(const str& url) {
    if (has_session()) return true;
    if (session_id.empty()) return false;
    str agent = header_value(request, "User-Agent", {}, ':', whitespace_str.view());
    if (!(agent.field(0, ' ') == mobile_app_token)) return false;
    log_domain_message(log_category::webserver, 8, domain_id, "Check if we should restore the session");
    int64_t up = ns_diff_s(clock_ns(), process_start_ns);
    int32_t lifetime = setting_number(setting_session_timeout);
    // Restoring works only while the process is younger than the session lifetime. With a setting
    // of 3600, an uptime of 600 seconds goes on and one of 4000 is refused, since a session from
    // before the start would have expired by then.
    if (lifetime < up) return false;
    int query = url.find_char('?');
    int amp = url.find_char('&');
    // Parameters start at whichever of '?' and '&' comes first. In "a.htm&user=5" there is no '?',
    // so parsing starts after the '&' at 5; in "a.htm?x=1&y=2" the '?' at 5 wins over the '&' at
    // 9.
    if (query < 0 || (amp >= 0 && amp < query)) query = amp;
    std::map<str, str> params;
    if (query >= 0) parse_form_params(url.mid(query + 1), params);
    int32_t domain = find_domain(params[str("domain")]);
    int32_t account = domain == 0 ? 0 : find_account(domain, params[str("user")]);
    if (account == 0) return false;
    // Only the account itself gets its session back: the connection proved
    // it with the account's credentials.
    if (user_id != account) return false;
    // Both are required: some call is pending, and the account has at least one registered
    // contact.
    if (fcm_calls().empty() || get_registered_contacts(account).count() == 0) return false;
    domain_id = domain;
    http_session session;
    session.level = session_level_user;
    str address = account_address(account);
    ipfilter_add_address(peer, peer.address.length() * 8 + 16, true, ipfilter_transport::http, lifetime,
                         str("REST %s", format_arg_str(address)));
    session.properties[str("id")] = str(account, 0);
    session.properties[str("login_id")] = str(account, 0);
    session.properties[str("domain")] = str(domain, 0);
    session.properties[str("login_domain")] = str(domain, 0);
    session.properties[str("login_name")] = address;
    session.properties[str("ip")] = peer.to_string();
    const connection_services& services = web_connection_services();
    // The session is passed on before start_session runs, so its level and properties must be
    // complete by this point.
    if (services.record_web_login) services.record_web_login(*this, session, true);
    set_extension_lastcall(account);
    // Reusing the connection's old id lets the client go on with the one it already holds.
    start_session(*this, session, session_id);
    log_domain_message(log_category::webserver, 3, domain, "Restored session %s (%d < %d)", format_arg_str(session_id),
                       format_arg_int64(up), format_arg_int(lifetime));
    return true;
}

str get_session_table_value(const http_session* session, const str& reference) {
    if (!session) return str();
    auto property = [&](const char* name) {
        auto it = session->properties.find(str(name));
        return it == session->properties.end() ? str() : it->second;
    };
    str table = reference.field(0, ':');
    str column = reference.field(1, ':');
    str named = reference.field(2, ':');
    int32_t row = 0;
    // Two forms meet here. "users:email:login_id" with "login_id" 12 reads row 12 of users.
    // Without a third part the table named in the reference is ignored: if the account's users row
    // has type "t" and id 40, the cell comes from row 40 of "t".
    if (!named.empty()) {
        auto it = session->properties.find(named);
        row = it == session->properties.end() ? 0 : it->second.to_int();
    } else {
        int32_t account = property("id").to_int();
        db_table& users = memory_table(table_id::users);
        table = users.get(account, str("type"));
        row = users.get(account, str("id")).to_int();
    }
    // A missing property or account ends up as row 0 and stops here. The name is checked first
    // because table_by_name is meant for names known to be tables.
    if (row <= 0 || !is_table_name(table)) return str();
    db_table& t = table_by_name(table);
    // Password history columns are withheld just like the enciphered ones.
    if (t.is_encrypted(column) || is_password_history(column)) return str();
    return t.get(row, column);
}
