#include "rest/rest_routes.h"

#include <list>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/access_list.h"
#include "rest/action_url_settings.h"
#include "rest/agent_group_records.h"
#include "rest/agent_login.h"
#include "rest/agent_views.h"
#include "rest/outbound_lists.h"
#include "rest/wallboards.h"
#include "rest/cache_views.h"
#include "rest/file_editor.h"
#include "rest/log_views.h"
#include "rest/mongodb_connections.h"
#include "rest/pnp_parameters.h"
#include "rest/ringtone_lists.h"
#include "rest/system_actions.h"
#include "rest/system_status.h"
#include "rest/test_email.h"
#include "rest/trunk_list.h"
#include "rest/user_agent_groups.h"
#include "rest/user_syslog.h"
#include "rest/call_record_ranges.h"
#include "rest/call_records.h"
#include "rest/cdr_email.h"
#include "rest/csta_requests.h"
#include "rest/current_calls.h"
#include "rest/demo_records.h"
#include "rest/groups.h"
#include "rest/packet_captures.h"
#include "rest/prepaid_credit.h"
#include "rest/sms_numbers.h"
#include "rest/user_calls.h"
#include "rest/user_chat.h"
#include "rest/user_chat_history.h"
#include "rest/user_im.h"
#include "rest/web_templates.h"
#include "rest/login/session_resource.h"
#include "rest/login/web_login_history.h"
#include "rest/statistics_resources.h"
#include "rest/system_accounts.h"
#include "rest/sync_rpc.h"
#include "rest/registration_history_views.h"
#include "rest/registration_lists.h"
#include "rest/phone_check_sync.h"
#include "rest/phone_macs.h"
#include "rest/domain_extension_list.h"
#include "rest/audio_file_lists.h"
#include "rest/user_star_codes.h"
#include "rest/call_object_lists.h"
#include "rest/user_park_orbits.h"
#include "rest/user_service_flags.h"
#include "rest/system_domains.h"
#include "rest/system_administrators.h"
#include "rest/system_certs.h"
#include "rest/system_config.h"
#include "rest/system_failover.h"
#include "rest/account_history.h"
#include "rest/call_object_settings.h"
#include "rest/domain_account_counts.h"
#include "rest/domain_account_lists.h"
#include "rest/domain_accounts.h"
#include "rest/domain_action.h"
#include "rest/domain_address_book.h"
#include "rest/domain_billing.h"
#include "rest/account_settings.h"
#include "rest/domain_settings.h"
#include "rest/images.h"
#include "rest/audio_files.h"
#include "rest/moh_sources.h"
#include "rest/page_playback.h"
#include "rest/recording_import.h"
#include "rest/recordings.h"
#include "rest/wave_prompts.h"
#include "rest/billing_configurations.h"
#include "rest/button_templates.h"
#include "rest/call_history.h"
#include "rest/domain_config.h"
#include "rest/domain_dialplans.h"
#include "rest/domain_overview.h"
#include "rest/domain_trunks.h"
#include "rest/account_selection_lists.h"
#include "rest/client_visibility.h"
#include "rest/system_languages.h"
#include "rest/system_page_texts.h"
#include "rest/call_record_marks.h"
#include "rest/did_numbers.h"
#include "rest/hunt_dial.h"
#include "rest/message_templates.h"
#include "rest/emergency_locations.h"
#include "rest/provisioned_phones.h"
#include "rest/ivrnode_dial.h"
#include "rest/outgoing_http.h"
#include "rest/rooms.h"
#include "rest/user_accounts.h"
#include "rest/user_adrbook.h"
#include "rest/user_buttons.h"
#include "rest/user_dnd.h"
#include "rest/user_fax.h"
#include "rest/user_greetings.h"
#include "rest/user_messages.h"
#include "rest/account_aliases.h"
#include "rest/login_credentials.h"
#include "rest/login_tokens.h"
#include "rest/user_settings.h"
#include "rest/user_sip.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "web/basic_credentials.h"
#include "web/http_request.h"
#include "web/web_sessions.h"

