#include "calls/outgoing_legs.h"

#include <set>
#include <string>

#include "calls/call_account_services.h"
#include "calls/call_objects.h"
#include "calls/call_state_services.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/control_loop.h"
#include "system/registry.h"
#include "system/resource_usage.h"

namespace {

outgoing_leg_services ol_services;

db_table& cobjs() { return memory_table(table_id::cobjs); }
db_table& legs() { return memory_table(table_id::legs); }

constexpr int32_t offered_codec_limit = 256;
const char* const anonymous_caller = "\"Anonymous\" <sip:anonymous@anonymous.invalid>";

// The parsed patterns of "toheader_ua" and the answers given so far.
struct own_to_patterns {
    std::string source;
    bool parsed = false;
    std::vector<std::string> prefixes;
    std::set<std::string> positive, negative;
};
own_to_patterns& own_to() {
    static own_to_patterns p;
    return p;
}

// Blank-separated words; double quotes keep blanks in a word, a backslash
// takes the next character as it is.
std::vector<std::string> split_quoted_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\\' && i + 1 < text.size()) {
            word += text[++i];
            any = true;
        } else if (ch == '"') {
            quoted = !quoted;
            any = true;
        } else if (ch == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += ch;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

void parse_own_to_patterns(const str& setting) {
    own_to_patterns& p = own_to();
    p = own_to_patterns{};
    p.source = std::string(setting.view());
    p.parsed = true;
    for (std::string& word : split_quoted_words(p.source)) {
        if (!word.empty() && word.back() == '*') {
            word.pop_back();
            p.prefixes.push_back(word);
        } else {
            p.positive.insert(word);
        }
    }
}

// The common values of one call's new legs.
struct leg_common {
    int32_t call = 0;
    int32_t domain = 0;
    int32_t account = 0;
    bool secure = false;
    bool capture = false;
    str from, to;
    str primary_port;
    dialog_start request;  // the fields shared by every leg
};

// The leg row and what every new leg gets once its command is posted.
int32_t start_leg(leg_common& c, dialog_start& d, const str& to, const str& user_agent, int32_t trunk, id_set& made) {
    new_leg leg;
    leg.call_id = new_call_id();
    leg.from = c.from;
    leg.to = to;
    leg.user_agent = user_agent;
    leg.call = c.call;
    leg.secure = c.secure;
    int32_t id = create_leg(leg);
    d.call_id = leg.call_id;
    d.to = to;
    post_start_dialog(d);
    if (c.capture) post_call_pcap(leg.call_id, c.call);
    db_table& l = legs();
    l.set(id, str("ext"), str(c.account, 0), db_write::none);
    if (trunk > 0) l.set(id, str("trunk"), str(trunk, 0), db_write::none);
    l.write_row(id, false);
    usage_count_extension_calls(c.account);
    made.insert(id);
    return id;
}

// "host[:port] host[:port]": the web addresses of the domain for a device.
str ring_tone_web_addresses(int32_t domain, const str& device_address) {
    // "transport:address:port", the address possibly holding colons.
    std::string_view text = device_address.view();
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() <= 2) return str();
    std::string joined;
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
        if (i > 1) joined += ':';
        joined += parts[i];
    }
    str address(joined.c_str());
    str host = ol_services.provisioning_host ? ol_services.provisioning_host(domain, address) : str();
    int32_t http = get_http_port(0, address);
    int32_t https = get_http_port(1, address);
    str plain = http != 80 ? str("%s:%d", format_arg_str(host), format_arg_int(http)) : host;
    str secure = https != 443 ? str("%s:%d", format_arg_str(host), format_arg_int(https)) : host;
    return str("%s %s", format_arg_str(plain), format_arg_str(secure));
}

}  // namespace

outgoing_leg_services& outgoing_leg_services_to_install() { return ol_services; }

str call_account_name_addr(int32_t account) {
    return ol_services.account_name_addr ? ol_services.account_name_addr(account) : str();
}

