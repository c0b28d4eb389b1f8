/*
 * Takes a login through a chain of checks that all end in the same refusal, then gives the
 * connection a session and answers with a JSON summary. app_login drives the chain: name form,
 * domain, extension, permission, password. After the last check reuse_session tries the id the app
 * sent, and new_session steps in when that returns false. The session must be settled before
 * summary runs, because the summary reports the connection's session_id.
 */
#include "rest/login/app_login.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/notices/notice_services.h"
#include "billing/extension_lastcall.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/split_join.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/disk_table.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/languages.h"
#include "rest/call_history.h"
#include "rest/login/login_names.h"
#include "rest/login/second_factor.h"
#include "rest/login/session_cookie.h"
#include "rest/login/web_login_history.h"
#include "system/blacklist.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/files/web_version_tags.h"
#include "web/http/http_authentication.h"
#include "web/http/log_masking.h"
#include "web/http/session_start.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
str domain_column(int32_t domain, const char* column) {
    return memory_table(table_id::domains).get(domain, str(column));
}

// `name`: the login name as typed.
str refuse(http_request& c, const str& name) {
    // The answer is the same for an unknown domain, a missing permission or a wrong password; only
    // the log messages tell them apart.
    report_failed_authentication(clock_ns(), c.peer, get_dos_score(c.host), ipfilter_transport::http, str("REST"),
                                 str(), login_name_part(name));
    return str("false");
}

bool password_passes(int32_t account, const str& password) {
    str app_pass = get_account_setting(account, str("app_pass"));
    // An unset app password is skipped, so an empty password cannot match it. A match returns
    // before the web password is read.
    if (!app_pass.empty() && secret_equals(app_pass, password)) return true;
    str web_pass = get_account_setting(account, str("web_pass"));
    // The stored web password is hashed here, so the app has to send the MD5 hex text. The second
    // factor is looked at last, only once the hash matches.
    return !web_pass.empty() && secret_equals(md5_hex(web_pass), password) && check_second_factor(account, str());
}

// The session the app names, when it is this account's.
bool reuse_session(http_request& c, const str& id, int32_t account) {
    if (id.empty()) return false;
    auto it = session_map().find(id);
    if (it == session_map().end()) return false;
    auto owner = it->second.properties.find(str("id"));
    // A session with no "id" property, or with another account's, is left untouched and the caller
    // makes a new one.
    if (owner == it->second.properties.end() || owner->second.to_int() != account) return false;
    // Kept across set_session and put back afterwards, so the connection goes on with the user and
    // domain it had before.
    int32_t user = c.user_id, domain = c.domain_id;
    c.set_session(id);
    c.user_id = user;
    c.domain_id = domain;
    c.touch_session();
    str cookie = header_value(c.request, str("Cookie"), ':', whitespace_str);
    str current;
    // Looks for the session id the client already holds. From "a=1; session=abc" the second piece
    // is trimmed to "session=abc" and yields "abc". With several such cookies the last one counts.
    for (const str& part : split(cookie, ';')) {
        str p = part.trim_set(whitespace_str);
        if (p.field(0, '=') == "session") current = p.from_field(1, '=');
    }
    // Also true when no session cookie came, since current is then empty. A client that already
    // holds the right cookie is not sent another.
    if (!(current == id)) {
        log_domain_message(log_category::webserver, 6, c.domain_id, "Set session cookie to %s",
                           format_arg_cstr(log_mask));
        queue_session_cookie(c, c.session_id);
    }
    return true;
}

void new_session(http_request& c, int32_t account, int32_t domain, const str& name) {
    str address = account_address(account);
    admit_session_peer(c, address, name);
    http_session s;
    s.level = session_level_user;
    // The plain and the login_ properties start out equal: the session acts as the very account
    // that logged in.
    str a(account, 0), d(domain, 0);
    s.properties[str("id")] = a;
    s.properties[str("login_id")] = a;
    s.properties[str("domain")] = d;
    s.properties[str("login_domain")] = d;
    s.properties[str("login_name")] = address;
    s.properties[str("ip")] = c.peer.to_string();
    s.properties[str("lang")] = account_language(account);
    record_web_login(c, s, true);
    set_extension_lastcall(account);
    // Comes last, when the level and all properties are filled in.
    start_rest_session(c, s);
}

bool sms_available(int32_t domain) {
    // The domain's setting decides first. "domain" needs a provider of the domain's own. Otherwise
    // a system provider must exist, and then "true" allows SMS while an empty setting follows the
    // system default. With a system provider and a default of "true", an empty setting gives true
    // and "false" gives false. Domain 0 is treated as an empty setting.
    str enabled = domain == 0 ? str() : domain_column(domain, "sms_enabled");
    if (enabled == "domain") return !domain_column(domain, "sms_provider").empty();
    if (ctrl_read_registry(setting_sms_provider).empty()) return false;
    return enabled == "true" || (enabled.empty() && ctrl_read_registry(setting_sms_default_enabled) == "true");
}

