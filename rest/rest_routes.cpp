/*
 * Maps a REST path to a handler through constant tables and runs it only after the access checks.
 * The second segment picks a scope function, which resolves the domain or account, notes its
 * domain in the route and looks the resource word up table by table. The row found goes to `call`,
 * which compares the session's domain and the caller's tier before invoking the handler. False
 * travels back up as "no such path", true as "dealt with", refusals included. The tier lookup at
 * the end reads the same tables without a request, so a new table belongs in both places.
 */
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
#include "rest/login/guest_login.h"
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
#include "web/http/access_tiers.h"
#include "web/http/basic_credentials.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

// When set, it is called in place of the handler, with the row's name and the arguments as text.
// The tenancy and tier checks still run first, so a refused request does not reach it. With null,
// the default, the handlers run.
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

// The parameter pack is the handler's argument list after the connection, so rows can share a
// table only when their handlers have the same signature; this is why one scope has several
// tables. A wrong number of arguments fails to compile, but two `text` arguments in the wrong
// order do not: the compiler cannot tell a body from a query.
template <class... A>
struct rest_row {
    std::string_view word;  // its length known, so that a lookup compares lengths first
    const char* name;
    void (*handler)(http_request&, A...);
    tenancy policy;
    route_tiers tiers;
    callers serves = callers::checked;
    const char* refusal = "Permission Denied";  // the reason of the 403 below the tier
};

// The tiers by their short names, for the rows.
constexpr access_tier super_admin = access_tier::super_admin;
// The tier constants are also what the macros below expect as `reads` and `changes`: the first is
// asked of GET and HEAD, the second of every other method.
constexpr access_tier system_admin = access_tier::system_admin;
constexpr access_tier domain_admin = access_tier::domain_admin;
constexpr access_tier user = access_tier::user;
constexpr access_tier anyone = access_tier::anyone;