id_set create_call_legs_ex(const leg_destinations& destinations, int32_t call, int32_t primary_leg, const str& from,
                           const str& to, const str& preferred_identity, int32_t account, bool secure,
                           bool show_caller) {
    db_table& c = cobjs();
    leg_common common;
    common.call = call;
    common.domain = c.get(call, str("domain")).to_int();
    common.account = account;
    common.secure = secure;
    common.from = from;
    common.to = to;
    common.primary_port = legs().get(primary_leg, str("id"));
    bool withheld = !show_caller && c.get(call, str("clip")) == "true";
    if (withheld) common.from = str(anonymous_caller);
    common.capture = call_account_setting(account, "pcap") == "true" || !c.get(call, str("pcap")).empty();

    dialog_start& r = common.request;
    r.domain = common.domain;
    r.other_port = common.primary_port;
    r.secure_media = secure;
    r.from = common.from;
    if (memory_table(table_id::domains).get(common.domain, str("extn_pai")) == "true") {
        r.preferred_identity = preferred_identity;
        int32_t caller = legs().get(primary_leg, str("ext")).to_int();
        if (caller > 0) r.asserted_identity = call_account_name_addr(caller);
    }
    if (withheld) r.privacy = str("id");
    r.referred_by = c.get(call, str("referred_by"));
    r.diversion = c.get(call, str("diversion"));
    r.codecs = call_account_setting(account, "codecs");
    str lock;
    ctrl_read_registry(setting_codec_lock, lock);
    r.codec_lock = lock == "true";
    r.codec_limit = offered_codec_limit;

    id_set made;
    if (!destinations.teams_accounts.empty()) {
        db_table& trunks = memory_table(table_id::trunks);
        int teams = 0;
        for (int t : trunks.select(str("domain"), str(common.domain, 0)))
            if (trunks.get(t, str("teams")) == "true") teams = t;
        if (teams > 0) {
            dialog_start d = r;
            d.trunk = str(teams, 0);
            d.targets = str("sip:%s@%s;user=phone", format_arg_str(call_account_name(account)),
                            format_arg_str(trunks.get(teams, str("reg_registrar"))));
            trunk_credentials(teams, d.credentials);
            d.outbound_proxy = trunks.get(teams, str("outbound_proxy"));
            d.header_lines = trunks.get(teams, str("user_defined_hdr"));
            start_leg(common, d, to, str(), teams, made);
        }
    }
    if (destinations.contacts.empty() && destinations.push_tokens.empty()) return made;

    bool disable_apps = call_account_setting(account, "disable_app") == "true";
    bool no_app_permission =
        !(ol_services.has_permission && ol_services.has_permission(account, str(permission_word::app)));
    bool disable_phones = call_account_setting(account, "disable_voip") == "true";
    str melody = c.get(call, str("melody"));
    db_table& regs = memory_table(table_id::registrations);
    for (int binding : destinations.contacts) {
        str user_agent = regs.get(binding, str("user_agent"));
        if (disable_apps && is_mobile_app_user_agent(user_agent)) continue;
        if (no_app_permission || disable_phones) {
            name_addr contact(regs.get(binding, str("contact")));
            bool webrtc = contact.uri().get_parameter(str("wrtc")) == "true";
            if (no_app_permission && webrtc) continue;
            if (disable_phones && !webrtc) continue;
        }
        str leg_to = to;
        if (user_agent_needs_own_to(common.domain, user_agent)) {
            name_addr own(to);
            own.uri().set_user(call_account_name(account));
            leg_to = own.format();
        }
        dialog_start d = r;
        d.callee_registration = regs.get(binding, str("callid"));
        d.targets = regs.get(binding, str("contact"));
        d.connection = regs.get(binding, str("socket"));
        if (ol_services.account_credentials) {
            int32_t owner = regs.get(binding, str("fuser")).to_int();
            ol_services.account_credentials(owner, call_account_name(owner), d.credentials);
        }
        d.spam_score = c.get(call, str("score"));
        if (!melody.empty()) {
            d.ringtone = melody;
            d.ringtone_parameter = ring_tone_web_addresses(common.domain, regs.get(binding, str("adr")));
        }
        int32_t leg = start_leg(common, d, leg_to, user_agent, 0, made);
        legs().set(leg, str("reg"), d.callee_registration, db_write::silent);
    }
    if (!disable_apps) {
        db_table& tokens = memory_table(table_id::fcmregs);
        for (int token : destinations.push_tokens) {
            dialog_start d = r;
            d.connection = str("fcm:%s", format_arg_str(tokens.get(token, str("token"))));
            d.targets = str("sip:%s", format_arg_str(call_domain_name(common.domain)));
            if (ol_services.account_credentials) {
                int32_t owner = tokens.get(token, str("user")).to_int();
                ol_services.account_credentials(owner, call_account_name(owner), d.credentials);
            }
            d.spam_score = c.get(call, str("score"));
            int32_t leg = start_leg(common, d, to, tokens.get(token, str("ua")), 0, made);
            log_domain_message(log_category::sip, 5, common.domain, "Create app leg %d for user %s",
                               format_arg_int(leg), format_arg_str(call_account_name(account)));
        }
    }
    if (call_state_hooks().schedule_dialog_state) call_state_hooks().schedule_dialog_state(account);
    return made;
}

id_set create_call_legs(const leg_destinations& destinations, int32_t call, int32_t primary_leg, const str& from,
                        const str& to, int32_t account, bool secure, bool show_caller) {
    return create_call_legs_ex(destinations, call, primary_leg, from, to, str(), account, secure, show_caller);
}

bool is_mobile_app_user_agent(const str& user_agent) {
    std::string_view ua = user_agent.view();
    if (!ua.starts_with("ZelboPhone/")) return false;
    size_t blank = ua.find(' ');
    if (blank == std::string_view::npos) return false;
    std::string_view second = ua.substr(blank + 1);
    second = second.substr(0, second.find(' '));
    return second.starts_with("iOS/") || second.starts_with("Android/");
}

bool user_agent_needs_own_to(int32_t domain, const str& user_agent) {
    str setting;
    ctrl_read_registry(setting_toheader_ua, setting);
    own_to_patterns& p = own_to();
    if (!p.parsed || p.source != setting.view()) parse_own_to_patterns(setting);
    std::string ua(user_agent.view());
    if (p.positive.contains(ua)) return true;
    if (p.negative.contains(ua)) return false;
    for (const std::string& prefix : p.prefixes) {
        if (ua.starts_with(prefix)) {
            p.positive.insert(ua);
            log_domain_message(log_category::sip, 8, domain, "Changing To-header for %s", format_arg_str(user_agent));
            return true;
        }
    }
    p.negative.insert(ua);
    return false;
}

void trunk_credentials(int32_t trunk, std::vector<str_pair>& out) {
    db_table& trunks = memory_table(table_id::trunks);
    str user = trunks.get(trunk, str("reg_user"));
    if (user.empty()) user = trunks.get(trunk, str("reg_account"));
    out.push_back(str_pair{user, trunks.get(trunk, str("reg_pass"))});
}

void set_dialog_credentials_from_trunk(const str& port, const str& trunk) {
    int32_t id = trunk.to_int();
    if (trunk.empty() || id == 0) return;
    std::vector<str_pair> pairs;
    trunk_credentials(id, pairs);
    post_dialog_credentials(port, pairs);
}