str summary(http_request& c, int32_t account) {
    int32_t domain = account_domain(account);
    int32_t messages = static_cast<int32_t>(
        memory_table(table_id::messages)
            .select3(str("user"), str(account, 0), str("new"), str("true"), str("type"), str("vmail"))
            .size());
    int32_t chats = disk_table_of(table_id::chist).count2(str("l"), str(account, 0), str("r"), str("true"));
    str branding = ctrl_read_registry(setting_app_icon);
    // Carries its own leading comma and is inserted as ready JSON, so without an app icon the
    // member drops out and the object stays valid.
    str branding_member = branding.empty() ? str() : str(",\"branding\":%j", format_arg_str(branding));
    // Only the exact value "false" blanks the emergency number; an unset registry entry still
    // yields the domain's.
    str emergency = ctrl_read_registry(setting_native911) == "false" ? str() : domain_column(domain, "e911");
    // Values are matched to the placeholders by position, so a new member needs its argument at
    // the same place in the list.
    return str("{\"missed\":%d,\"missedspan\":%d,\"messages\":%d,\"chats\":%d,\"sms\":%j,\"session\":%j,\"name\":%j,"
               "\"number\":%j,\"duration\":%j,\"maxring\":%j,\"address\":%j,\"build\":%j,\"version\":%j,"
               "\"country\":%j,\"area\":%j,\"emergency\":%j%s}",
               format_arg_int(count_missed_calls(account, missed_calls_window)), format_arg_int(missed_calls_window),
               format_arg_int(messages), format_arg_int(chats), format_arg_bool(sms_available(c.domain_id)),
               format_arg_str(c.session_id), format_arg_str(account_name_addr(account)),
               format_arg_str(account_name(account)), format_arg_int(ctrl_read_registry(setting_session_timeout).to_int()),
               format_arg_int(ctrl_read_registry(setting_max_ring_duration).to_int()),
               format_arg_str(ip_bytes_to_string(c.peer.address, false)), format_arg_str(system_web_version()),
               format_arg_str(str(product_version())), format_arg_str(domain_column(domain, "country_code")),
               format_arg_str(domain_column(domain, "area_code")), format_arg_str(emergency),
               format_arg_str(branding_member));
}
}  // namespace

int32_t count_missed_calls(int32_t account, int32_t span_s) {
    disk_table& cdre = disk_table_of(table_id::cdre);
    // Read once, so all rows are measured against the same moment.
    uint64_t now = now_ms();
    int32_t count = 0;
    for (int row : cdre.select(str("u"), str(account, 0))) {
        // Only emptiness is tested: any text in either column drops the row.
        if (!cdre.get(row, str("rd")).empty() || !cdre.get(row, str("dl")).empty()) continue;
        if (!(cdre.get(row, str("ct")) == "m")) continue;
        if (history_started_within(row, span_s, now)) ++count;
    }
    return count;
}

str app_login(http_request& c, const str& session_id, const str& name, const str& password) {
    std::vector<str> parts = split(name, '@');
    // Exactly one "@" is required: "40@office" gives two parts, while "40" gives one and "40@a@b"
    // three, and both are refused.
    if (parts.size() != 2) {
        log_message(log_category::webserver, 5, "Expecting username@domain in %s", format_arg_str(name));
        return refuse(c, name);
    }
    int32_t domain = find_domain(parts[1]);
    if (domain == 0) {
        log_message(log_category::webserver, 5, "Tenant %s not found", format_arg_str(parts[1]));
        return refuse(c, name);
    }
    int32_t account = find_account(domain, parts[0]);
    // Both lookups report "not found" as 0, so that is tested before the account is asked for its
    // kind.
    if (account == 0 || !account_is_extension(account)) {
        log_domain_message(log_category::webserver, 8, domain, "Account %s is not an extension",
                           format_arg_str(parts[0]));
        return refuse(c, name);
    }
    // Comes before the password, so an extension without this permission is refused whatever
    // password it sends.
    if (!has_permission(account, str(permission_word::app))) {
        log_domain_message(log_category::webserver, 5, domain, "Extension %s has no permission to use the app",
                           format_arg_str(parts[0]));
        return refuse(c, name);
    }
    if (!password_passes(account, password)) {
        log_domain_message(log_category::webserver, 8, domain, "Password does not match for extension %s",
                           format_arg_str(parts[0]));
        return refuse(c, name);
    }
    // Reached only with a proven password. Of the two paths, new_session is the one that calls
    // admit_session_peer, record_web_login and set_extension_lastcall.
    if (!reuse_session(c, session_id, account)) new_session(c, account, domain, name);
    return summary(c, account);
}