// clang-format off
#define ROW(word, handler, reads, changes) \
    { word, #handler, handler, tenancy::scope_domain, route_tiers{reads, changes} }
// For rows that belong to no domain: the comparison of the session's domain is skipped, and the
// tier is the one check made here before the handler.
#define SYSTEM_ROW(word, handler, reads, changes) \
    { word, #handler, handler, tenancy::system, route_tiers{reads, changes} }
// Open to everyone for reading and changing. It differs from a SYSTEM_ROW whose tier is `anyone`
// in also setting callers::anyone, which lets a GET without credentials mark its connection as
// served. The system "config" row, for instance, admits anyone to a GET but sets no such mark.
#define OPEN_ROW(word, handler) \
    { word, #handler, handler, tenancy::system, {anyone, anyone}, callers::anyone }
// clang-format on

str argument_text(int32_t value) { return str(value, 0); }
// These overloads turn handler arguments into text for the observer, one for each argument type
// the rows use. A list is joined by commas, so the words "a" and "b" arrive as "a,b", the form
// they had in the path.
str argument_text(const str& value) { return value; }
str argument_text(const std::list<str>& value) { return join_list(value, ','); }

// Scans the rows in order and returns the first whose word matches exactly, case included, or
// null. The array is taken by reference so that its size is deduced. The pointer refers to a
// constant table and stays valid for the whole run.
template <class Row, size_t N>
const Row* find_row(const Row (&rows)[N], const str& word) {
    for (const Row& row : rows)
        if (word.view() == row.word) return &row;
    return nullptr;
}

// ---- /rest/domain/{domain}/WORD ----

// clang-format off
constexpr rest_row<int32_t, text, text> domain_method_body[] = {
    ROW("config",             rest_domain_config,             system_admin, system_admin),
    ROW("admin",              rest_domain_admin,              domain_admin, domain_admin),
    ROW("settings",           rest_domain_settings,           domain_admin, domain_admin),
    ROW("did",                rest_domain_did,                domain_admin, domain_admin),
    ROW("log",                rest_domain_log,                domain_admin, domain_admin),
    ROW("audiofiles",         rest_domain_audiofiles,         domain_admin, domain_admin),
    ROW("sms",                rest_domain_sms,                domain_admin, domain_admin),
    ROW("syncrpc",            rest_domain_syncrpc,            domain_admin, domain_admin),
    ROW("registrations",      rest_domain_registrations,      domain_admin, domain_admin),
    ROW("domain_action",      rest_domain_action,             domain_admin, domain_admin),
    ROW("users",              rest_domain_users,              user,         user),
    ROW("location",           rest_domain_location,           domain_admin, domain_admin),
    ROW("actionurl_settings", rest_domain_actionurl_settings, domain_admin, domain_admin),
    ROW("email",              rest_domain_email,              domain_admin, domain_admin),
};
// Arguments are domain, method, body and query. The domain in the path does not by itself lower
// the tier needed: "credit" and "import" ask for a system administrator although they act within
// one domain.
constexpr rest_row<int32_t, text, text, text> domain_method_body_query[] = {
    ROW("billing",       rest_domain_billing,       domain_admin, domain_admin),
    ROW("parameters",    rest_domain_parameters,    domain_admin, domain_admin),
    ROW("webtempl",      rest_domain_webtempl,      domain_admin, domain_admin),
    ROW("domain_trunks", rest_domain_trunks,        domain_admin, domain_admin),
    ROW("calls",         rest_domain_calls,         domain_admin, domain_admin),
    ROW("credit",        rest_domain_credit,        system_admin, system_admin),
    ROW("macs",          rest_domain_macs,          domain_admin, domain_admin),
    ROW("dialplans",     rest_domain_dialplans,     domain_admin, domain_admin),
    ROW("edit_dialplan", rest_domain_edit_dialplan, domain_admin, domain_admin),
    ROW("adrbook",       rest_domain_adrbook,       user,         user),
    ROW("locations",     rest_domain_locations,     domain_admin, domain_admin),
    ROW("moh",           rest_domain_moh,           domain_admin, domain_admin),
    ROW("import",        rest_domain_import,        system_admin, system_admin),
};
// The last argument is the query, whereas domain_method_body, with the very same row type, passes
// the body there. A row moved between the two still compiles, but its handler then receives the
// other text.
constexpr rest_row<int32_t, text, text> domain_method_query[] = {
    ROW("weblogin",     rest_domain_weblogin,     domain_admin, domain_admin),
    ROW("check-sync",   rest_domain_check_sync,   domain_admin, domain_admin),
    ROW("extensions",   rest_domain_extensions,   domain_admin, domain_admin),
    ROW("srvflags",     rest_domain_srvflags,     domain_admin, domain_admin),
    ROW("paging",       rest_domain_paging,       domain_admin, domain_admin),
    ROW("callingcards", rest_domain_callingcards, domain_admin, domain_admin),
    ROW("orbits",       rest_domain_orbits,       domain_admin, domain_admin),
    ROW("acds",         rest_domain_acds,         domain_admin, domain_admin),
    ROW("hunts",        rest_domain_hunts,        domain_admin, domain_admin),
    ROW("conferences",  rest_domain_conferences,  domain_admin, domain_admin),
    ROW("attendants",   rest_domain_attendants,   domain_admin, domain_admin),
    ROW("ivrnodes",     rest_domain_ivrnodes,     domain_admin, domain_admin),
    ROW("colines",      rest_domain_colines,      domain_admin, domain_admin),
    ROW("reghist",      rest_domain_reghist,      domain_admin, domain_admin),
    ROW("stats",        rest_domain_stats,        domain_admin, domain_admin),
    ROW("trunk-stats",  rest_domain_trunk_stats,  domain_admin, domain_admin),
};
// The last argument is the fourth segment counted from 0, the one after the word: in
// rest/domain/D/edit_trunk/7 it is "7". It is empty when the path ends at the word, so these
// handlers have to cope with an empty text.
constexpr rest_row<int32_t, text, text, text> domain_method_body_s4[] = {
    ROW("user_settings",  rest_domain_user_settings,  user,         user),
    ROW("edit_trunk",     rest_domain_edit_trunk,     domain_admin, domain_admin),
    ROW("audio",          rest_domain_audio,          domain_admin, domain_admin),
    ROW("edit_adrbook",   rest_domain_edit_adrbook,   domain_admin, domain_admin),
    ROW("status",         rest_domain_status,         domain_admin, domain_admin),
    ROW("userlist",       rest_domain_userlist,       domain_admin, domain_admin),
    ROW("system_setting", rest_domain_system_setting, domain_admin, domain_admin),
    ROW("addacc",         rest_domain_addacc,         domain_admin, domain_admin),
    ROW("demo",           rest_domain_demo,           system_admin, system_admin),
};
// The same row type as the tables of method and body or method and query, but the last text is
// segment 4 of the path. Neither the body nor the query reaches these handlers.
constexpr rest_row<int32_t, text, text> domain_method_s4[] = {
    ROW("ringtones",     rest_domain_ringtones,     domain_admin, domain_admin),
    ROW("pnp_dialplans", rest_domain_pnp_dialplans, domain_admin, domain_admin),
};
// Shared with the other scopes: (domain, account, method, body, query).
constexpr rest_row<int32_t, int32_t, text, text, text> domain_shared[] = {
    ROW("cdrs",             rest_cdrs,             domain_admin, domain_admin),
    ROW("button_templates", rest_button_templates, domain_admin, domain_admin),
    ROW("recs",             rest_recs,             domain_admin, domain_admin),
    ROW("image",            rest_image,            anyone,       domain_admin),
    ROW("groups",           rest_groups,           domain_admin, domain_admin),
};
// Rows with an argument order of their own stand alone instead of in a table, and domain_routes
// compares their words one by one. This one takes domain, method, body, segment 4 and query.
constexpr rest_row<int32_t, text, text, text, text> domain_cdr = ROW("cdr", rest_domain_cdr, domain_admin, domain_admin);
// Takes domain, method, segments 4 and 5 and then the body. Both segments must be there: a path of
// fewer than six segments does not reach the handler.
constexpr rest_row<int32_t, text, text, text, text> domain_wave = ROW("wave", rest_domain_wave, domain_admin, domain_admin);
// Takes domain, method, body and segments 4, 5 and 6. Six segments are enough, so the last
// argument is empty when the path stops at segment 5.
constexpr rest_row<int32_t, text, text, text, text, text> domain_room =
    ROW("room", rest_domain_room, domain_admin, domain_admin);

// ---- /rest/domain/{domain}/account/{account}/WORD ----

constexpr rest_row<int32_t, int32_t, text, text, text> account_method_body_query[] = {
    ROW("user_settings", rest_user_settings,     user,   user),
    ROW("image",         rest_image,             anyone, user),
    ROW("acd_login",     rest_account_acd_login, user,   user),
};
// Takes domain, account, method and query; the next table has the same type but passes the body
// instead, so the choice of table decides what the handler reads.
constexpr rest_row<int32_t, int32_t, text, text> account_method_query[] = {
    ROW("login_cred", rest_account_login_cred, user, user),
};
constexpr rest_row<int32_t, int32_t, text, text> account_method_body[] = {
    ROW("update_cdrs", rest_account_update_cdrs, user, user),
    ROW("msgtempl",    rest_account_msgtempl,    user, user),
};
// The last argument is segment 6, which must be present: rest/domain/D/account/A/list/X has seven
// segments and is served, while the same path without X is not.
constexpr rest_row<int32_t, int32_t, text, text, text> account_list = ROW("list", rest_account_list, user, user);

// ---- /rest/system/WORD ----

// The software update replaces the program, a script runs with every
// right and the file editor writes any file of the working directory
// (the settings with the super administrator's password among them): the
// super administrator's alone.
constexpr rest_row<text, text> system_method_body[] = {
    SYSTEM_ROW("failover",       rest_system_failover,       system_admin, system_admin),
    SYSTEM_ROW("administrators", rest_system_administrators, system_admin, system_admin),
    SYSTEM_ROW("audiofiles",     rest_system_audiofiles,     system_admin, system_admin),
    SYSTEM_ROW("log",            rest_system_log,            system_admin, system_admin),
    SYSTEM_ROW("sms",            rest_system_sms,            system_admin, system_admin),
    SYSTEM_ROW("dns",            rest_system_dns,            system_admin, system_admin),
    SYSTEM_ROW("audiocache",     rest_system_audiocache,     system_admin, system_admin),
    SYSTEM_ROW("parameters",     rest_system_parameters,     system_admin, system_admin),
    SYSTEM_ROW("swupdate",       rest_system_swupdate,       system_admin, super_admin),
    SYSTEM_ROW("trunks",         rest_system_trunks,         system_admin, system_admin),
    SYSTEM_ROW("domaininfo",     rest_system_domaininfo,     system_admin, system_admin),
    SYSTEM_ROW("prov_phones",    rest_system_prov_phones,    system_admin, domain_admin),
    SYSTEM_ROW("http",           rest_system_http,           system_admin, system_admin),
    SYSTEM_ROW("did",            rest_system_did,            system_admin, system_admin),
    SYSTEM_ROW("users",          rest_system_users,          system_admin, system_admin),
    SYSTEM_ROW("numbers",        rest_system_numbers,        system_admin, system_admin),
    SYSTEM_ROW("syncrpc",        rest_system_syncrpc,        system_admin, system_admin),
    SYSTEM_ROW("testemail",      rest_system_testemail,      system_admin, system_admin),
    OPEN_ROW("guestlogin",       rest_system_guestlogin),
};
// Arguments are method, body and query. "config" and "certs" can be read by anyone but changed
// only from system_admin up; "token" is open both ways, so what it grants is up to its handler.
// "script" is written out in full because its 403 carries the reason "Permission denied" with a
// small d, which the macro cannot set.
constexpr rest_row<text, text, text> system_method_body_query[] = {
    SYSTEM_ROW("config",   rest_system_config,   anyone,       system_admin),
    SYSTEM_ROW("token",    rest_system_token,    anyone,       anyone),
    SYSTEM_ROW("certs",    rest_system_certs,    anyone,       system_admin),
    SYSTEM_ROW("billing",  rest_system_billing,  system_admin, system_admin),
    SYSTEM_ROW("mongodb",  rest_system_mongodb,  system_admin, system_admin),
    SYSTEM_ROW("textedit", rest_system_textedit, super_admin,  super_admin),
    {"script", "rest_system_script", rest_system_script, tenancy::system, {super_admin, super_admin},
     callers::checked, "Permission denied"},
    SYSTEM_ROW("location", rest_system_location, system_admin, system_admin),
    SYSTEM_ROW("webtempl", rest_system_webtempl, system_admin, system_admin),
    SYSTEM_ROW("csta",     rest_system_csta,     system_admin, system_admin),
    SYSTEM_ROW("pcap",     rest_system_pcap,     system_admin, system_admin),
    SYSTEM_ROW("moh",      rest_system_moh,      system_admin, system_admin),
    SYSTEM_ROW("access",   rest_system_access,   system_admin, system_admin),
};
// The second text is the query here and the body in system_method_body; the row types are
// identical, so the compiler does not notice a row put in the wrong one.
constexpr rest_row<text, text> system_method_query[] = {
    SYSTEM_ROW("stats",    rest_system_stats,    system_admin, system_admin),
    OPEN_ROW("visibility", rest_system_visibility),
    SYSTEM_ROW("weblogin", rest_system_weblogin, system_admin, system_admin),
};
// Its handler gets the method alone, without body, query or further segments.
constexpr rest_row<text> system_css = OPEN_ROW("css", rest_system_css);
// The last argument is segment 3, the one after the word. It is empty for a path that ends at the
// word, and the handler is still called, unlike with the page rows further down.
constexpr rest_row<text, text, text> system_method_body_s3[] = {
    SYSTEM_ROW("domains",    rest_system_domains,  system_admin, system_admin),
    SYSTEM_ROW("cdr",        rest_system_cdr,      system_admin, system_admin),
    OPEN_ROW("localization", rest_system_localization),
    SYSTEM_ROW("audio",      rest_system_audio,    system_admin, system_admin),
    SYSTEM_ROW("status",     rest_system_status,   system_admin, system_admin),
    SYSTEM_ROW("langedit",   rest_system_langedit, system_admin, system_admin),
};
// Takes the method and segment 3, which may be empty.
constexpr rest_row<text, text> system_ringtones = OPEN_ROW("ringtones", rest_system_ringtones);
// At least four segments.
constexpr rest_row<text, text, text> system_pages[] = {
    SYSTEM_ROW("pagetemplate", rest_system_pagetemplate, system_admin, system_admin),
    SYSTEM_ROW("pagedefault",  rest_system_pagedefault,  system_admin, system_admin),
};
// At least five segments; the fifth split at ",".
constexpr rest_row<text, text, text, words> system_word_lists[] = {
    OPEN_ROW("translation", rest_system_translation),
    OPEN_ROW("help", rest_system_help),
};
// Takes method, segments 3 and 4 and then the body; system_routes asks for at least five segments,
// so both exist.
constexpr rest_row<text, text, text, text> system_wave =
    SYSTEM_ROW("wave", rest_system_wave, system_admin, system_admin);
// The row type equals the one of "wave", but the order is method, body, segment 3, segment 4, and
// there is no minimum length, so either segment may be empty.
constexpr rest_row<text, text, text, text> system_getip =
    SYSTEM_ROW("getip", rest_system_getip, system_admin, system_admin);
// These handlers also serve domains and accounts, which they tell apart by the first two numbers;
// at system level both are 0.
constexpr rest_row<int32_t, int32_t, text, text, text> system_shared[] = {
    SYSTEM_ROW("cdrs",  rest_cdrs,  system_admin, system_admin),
    SYSTEM_ROW("image", rest_image, anyone,       system_admin),
    SYSTEM_ROW("recs",  rest_recs,  system_admin, system_admin),
};
// The third text is the host the request was made to, which no other row passes on.
constexpr rest_row<text, text, text> system_session = OPEN_ROW("session", rest_system_session);
// Takes method, body and three texts from the path, whose places depend on the number of segments
// (see system_routes). Reading needs system_admin, changing super_admin.
constexpr rest_row<text, text, text, text, text> system_dict =
    SYSTEM_ROW("dict", rest_system_dict, system_admin, super_admin);

// ---- /rest/account/{address}/alias ----

constexpr rest_row<int32_t, text, text, text, text> account_alias =
    ROW("alias", rest_account_alias, domain_admin, domain_admin);

// ---- /rest/user/{address}/WORD ----

constexpr rest_row<int32_t, int32_t, text, text, text> user_recs = ROW("recs", rest_recs, user, user);
// A GET of a message's signed link needs no sign-in: its signature decides.
constexpr rest_row<int32_t, text, text, text, text, text, text> user_message =
    ROW("message", rest_user_message, anyone, user);
// Arguments are the account, method, body and query. "generated" alone asks for a domain
// administrator here. "adrbook" is written out in full for the spelling "Permission denied" of its
// refusal.
constexpr rest_row<int32_t, text, text, text> user_method_body_query[] = {
    ROW("messages",   rest_user_messages,   user,         user),
    ROW("parameters", rest_user_parameters, user,         user),
    ROW("acdcalls",   rest_user_acdcalls,   user,         user),
    ROW("acdcdr",     rest_user_acdcdr,     user,         user),
    ROW("acdinfo",    rest_user_acdinfo,    user,         user),
    ROW("calls",      rest_user_calls,      user,         user),
    ROW("generated",  rest_user_generated,  domain_admin, domain_admin),
    ROW("history",    rest_user_history,    user,         user),
    ROW("sip",        rest_user_sip,        user,         user),
    {"adrbook", "rest_user_adrbook", rest_user_adrbook, tenancy::scope_domain, {user, user}, callers::checked,
     "Permission denied"},
    ROW("webtempl",   rest_user_webtempl,   user,         user),
    ROW("fax",        rest_user_fax,        user,         user),
    ROW("dnd",        rest_user_dnd,        user,         user),
};
// For handlers that need only the account and the method; body and query are not passed.
constexpr rest_row<int32_t, text> user_method[] = {
    ROW("log",       rest_user_log,       user,         user),
    ROW("starcodes", rest_user_starcodes, user,         user),
    ROW("syslog",    rest_user_syslog,    system_admin, system_admin),
};
// The last text is the body; in the next table, of the same type, it is the query.
constexpr rest_row<int32_t, text, text> user_method_body[] = {
    ROW("orbits",  rest_user_orbits,  user, user),
    ROW("pnp",     rest_user_pnp,     user, user),
    ROW("buttons", rest_user_buttons, user, user),
    ROW("ani",     rest_user_ani,     user, user),
    ROW("syncrpc", rest_user_syncrpc, user, user),
    ROW("acd",     rest_user_acd,     user, user),
};
constexpr rest_row<int32_t, text, text> user_method_query[] = {
    ROW("stats",        rest_user_stats,        user, user),
    ROW("chat-history", rest_user_chat_history, user, user),
    ROW("pwhist",       rest_user_pwhist,       user, user),
    ROW("check-sync",   rest_user_check_sync,   user, user),
    ROW("reghist",      rest_user_reghist,      user, user),
};
// Query first, then body: the reverse of user_method_body_query with the same row type. A row
// moved from one to the other compiles and hands its handler the two texts swapped.
constexpr rest_row<int32_t, text, text, text> user_method_query_body[] = {
    ROW("srvflags",     rest_user_srvflags,     user, user),
    ROW("im",           rest_user_im,           user, user),
    ROW("registration", rest_user_registration, user, user),
};
// The path segment after the word comes before the body, as in (account, method, segment 4, body);
// it is empty when the path has only four segments.
constexpr rest_row<int32_t, text, text, text> user_method_s4_body[] = {
    ROW("greetings", rest_user_greetings, user, user),
    ROW("wallboard", rest_user_wallboard, user, user),
};
constexpr rest_row<int32_t, text, text> user_ringtones = ROW("ringtones", rest_user_ringtones, user, user);
// Handlers shared with the domain and system scopes. Here both numbers are filled, the account's
// domain and then the account, and the tier for most of these words is lower than in those scopes,
// as the user's own records are meant.
constexpr rest_row<int32_t, int32_t, text, text, text> user_shared[] = {
    ROW("groups",           rest_groups,           user, user),
    ROW("cdrs",             rest_cdrs,             user, user),
    ROW("button_templates", rest_button_templates, user, user),
    ROW("accounts",         rest_user_accounts,    user, user),
};
// Passes the content type as it came, parameters included, between body and query; the handler can
// thus tell the formats of a body apart.
constexpr rest_row<int32_t, text, text, text, text> user_chat = ROW("chat", rest_user_chat, user, user);

// ---- The other call objects ----

constexpr rest_row<int32_t, text, text> attendant_settings =
    ROW("settings", rest_attendant_settings, domain_admin, domain_admin);
constexpr rest_row<int32_t, text, text> ivrnode_settings =
    ROW("settings", rest_ivrnode_settings, domain_admin, domain_admin);
constexpr rest_row<int32_t, text, text> ivrnode_wave = ROW("wave", rest_ivrnode_wave, domain_admin, domain_admin);
constexpr rest_row<int32_t, text, text> page_wave = ROW("wave", rest_page_wave, domain_admin, domain_admin);
constexpr rest_row<int32_t, text, text> conference_list =
    ROW("list", rest_conference_list, domain_admin, domain_admin);
// The argument after the account is segment 4 and not the method, unlike in the "dial" and
// "playback" rows below, which have the same type.
constexpr rest_row<int32_t, text, text, text> attendant_wave =
    ROW("wave", rest_attendant_wave, domain_admin, domain_admin);
constexpr rest_row<int32_t, text, text, text> ivrnode_dial = ROW("dial", rest_ivrnode_dial, domain_admin, domain_admin);
constexpr rest_row<int32_t, text, text, text> page_playback =
    ROW("playback", rest_page_playback, domain_admin, domain_admin);
constexpr rest_row<int32_t, text> acd_wallboard = ROW("wallboard", rest_acd_wallboard, domain_admin, domain_admin);
constexpr rest_row<int32_t, text, text> acd_email = ROW("email", rest_acd_email, domain_admin, domain_admin);
// The one row of the acd scope open to plain users; the others ask for a domain administrator.
constexpr rest_row<int32_t, int32_t, text, text, text> acd_recs = ROW("recs", rest_recs, user, user);
constexpr rest_row<int32_t, text, text, text> acd_method_body_query[] = {
    ROW("cdr",      rest_acd_cdr,      domain_admin, domain_admin),
    ROW("stat",     rest_acd_stat,     domain_admin, domain_admin),
    ROW("outbound", rest_acd_outbound, domain_admin, domain_admin),
};
constexpr rest_row<int32_t, text, text, text> acd_wave = ROW("wave", rest_acd_wave, domain_admin, domain_admin);
constexpr rest_row<int32_t, text, text> hunt_dial = ROW("dial", rest_hunt_dial, domain_admin, domain_admin);
// clang-format on
#undef ROW
#undef SYSTEM_ROW
#undef OPEN_ROW

// The request with its segments.
struct route {
    // Both references point into the caller's rest_call, and the connection is the same object the
    // handlers answer on, so a route must not outlive the call it was made from.
    const rest_call& r;
    http_request& c;
    // Counts "rest" itself: rest/user/40/log gives 4, with the scope at index 1, the object at 2
    // and the word at 3. The length tests below all use this count, so a test for n >= 5 means
    // that segment 4 exists.
    int n;
    int32_t domain = 0;  // the domain of the scope object, once resolved; 0 for none
    route(const rest_call& call) : r(call), c(call.connection), n(static_cast<int>(call.segments.size())) {}
    // Segment i, or "" beyond the path.
    str s(int i) const { return i < n ? r.segments[static_cast<size_t>(i)] : str(); }
};

// Any other method, an unknown one included, counts as a change and is held to the row's `changes`
// tier. The comparison relies on the method being in capitals.
bool is_read(const str& method) { return method == "GET" || method == "HEAD"; }

// Calls the row's handler (or the test's observer) once its policy lets
// the caller in; a session of another domain, and a caller below the
// row's tier, get 403 without the handler.  Always true.
template <class... A, class... V>
bool call(const rest_row<A...>& row, const route& p, const V&... arguments) {
    // The scope function must have set p.domain before it gets here: with 0 there is no domain to
    // compare and this step is passed over, leaving the tier to decide. The test comes before the
    // tier because a domain administrator's rank counts only in the own domain.
    if (row.policy == tenancy::scope_domain && p.domain != 0 && !rest_session_in_domain(p.c, p.domain)) {
        log_domain_message(log_category::webserver, 4, p.c.domain_id, "REST: %s refused, it names another domain",
                           format_arg_str(join(p.r.segments, '/')));
        rest_answer_denied(p.c);
        return true;
    }
    // For "swupdate", with the tiers system_admin and super_admin, a GET needs the first and a
    // POST the second.
    const access_tier lowest = is_read(p.r.method) ? row.tiers.reads : row.tiers.changes;
    // The tier is worked out for the route's domain, which is 0 in the system scope, so the same
    // caller can have different tiers on different paths.
    if (!tier_reaches(caller_tier(p.c, p.domain), lowest)) {
        rest_settle_refusal(p.c);
        // No cache line: a 403 is kept by no cache.
        p.c.send_response_cacheable(403, str(row.refusal), str(), str());
        return true;
    }
    // A caller let in by its tier proved who it is, as a passed check does.
    if (lowest != access_tier::anyone) p.c.grant_access();
    // The observer stands in for the handler only, after the checks and the grant, so that what it
    // sees is what a handler would have been given.
    if (rest_route_observer)
        rest_route_observer(row.name, {argument_text(arguments)...});
    else
        row.handler(p.c, arguments...);
    // Limited to GET without Basic credentials on an open row. HEAD does not count, and
    // credentials that were sent are left to be judged as such.
    if (row.serves == callers::anyone && p.r.method == "GET" && !request_basic_credentials(p.c).present)
        p.c.served_without_credentials();
    return true;
}

// The account of the session property "id" (0 without a session).
int32_t session_account(const http_request& c) {
    // Tested first, since get_session may be used only when there is one. The result is 0 as well
    // for a session without the property "id", and callers take 0 as "no account".
    if (!c.has_session()) return 0;
    auto it = c.get_session().properties.find(str("id"));
    return it == c.get_session().properties.end() ? 0 : it->second.to_int();
}

// "self" for an account names the session's: without a session (Basic
// credentials, no login) or with one of no account (an administrator's)
// the request names none and is refused, 403 "Permission Denied", as a
// request without the right is; true when it was.
bool refused_self(route& p, const str& segment) {
    // False for any other segment, so callers can put this in front of their lookup without
    // testing for "self" themselves. Once it has returned false, session_account is known not to
    // be 0 wherever the segment is "self".
    if (!(segment == "self") || session_account(p.c) != 0) return false;
    rest_answer_denied(p.c);
    return true;
}

// Gives 0 for a name that is unknown and also for one that is found but has no row in the domains
// table, so that callers have one case to handle. "self" is the connection's domain and is not
// looked up.
int32_t domain_of_path(const route& p) {
    if (p.s(2) == "self") return p.c.domain_id;
    int32_t domain = find_domain_exact(p.s(2));
    return domain != 0 && memory_table(table_id::domains).exists(domain) ? domain : 0;
}

// Serves the paths below a domain's account. The caller has already set p.domain to `d`, which the
// tenancy test in `call` needs; `a` is resolved within that domain unless it is "self".
bool account_routes(route& p, int32_t d) {
    // The refusal is sent here, and true keeps the dispatcher from answering a second time with
    // 404.
    if (refused_self(p, p.s(4))) return true;
    int32_t a = p.s(4) == "self" ? session_account(p.c) : find_account(d, p.s(4));
    // The word is segment 5, so six segments are needed: rest/domain/D/account/40 has five and
    // ends as not found, even though the account exists.
    if (a == 0 || p.n < 6) return false;
    // "self" is the session's account, so it names one only in the session's
    // own domain: elsewhere a caller who may act there finds nothing, and
    // any other caller is refused by the row's policy.
    if (account_domain(a) != d && rest_session_in_domain(p.c, d)) return false;
    const str& m = p.r.method;
    const str& b = p.r.body;
    const str& q = p.r.query;
    const str word = p.s(5);
    // A word is looked for in one table after the other and the first hit is final, so a word
    // entered in two tables of one scope would never reach the second. Each branch passes the
    // arguments in the order its table was declared for.
    if (auto* row = find_row(account_method_body_query, word)) return call(*row, p, d, a, m, b, q);
    if (auto* row = find_row(account_method_query, word)) return call(*row, p, d, a, m, q);
    if (auto* row = find_row(account_method_body, word)) return call(*row, p, d, a, m, b);
    if (word.view() == account_list.word && p.n >= 7) return call(account_list, p, d, a, m, b, p.s(6));
    return false;
}

bool domain_routes(route& p) {
    int32_t d = domain_of_path(p);
    // The scope is resolved first because each row's policy depends on it. With four segments the
    // word is at index 3.
    if (d == 0 || p.n < 4) {
        // An account's image is served even when the domain is not found, as
        // rest/domain/D/account/A/image with an unknown D. It borrows the row from domain_shared
        // with 0 for domain and account; the pointer from find_row needs no test because that
        // table holds "image". As p.domain is still 0, the row's tiers alone apply: anyone to
        // read, domain_admin to change.
        if (p.n >= 6 && p.s(5) == "image")
            return call(*find_row(domain_shared, str("image")), p, 0, 0, p.r.method, p.r.body, p.r.query);
        return false;
    }
    // Has to come before any `call`, which reads the domain from the route for tenancy and tier.
    p.domain = d;
    // "account" is taken as a sub-scope only when a segment follows. With four segments it falls
    // through to the tables, none of which has that word.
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
    // The 0 is the account: the shared handlers get the domain alone and so act for the whole of
    // it.
    if (auto* row = find_row(domain_shared, word)) return call(*row, p, d, 0, m, b, q);
    if (word.view() == domain_cdr.word) return call(domain_cdr, p, d, m, b, p.s(4), q);
    // A known word in a path that is too short goes on to the final false and becomes 404.
    if (word.view() == domain_wave.word && p.n >= 6) return call(domain_wave, p, d, m, p.s(4), p.s(5), b);
    if (word.view() == domain_room.word && p.n >= 6) return call(domain_room, p, d, m, b, p.s(4), p.s(5), p.s(6));
    return false;
}

// The route is const here: there is no scope object, so p.domain stays 0 and the caller's tier is
// asked for without a domain.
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
    // When the path is too short, && stops before the handler and the false leads to 404. The
    // length is tested after the word is found, so no later table is tried for it.
    if (auto* row = find_row(system_pages, word)) return p.n >= 4 && call(*row, p, m, b, p.s(3));
    // Segment 4 is split at commas: in rest/system/translation/X/a,b the handler gets "X" and the
    // list "a", "b". The split follows the decoding of segments, so an encoded comma separates
    // words too.
    if (auto* row = find_row(system_word_lists, word))
        return p.n >= 5 && call(*row, p, m, b, p.s(3), split_words(p.s(4), ','));
    if (word.view() == system_wave.word) return p.n >= 5 && call(system_wave, p, m, p.s(3), p.s(4), b);
    if (word.view() == system_getip.word) return call(system_getip, p, m, b, p.s(3), p.s(4));
    if (auto* row = find_row(system_shared, word)) return call(*row, p, 0, 0, m, b, q);
    if (word.view() == system_session.word) return call(system_session, p, m, b, p.r.host);
    if (word.view() == system_dict.word) {
        // With one text after X it goes last and the middle one is empty: rest/system/dict/X/Y
        // passes X, "", Y, whereas rest/system/dict/X/Y/Z passes X, Y, Z. At four segments the
        // general call below passes X and two empty texts.
        if (p.n == 5) return call(system_dict, p, m, b, p.s(3), str(), p.s(4));
        return call(system_dict, p, m, b, p.s(3), p.s(4), p.s(5));
    }
    return false;
}

// The content type up to its first ";", trimmed and in lower case.
str media_type(const str& content_type) { return content_type.field(0, ';').trim_set(whitespace_str).to_lower(); }

// Finds the account by its address, whatever its kind, and serves the single word "alias". Segment
// 4 may be empty. "self" has no special meaning in this scope.
bool account_scope_routes(route& p) {
    int32_t x = find_account_by_address(p.s(2));
    if (x == 0 || p.n < 4 || !(p.s(3).view() == account_alias.word)) return false;
    p.domain = account_domain(x);
    return call(account_alias, p, x, p.r.method, p.r.body, media_type(p.r.content_type), p.s(4));
}

// Serves the words below a user's address. Which words exist depends on the kind of account:
// "recs" is tried before the kind is looked at, a hoot account has messages only, and the
// remaining words are for extensions. Any other kind ends as not found.
bool user_routes(route& p) {
    if (refused_self(p, p.s(2))) return true;
    int32_t u = p.s(2) == "self" ? session_account(p.c) : find_account_by_address(p.s(2));
    // Set before the first `call`, so that a session of another domain is turned away whichever
    // word is asked for.
    p.domain = account_domain(u);
    const str& m = p.r.method;
    const str& b = p.r.body;
    const str& q = p.r.query;
    const str word = p.s(3);
    if (word.view() == user_recs.word && p.n >= 4) return call(user_recs, p, account_domain(u), u, m, b, q);
    if (account_is_hoot(u)) {
        // Here the whole choice is made for this kind of account: no other table is consulted, and
        // the message needs segment 4. Segments 5 and 6 may be empty.
        if (!(word.view() == user_message.word) || p.n < 5) return false;
        return call(user_message, p, u, m, p.s(4), p.s(5), p.s(6), b, q);
    }
    // Besides other kinds of account, this keeps out a path without a word, which has only three
    // segments.
    if (!account_is_extension(u) || p.n < 4) return false;
    if (auto* row = find_row(user_method_body_query, word)) return call(*row, p, u, m, b, q);
    if (auto* row = find_row(user_method, word)) return call(*row, p, u, m);
    if (auto* row = find_row(user_method_body, word)) return call(*row, p, u, m, b);
    if (auto* row = find_row(user_method_query, word)) return call(*row, p, u, m, q);
    // Query before body, to match the table's order; the tables tried earlier take them the other
    // way round.
    if (auto* row = find_row(user_method_query_body, word)) return call(*row, p, u, m, q, b);
    if (auto* row = find_row(user_method_s4_body, word)) return call(*row, p, u, m, p.s(4), b);
    // Segment 4 is empty when the path ends at "ringtones", and the handler is called all the
    // same.
    if (word.view() == user_ringtones.word) return call(user_ringtones, p, u, m, p.s(4));
    if (auto* row = find_row(user_shared, word)) return call(*row, p, account_domain(u), u, m, b, q);
    if (word.view() == user_chat.word) return call(user_chat, p, u, m, b, p.r.content_type, q);
    if (word.view() == user_message.word && p.n >= 5) return call(user_message, p, u, m, p.s(4), p.s(5), p.s(6), b, q);
    return false;
}

// Serves the six scopes whose object is an account of one fixed kind. The account is resolved in
// one place, then each branch checks the kind before looking at the word. An address that exists
// but is of another kind, such as a conference under "hunt", therefore ends as not found and
// reveals no rows.
bool object_routes(route& p, const str& scope) {
    // "self" is understood for attendants only; in the other scopes it is looked up like any
    // address.
    if (scope == "attendant" && refused_self(p, p.s(2))) return true;
    int32_t x = scope == "attendant" && p.s(2) == "self" ? session_account(p.c) : find_account_by_address(p.s(2));
    if (x == 0) return false;
    // As in the user scope, the tenancy test depends on this being set before a row is called.
    p.domain = account_domain(x);
    const str& m = p.r.method;
    const str& b = p.r.body;
    const str& q = p.r.query;
    const str word = p.s(3);
    if (scope == "attendant") {
        // A session's "self" passes through this test too, so it is served only if the session's
        // account is an attendant.
        if (!account_is_attendant(x)) return false;
        if (word.view() == attendant_settings.word) return call(attendant_settings, p, x, m, b);
        // Segment 4 comes before the method, following the handler's own argument order; the type
        // of the row would not catch a swap.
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
        // Paging accounts are recognized by account_is_hoot, the same test that limits the user
        // scope to messages.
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
        if (word.view() == acd_email.word) return call(acd_email, p, x, p.s(4), p.s(5));
        // The shared recordings handler wants the domain as well as the account, so the domain is
        // derived from the account found.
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

// Tests the form of the request only: a GET of rest/user/{address}/message with three more
// segments, seven in all. Whether the signature holds is not looked at here. A HEAD of the same
// path does not qualify. The dispatcher asks this before routing, hence the route built just for
// the test.
bool is_signed_message_link(const rest_call& call) {
    const route p(call);
    return call.method == "GET" && p.n >= 7 && p.s(1) == "user" && p.s(3).view() == user_message.word;
}

// False means that no row took the path and nothing was sent, so the caller has to answer. After
// true it must not, since a handler or a refusal has dealt with the request. Three segments are
// the least that can name a scope and an object or word, such as rest/system/log.
bool call_rest_handler(const rest_call& call) {
    route p(call);
    if (p.n == 0 || !(p.s(0) == "rest") || p.n < 3) return false;
    const str scope = p.s(1);
    if (scope == "domain") return domain_routes(p);
    if (scope == "system") return system_routes(p);
    if (scope == "account") return account_scope_routes(p);
    if (scope == "user") return user_routes(p);
    // The list is closed: object_routes takes whatever is not one of its five named scopes as
    // "hunt", so a scope added here needs its own branch there.
    for (const char* object : {"attendant", "ivrnode", "page", "conference", "acd", "hunt"})
        if (scope == object) return object_routes(p, scope);
    return false;
}

namespace {
// Of the two overloads this one takes a table and the next a single row, so that tiers_in can be
// given both in one list. `tiers` is written only on a hit and keeps its old value otherwise.
template <class... A, size_t N>
bool tiers_of(const rest_row<A...> (&rows)[N], const str& word, route_tiers& tiers) {
    const rest_row<A...>* row = find_row(rows, word);
    if (row != nullptr) tiers = row->tiers;
    return row != nullptr;
}

template <class... A>
bool tiers_of(const rest_row<A...>& row, const str& word, route_tiers& tiers) {
    if (!(word.view() == row.word)) return false;
    tiers = row.tiers;
    return true;
}

// The first of the scope's tables that holds the word.
template <class... T>
bool tiers_in(const str& word, route_tiers& tiers, const T&... tables) {
    // The fold runs from left to right and stops at the first hit, so later tables cannot
    // overwrite the tiers. This agrees with the routing as long as a word stands in one table of
    // its scope only.
    return (tiers_of(tables, word, tiers) || ...);
}
// Mirrors the tables that the scope functions consult. A table added there and left out here is
// routed normally, but its words are reported as unknown.
bool scope_tiers(const str& scope, const str& word, route_tiers& tiers) {
    if (scope == "domain")
        return tiers_in(word, tiers, domain_method_body, domain_method_body_query, domain_method_query,
                        domain_method_body_s4, domain_method_s4, domain_shared, domain_cdr, domain_wave, domain_room);
    // This name with a space is no path segment: it stands for the words below
    // rest/domain/{domain}/account/{account}, which have tiers of their own. "image" needs
    // domain_admin to be changed under "domain" but only user here.
    if (scope == "domain account")
        return tiers_in(word, tiers, account_method_body_query, account_method_query, account_method_body,
                        account_list);
    if (scope == "system")
        return tiers_in(word, tiers, system_method_body, system_method_body_query, system_method_query, system_css,
                        system_method_body_s3, system_ringtones, system_pages, system_word_lists, system_wave,
                        system_getip, system_shared, system_session, system_dict);
    if (scope == "account") return tiers_in(word, tiers, account_alias);
    // The tables are listed in another order than user_routes tries them, which makes no
    // difference while their words are distinct.
    if (scope == "user")
        return tiers_in(word, tiers, user_recs, user_message, user_method_body_query, user_method, user_method_body,
                        user_method_query, user_method_query_body, user_method_s4_body, user_ringtones, user_shared,
                        user_chat);
    if (scope == "attendant") return tiers_in(word, tiers, attendant_settings, attendant_wave);
    if (scope == "ivrnode") return tiers_in(word, tiers, ivrnode_settings, ivrnode_dial, ivrnode_wave);
    if (scope == "page") return tiers_in(word, tiers, page_playback, page_wave);
    if (scope == "conference") return tiers_in(word, tiers, conference_list);
    if (scope == "acd")
        return tiers_in(word, tiers, acd_wallboard, acd_email, acd_recs, acd_method_body_query, acd_wave);
    if (scope == "hunt") return tiers_in(word, tiers, hunt_dial);
    return false;
}
}  // namespace

// Tells what tiers a word asks for without a request or a caller. It does not consider the path's
// length, the kind of account or the session's domain, so true does not mean that a given request
// would be let in. On false, `tiers` is left as it was.
bool rest_route_tiers(const str& scope, const str& word, route_tiers& tiers) { return scope_tiers(scope, word, tiers); }