void (*rest_route_observer)(const char* handler, const std::vector<str>& arguments) = nullptr;

namespace {
using words = const std::list<str>&;
using text = const str&;

// Where a row's handler acts, checked before it runs.
enum class tenancy : uint8_t {
    scope_domain,  // in the domain of the path's domain or account: a logged-in
                   // session of another domain is refused (rest_session_in_domain)
    system,        // system-wide: the handler's own check decides
};

// Who the row's GET serves.
enum class callers : uint8_t {
    checked,  // the handler's checks decide
    anyone,   // also callers without credentials (the pages before a login
              // ask them): a GET answered without credentials makes its
              // connection no unsuccessful one (http_request::served_without_credentials)
};

template <class... A>
struct rest_row {
    std::string_view word;  // its length known, so that a lookup compares lengths first
    const char* name;
    void (*handler)(http_request&, A...);
    tenancy policy;
    callers serves = callers::checked;
};
#define ROW(word, handler) \
    { word, #handler, handler, tenancy::scope_domain }
#define SYSTEM_ROW(word, handler) \
    { word, #handler, handler, tenancy::system }
#define OPEN_ROW(word, handler) \
    { word, #handler, handler, tenancy::system, callers::anyone }

str argument_text(int32_t value) { return str(value, 0); }
str argument_text(const str& value) { return value; }
str argument_text(const std::list<str>& value) { return join_list(value, ','); }

template <class Row, size_t N>
const Row* find_row(const Row (&rows)[N], const str& word) {
    for (const Row& row : rows)
        if (word.view() == row.word) return &row;
    return nullptr;
}

// ---- /rest/domain/{domain}/WORD ----

constexpr rest_row<int32_t, text, text> domain_method_body[] = {
    ROW("config", rest_domain_config),
    ROW("admin", rest_domain_admin),
    ROW("settings", rest_domain_settings),
    ROW("did", rest_domain_did),
    ROW("log", rest_domain_log),
    ROW("audiofiles", rest_domain_audiofiles),
    ROW("sms", rest_domain_sms),
    ROW("syncrpc", rest_domain_syncrpc),
    ROW("registrations", rest_domain_registrations),
    ROW("domain_action", rest_domain_action),
    ROW("users", rest_domain_users),
    ROW("location", rest_domain_location),
    ROW("actionurl_settings", rest_domain_actionurl_settings),
    ROW("email", rest_domain_email),
};
constexpr rest_row<int32_t, text, text, text> domain_method_body_query[] = {
    ROW("billing", rest_domain_billing),
    ROW("parameters", rest_domain_parameters),
    ROW("webtempl", rest_domain_webtempl),
    ROW("domain_trunks", rest_domain_trunks),
    ROW("calls", rest_domain_calls),
    ROW("credit", rest_domain_credit),
    ROW("macs", rest_domain_macs),
    ROW("dialplans", rest_domain_dialplans),
    ROW("edit_dialplan", rest_domain_edit_dialplan),
    ROW("adrbook", rest_domain_adrbook),
    ROW("locations", rest_domain_locations),
    ROW("moh", rest_domain_moh),
    ROW("import", rest_domain_import),
};
constexpr rest_row<int32_t, text, text> domain_method_query[] = {
    ROW("weblogin", rest_domain_weblogin),     ROW("check-sync", rest_domain_check_sync),
    ROW("extensions", rest_domain_extensions), ROW("srvflags", rest_domain_srvflags),
    ROW("paging", rest_domain_paging),         ROW("callingcards", rest_domain_callingcards),
    ROW("orbits", rest_domain_orbits),         ROW("acds", rest_domain_acds),
    ROW("hunts", rest_domain_hunts),           ROW("conferences", rest_domain_conferences),
    ROW("attendants", rest_domain_attendants), ROW("ivrnodes", rest_domain_ivrnodes),
    ROW("colines", rest_domain_colines),       ROW("reghist", rest_domain_reghist),
    ROW("stats", rest_domain_stats),           ROW("trunk-stats", rest_domain_trunk_stats),
};
constexpr rest_row<int32_t, text, text, text> domain_method_body_s4[] = {
    ROW("user_settings", rest_domain_user_settings),
    ROW("edit_trunk", rest_domain_edit_trunk),
    ROW("audio", rest_domain_audio),
    ROW("edit_adrbook", rest_domain_edit_adrbook),
    ROW("status", rest_domain_status),
    ROW("userlist", rest_domain_userlist),
    ROW("system_setting", rest_domain_system_setting),
    ROW("addacc", rest_domain_addacc),
    ROW("demo", rest_domain_demo),
};
constexpr rest_row<int32_t, text, text> domain_method_s4[] = {
    ROW("ringtones", rest_domain_ringtones),
    ROW("pnp_dialplans", rest_domain_pnp_dialplans),
};
// Shared with the other scopes: (domain, account, method, body, query).
constexpr rest_row<int32_t, int32_t, text, text, text> domain_shared[] = {
    ROW("cdrs", rest_cdrs),     ROW("button_templates", rest_button_templates),
    ROW("recs", rest_recs),     ROW("image", rest_image),
    ROW("groups", rest_groups),
};
constexpr rest_row<int32_t, text, text, text, text> domain_cdr = ROW("cdr", rest_domain_cdr);
constexpr rest_row<int32_t, text, text, text, text> domain_wave = ROW("wave", rest_domain_wave);
constexpr rest_row<int32_t, text, text, text, text, text> domain_room = ROW("room", rest_domain_room);

// ---- /rest/domain/{domain}/account/{account}/WORD ----

constexpr rest_row<int32_t, int32_t, text, text, text> account_method_body_query[] = {
    ROW("user_settings", rest_user_settings),
    ROW("image", rest_image),
    ROW("acd_login", rest_account_acd_login),
};
constexpr rest_row<int32_t, int32_t, text, text> account_method_query[] = {
    ROW("login_cred", rest_account_login_cred),
};
constexpr rest_row<int32_t, int32_t, text, text> account_method_body[] = {
    ROW("update_cdrs", rest_account_update_cdrs),
    ROW("msgtempl", rest_account_msgtempl),
};
constexpr rest_row<int32_t, int32_t, text, text, text> account_list = ROW("list", rest_account_list);

// ---- /rest/system/WORD ----

constexpr rest_row<text, text> system_method_body[] = {
    SYSTEM_ROW("failover", rest_system_failover),
    SYSTEM_ROW("administrators", rest_system_administrators),
    SYSTEM_ROW("audiofiles", rest_system_audiofiles),
    SYSTEM_ROW("log", rest_system_log),
    SYSTEM_ROW("sms", rest_system_sms),
    SYSTEM_ROW("dns", rest_system_dns),
    SYSTEM_ROW("audiocache", rest_system_audiocache),
    SYSTEM_ROW("parameters", rest_system_parameters),
    SYSTEM_ROW("swupdate", rest_system_swupdate),
    SYSTEM_ROW("trunks", rest_system_trunks),
    SYSTEM_ROW("domaininfo", rest_system_domaininfo),
    SYSTEM_ROW("prov_phones", rest_system_prov_phones),
    SYSTEM_ROW("http", rest_system_http),
    SYSTEM_ROW("did", rest_system_did),
    SYSTEM_ROW("users", rest_system_users),
    SYSTEM_ROW("numbers", rest_system_numbers),
    SYSTEM_ROW("syncrpc", rest_system_syncrpc),
    SYSTEM_ROW("testemail", rest_system_testemail),
};
constexpr rest_row<text, text, text> system_method_body_query[] = {
    SYSTEM_ROW("config", rest_system_config),     SYSTEM_ROW("token", rest_system_token),
    SYSTEM_ROW("certs", rest_system_certs),       SYSTEM_ROW("billing", rest_system_billing),
    SYSTEM_ROW("mongodb", rest_system_mongodb),   SYSTEM_ROW("textedit", rest_system_textedit),
    SYSTEM_ROW("script", rest_system_script),     SYSTEM_ROW("location", rest_system_location),
    SYSTEM_ROW("webtempl", rest_system_webtempl), SYSTEM_ROW("csta", rest_system_csta),
    SYSTEM_ROW("pcap", rest_system_pcap),         SYSTEM_ROW("moh", rest_system_moh),
    SYSTEM_ROW("access", rest_system_access),
};
constexpr rest_row<text, text> system_method_query[] = {
    SYSTEM_ROW("stats", rest_system_stats),
    OPEN_ROW("visibility", rest_system_visibility),
    SYSTEM_ROW("weblogin", rest_system_weblogin),
};
constexpr rest_row<text> system_css = OPEN_ROW("css", rest_system_css);
constexpr rest_row<text, text, text> system_method_body_s3[] = {
    SYSTEM_ROW("domains", rest_system_domains),
    SYSTEM_ROW("cdr", rest_system_cdr),
    OPEN_ROW("localization", rest_system_localization),
    SYSTEM_ROW("audio", rest_system_audio),
    SYSTEM_ROW("status", rest_system_status),
    SYSTEM_ROW("langedit", rest_system_langedit),
};
constexpr rest_row<text, text> system_ringtones = OPEN_ROW("ringtones", rest_system_ringtones);
// At least four segments.
constexpr rest_row<text, text, text> system_pages[] = {
    SYSTEM_ROW("pagetemplate", rest_system_pagetemplate),
    SYSTEM_ROW("pagedefault", rest_system_pagedefault),
};
// At least five segments; the fifth split at ",".
constexpr rest_row<text, text, text, words> system_word_lists[] = {
    OPEN_ROW("translation", rest_system_translation),
    OPEN_ROW("help", rest_system_help),
};
constexpr rest_row<text, text, text, text> system_wave = SYSTEM_ROW("wave", rest_system_wave);
constexpr rest_row<text, text, text, text> system_getip = SYSTEM_ROW("getip", rest_system_getip);
constexpr rest_row<int32_t, int32_t, text, text, text> system_shared[] = {
    SYSTEM_ROW("cdrs", rest_cdrs),
    SYSTEM_ROW("image", rest_image),
    SYSTEM_ROW("recs", rest_recs),
};
constexpr rest_row<text, text, text> system_session = OPEN_ROW("session", rest_system_session);
constexpr rest_row<text, text, text, text, text> system_dict = SYSTEM_ROW("dict", rest_system_dict);

// ---- /rest/account/{address}/alias ----

constexpr rest_row<int32_t, text, text, text, text> account_alias = ROW("alias", rest_account_alias);

// ---- /rest/user/{address}/WORD ----

constexpr rest_row<int32_t, int32_t, text, text, text> user_recs = ROW("recs", rest_recs);
constexpr rest_row<int32_t, text, text, text, text, text, text> user_message = ROW("message", rest_user_message);
constexpr rest_row<int32_t, text, text, text> user_method_body_query[] = {
    ROW("messages", rest_user_messages),
    ROW("parameters", rest_user_parameters),
    ROW("acdcalls", rest_user_acdcalls),
    ROW("acdcdr", rest_user_acdcdr),
    ROW("acdinfo", rest_user_acdinfo),
    ROW("calls", rest_user_calls),
    ROW("generated", rest_user_generated),
    ROW("history", rest_user_history),
    ROW("sip", rest_user_sip),
    ROW("adrbook", rest_user_adrbook),
    ROW("webtempl", rest_user_webtempl),
    ROW("fax", rest_user_fax),
    ROW("dnd", rest_user_dnd),
};
constexpr rest_row<int32_t, text> user_method[] = {
    ROW("log", rest_user_log),
    ROW("starcodes", rest_user_starcodes),
    ROW("syslog", rest_user_syslog),
};
constexpr rest_row<int32_t, text, text> user_method_body[] = {
    ROW("orbits", rest_user_orbits), ROW("pnp", rest_user_pnp),         ROW("buttons", rest_user_buttons),
    ROW("ani", rest_user_ani),       ROW("syncrpc", rest_user_syncrpc), ROW("acd", rest_user_acd),
};
constexpr rest_row<int32_t, text, text> user_method_query[] = {
    ROW("stats", rest_user_stats),     ROW("chat-history", rest_user_chat_history),
    ROW("pwhist", rest_user_pwhist),   ROW("check-sync", rest_user_check_sync),
    ROW("reghist", rest_user_reghist),
};
constexpr rest_row<int32_t, text, text, text> user_method_query_body[] = {
    ROW("srvflags", rest_user_srvflags),
    ROW("im", rest_user_im),
    ROW("registration", rest_user_registration),
};
constexpr rest_row<int32_t, text, text, text> user_method_s4_body[] = {
    ROW("greetings", rest_user_greetings),
    ROW("wallboard", rest_user_wallboard),
};
constexpr rest_row<int32_t, text, text> user_ringtones = ROW("ringtones", rest_user_ringtones);
constexpr rest_row<int32_t, int32_t, text, text, text> user_shared[] = {
    ROW("groups", rest_groups),
    ROW("cdrs", rest_cdrs),
    ROW("button_templates", rest_button_templates),
    ROW("accounts", rest_user_accounts),
};
constexpr rest_row<int32_t, text, text, text, text> user_chat = ROW("chat", rest_user_chat);

// ---- The other call objects ----

constexpr rest_row<int32_t, text, text> attendant_settings = ROW("settings", rest_attendant_settings);
constexpr rest_row<int32_t, text, text> ivrnode_settings = ROW("settings", rest_ivrnode_settings);
constexpr rest_row<int32_t, text, text> ivrnode_wave = ROW("wave", rest_ivrnode_wave);
constexpr rest_row<int32_t, text, text> page_wave = ROW("wave", rest_page_wave);
constexpr rest_row<int32_t, text, text> conference_list = ROW("list", rest_conference_list);
constexpr rest_row<int32_t, text, text, text> attendant_wave = ROW("wave", rest_attendant_wave);
constexpr rest_row<int32_t, text, text, text> ivrnode_dial = ROW("dial", rest_ivrnode_dial);
constexpr rest_row<int32_t, text, text, text> page_playback = ROW("playback", rest_page_playback);
constexpr rest_row<int32_t, text> acd_wallboard = ROW("wallboard", rest_acd_wallboard);
constexpr rest_row<int32_t, int32_t, text, text, text> acd_recs = ROW("recs", rest_recs);
constexpr rest_row<int32_t, text, text, text> acd_method_body_query[] = {
    ROW("cdr", rest_acd_cdr),
    ROW("stat", rest_acd_stat),
    ROW("outbound", rest_acd_outbound),
};
constexpr rest_row<int32_t, text, text, text> acd_wave = ROW("wave", rest_acd_wave);
constexpr rest_row<int32_t, text, text> hunt_dial = ROW("dial", rest_hunt_dial);
#undef ROW
#undef SYSTEM_ROW
#undef OPEN_ROW

// The request with its segments.
struct route {
    const rest_call& r;
    http_request& c;
    int n;
    int32_t domain = 0;  // the domain of the scope object, once resolved; 0 for none
    route(const rest_call& call) : r(call), c(call.connection), n(static_cast<int>(call.segments.size())) {}
    // Segment i, or "" beyond the path.
    str s(int i) const { return i < n ? r.segments[static_cast<size_t>(i)] : str(); }
};

// Calls the row's handler (or the test's observer) once its policy lets
// the caller in; a session of another domain gets 403 without the handler.
// Always true.
template <class... A, class... V>
bool call(const rest_row<A...>& row, const route& p, const V&... arguments) {
    if (row.policy == tenancy::scope_domain && p.domain != 0 && !rest_session_in_domain(p.c, p.domain)) {
        log_domain_message(log_category::webserver, 4, p.c.domain_id, "REST: %s refused, it names another domain",
                           format_arg_str(join(p.r.segments, '/')));
        rest_answer_denied(p.c);
        return true;
    }
    if (rest_route_observer)
        rest_route_observer(row.name, {argument_text(arguments)...});
    else
        row.handler(p.c, arguments...);
    if (row.serves == callers::anyone && p.r.method == "GET" && !request_basic_credentials(p.c).present)
        p.c.served_without_credentials();
    return true;
}

// The account of the session property "id" (0 without a session).
int32_t session_account(const http_request& c) {
    if (!c.has_session()) return 0;
    auto it = c.get_session().properties.find(str("id"));
    return it == c.get_session().properties.end() ? 0 : it->second.to_int();
}

// "self" for an account names the session's: without a session (Basic
// credentials, no login) or with one of no account (an administrator's)
// the request names none and is refused, 403 "Permission Denied", as a
// request without the right is; true when it was.
bool refused_self(route& p, const str& segment) {
    if (!(segment == "self") || session_account(p.c) != 0) return false;
    rest_answer_denied(p.c);
    return true;
}

int32_t domain_of_path(const route& p) {
    if (p.s(2) == "self") return p.c.domain_id;
    int32_t domain = find_domain_exact(p.s(2));
    return domain != 0 && memory_table(table_id::domains).exists(domain) ? domain : 0;
}

bool account_routes(route& p, int32_t d) {
    if (refused_self(p, p.s(4))) return true;
    int32_t a = p.s(4) == "self" ? session_account(p.c) : find_account(d, p.s(4));
    if (a == 0 || p.n < 6) return false;
    // "self" is the session's account, so it names one only in the session's
    // own domain: elsewhere a caller who may act there finds nothing, and
    // any other caller is refused by the row's policy.
    if (account_domain(a) != d && rest_session_in_domain(p.c, d)) return false;
    const str& m = p.r.method;
    const str& b = p.r.body;
    const str& q = p.r.query;
    const str word = p.s(5);
    if (auto* row = find_row(account_method_body_query, word)) return call(*row, p, d, a, m, b, q);
    if (auto* row = find_row(account_method_query, word)) return call(*row, p, d, a, m, q);
    if (auto* row = find_row(account_method_body, word)) return call(*row, p, d, a, m, b);
    if (word.view() == account_list.word && p.n >= 7) return call(account_list, p, d, a, m, b, p.s(6));
    return false;
}

bool domain_routes(route& p) {
    int32_t d = domain_of_path(p);
    if (d == 0 || p.n < 4) {
        if (p.n >= 6 && p.s(5) == "image")
            return call(*find_row(domain_shared, str("image")), p, 0, 0, p.r.method, p.r.body, p.r.query);
        return false;
    }
    p.domain = d;
    if (p.n >= 5 && p.s(3) == "account") return account_routes(p, d);
    const str& m = p.r.method;
    const str& b = p.r.body;
    const str& q = p.r.query;
    const str word = p.s(3);
    if (auto* row = find_row(domain_method_body, word)) return call(*row, p, d, m, b);
    if (auto* row = find_row(domain_method_body_query, word)) return call(*row, p, d, m, b, q);
    if (auto* row = find_row(domain_method_query, word)) return call(*row, p, d, m, q);
    if (auto* row = find_row(domain_method_body_s4, word)) return call(*row, p, d, m, b, p.s(4));
    if (auto* row = find_row(domain_method_s4, word)) return call(*row, p, d, m, p.s(4));
    if (auto* row = find_row(domain_shared, word)) return call(*row, p, d, 0, m, b, q);
    if (word.view() == domain_cdr.word) return call(domain_cdr, p, d, m, b, p.s(4), q);
    if (word.view() == domain_wave.word && p.n >= 6) return call(domain_wave, p, d, m, p.s(4), p.s(5), b);
    if (word.view() == domain_room.word && p.n >= 6) return call(domain_room, p, d, m, b, p.s(4), p.s(5), p.s(6));
    return false;
}

bool system_routes(const route& p) {
    const str& m = p.r.method;
    const str& b = p.r.body;
    const str& q = p.r.query;
    const str word = p.s(2);
    if (auto* row = find_row(system_method_body, word)) return call(*row, p, m, b);
    if (auto* row = find_row(system_method_body_query, word)) return call(*row, p, m, b, q);
    if (auto* row = find_row(system_method_query, word)) return call(*row, p, m, q);
    if (word.view() == system_css.word) return call(system_css, p, m);
    if (auto* row = find_row(system_method_body_s3, word)) return call(*row, p, m, b, p.s(3));
    if (word.view() == system_ringtones.word) return call(system_ringtones, p, m, p.s(3));
    if (auto* row = find_row(system_pages, word)) return p.n >= 4 && call(*row, p, m, b, p.s(3));
    if (auto* row = find_row(system_word_lists, word))
        return p.n >= 5 && call(*row, p, m, b, p.s(3), split_words(p.s(4), ','));
    if (word.view() == system_wave.word) return p.n >= 5 && call(system_wave, p, m, p.s(3), p.s(4), b);
    if (word.view() == system_getip.word) return call(system_getip, p, m, b, p.s(3), p.s(4));
    if (auto* row = find_row(system_shared, word)) return call(*row, p, 0, 0, m, b, q);
    if (word.view() == system_session.word) return call(system_session, p, m, b, p.r.host);
    if (word.view() == system_dict.word) {
        if (p.n == 5) return call(system_dict, p, m, b, p.s(3), str(), p.s(4));
        return call(system_dict, p, m, b, p.s(3), p.s(4), p.s(5));
    }
    if (word == "guestlogin") {
        const rest_services& services = rest_dispatch_services();
        if (!services.emit_guest_login) return false;
        p.c.answer_deferred = true;  // the script answers through guestLoginCallback
        services.emit_guest_login(str("guest-login"), p.c.connection_id, b);
        return true;
    }
    return false;
}

// The content type up to its first ";", trimmed and in lower case.
str media_type(const str& content_type) { return content_type.field(0, ';').trim_set(whitespace_str).to_lower(); }

bool account_scope_routes(route& p) {
    int32_t x = find_account_by_address(p.s(2));
    if (x == 0 || p.n < 4 || !(p.s(3).view() == account_alias.word)) return false;
    p.domain = account_domain(x);
    return call(account_alias, p, x, p.r.method, p.r.body, media_type(p.r.content_type), p.s(4));
}

bool user_routes(route& p) {
    if (refused_self(p, p.s(2))) return true;
    int32_t u = p.s(2) == "self" ? session_account(p.c) : find_account_by_address(p.s(2));
    p.domain = account_domain(u);
    const str& m = p.r.method;
    const str& b = p.r.body;
    const str& q = p.r.query;
    const str word = p.s(3);
    if (word.view() == user_recs.word && p.n >= 4) return call(user_recs, p, account_domain(u), u, m, b, q);
    if (account_is_hoot(u)) {
        if (!(word.view() == user_message.word) || p.n < 5) return false;
        return call(user_message, p, u, m, p.s(4), p.s(5), p.s(6), b, q);
    }
    if (!account_is_extension(u) || p.n < 4) return false;
    if (auto* row = find_row(user_method_body_query, word)) return call(*row, p, u, m, b, q);
    if (auto* row = find_row(user_method, word)) return call(*row, p, u, m);
    if (auto* row = find_row(user_method_body, word)) return call(*row, p, u, m, b);
    if (auto* row = find_row(user_method_query, word)) return call(*row, p, u, m, q);
    if (auto* row = find_row(user_method_query_body, word)) return call(*row, p, u, m, q, b);
    if (auto* row = find_row(user_method_s4_body, word)) return call(*row, p, u, m, p.s(4), b);
    if (word.view() == user_ringtones.word) return call(user_ringtones, p, u, m, p.s(4));
    if (auto* row = find_row(user_shared, word)) return call(*row, p, account_domain(u), u, m, b, q);
    if (word.view() == user_chat.word) return call(user_chat, p, u, m, b, p.r.content_type, q);
    if (word.view() == user_message.word && p.n >= 5) return call(user_message, p, u, m, p.s(4), p.s(5), p.s(6), b, q);
    return false;
}

// The agent group's report e-mail.
bool acd_report_email(const route& p, int32_t acd) {
    int32_t domain = account_domain(acd);
    if (!rest_is_domain_admin(p.c, domain)) {
        p.c.send_response(403, str("Permission Denied"), str(), str());
        return true;
    }
    const rest_services& services = rest_dispatch_services();
    if (!services.send_acd_report_email) {
        rest_answer_not_implemented(p.c);
        return true;
    }
    if (p.n >= 5) {
        str format = memory_table(table_id::users).get(acd, str("cdr_as_att"));
        if (format.empty()) format = memory_table(table_id::domains).get(domain, str("cdr_as_att"));
        int32_t days = p.n >= 6 ? p.s(5).to_int() : 1;
        if (days < 1) days = 1;
        const char* period = days <= 2 ? "day" : days <= 20 ? "week" : days <= 60 ? "month" : "quarter";
        services.send_acd_report_email(acd, p.s(4), days, str(period), format);
    }
    p.c.send_response(200, str("Ok"), str("application/json"), str("true"));
    return true;
}

bool object_routes(route& p, const str& scope) {
    if (scope == "attendant" && refused_self(p, p.s(2))) return true;
    int32_t x = scope == "attendant" && p.s(2) == "self" ? session_account(p.c) : find_account_by_address(p.s(2));
    if (x == 0) return false;
    p.domain = account_domain(x);
    const str& m = p.r.method;
    const str& b = p.r.body;
    const str& q = p.r.query;
    const str word = p.s(3);
    if (scope == "attendant") {
        if (!account_is_attendant(x)) return false;
        if (word.view() == attendant_settings.word) return call(attendant_settings, p, x, m, b);
        if (word.view() == attendant_wave.word && p.n >= 5) return call(attendant_wave, p, x, p.s(4), m, b);
        return false;
    }
    if (scope == "ivrnode") {
        if (!account_is_ivr_node(x)) return false;
        if (word.view() == ivrnode_settings.word) return call(ivrnode_settings, p, x, m, b);
        if (word.view() == ivrnode_dial.word && p.n >= 5) return call(ivrnode_dial, p, x, m, p.s(4), q);
        if (word.view() == ivrnode_wave.word) return call(ivrnode_wave, p, x, m, b);
        return false;
    }
    if (scope == "page") {
        if (!account_is_hoot(x)) return false;
        if (word.view() == page_playback.word) return call(page_playback, p, x, m, b, q);
        if (word.view() == page_wave.word) return call(page_wave, p, x, m, b);
        return false;
    }
    if (scope == "conference") {
        if (!account_is_conference(x)) return false;
        if (word.view() == conference_list.word) return call(conference_list, p, x, m, b);
        return false;
    }
    if (scope == "acd") {
        if (!account_is_acd(x)) return false;
        if (word.view() == acd_wallboard.word) return call(acd_wallboard, p, x, m);
        if (word == "email") return acd_report_email(p, x);
        if (word.view() == acd_recs.word) return call(acd_recs, p, account_domain(x), x, m, b, q);
        if (auto* row = find_row(acd_method_body_query, word)) return call(*row, p, x, m, b, q);
        if (word.view() == acd_wave.word && p.n >= 5) return call(acd_wave, p, x, p.s(4), m, b);
        return false;
    }
    // "hunt"
    if (!account_is_hunt_group(x)) return false;
    if (word.view() == hunt_dial.word && p.n >= 5) return call(hunt_dial, p, x, m, p.s(4));
    return false;
}
}  // namespace

bool is_signed_message_link(const rest_call& call) {
    const route p(call);
    return call.method == "GET" && p.n >= 7 && p.s(1) == "user" && p.s(3).view() == user_message.word;
}

bool call_rest_handler(const rest_call& call) {
    route p(call);
    if (p.n == 0 || !(p.s(0) == "rest") || p.n < 3) return false;
    const str scope = p.s(1);
    if (scope == "domain") return domain_routes(p);
    if (scope == "system") return system_routes(p);
    if (scope == "account") return account_scope_routes(p);
    if (scope == "user") return user_routes(p);
    for (const char* object : {"attendant", "ivrnode", "page", "conference", "acd", "hunt"})
        if (scope == object) return object_routes(p, scope);
    return false;
}
