/*
 * Answers questions that call handling asks about legs, calls and accounts, from the memory tables
 * and from settings fetched through the account services. Most answers come from a chain of
 * fallbacks that stops at the first usable value. The offer check combines two others: call
 * waiting is judged first, with the help of `active_external_call`, and the line limit is reached
 * only when call waiting raises no objection. Clearing an expired external call report is the one
 * write made here.
 */
#include "calls/call_lookups.h"

#include "calls/call_account_services.h"
#include "calls/call_objects.h"
#include "core/clock.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"

namespace {

// Whether the account's call-waiting setting refuses a further call.
bool call_waiting_refused(int32_t account, const offer_check& check) {
    // "false" refuses only when the caller asks for call waiting to be honoured, while "external"
    // and "internal" refuse their kind of call regardless of that flag.
    str cw = call_account_setting(account, "cw");
    return (check.call_waiting && cw == "false") || (cw == "external" && check.external) ||
           (cw == "internal" && !check.external);
}

// The value a template sequence stands for; empty for an unknown letter.
str template_value(char letter, int32_t account) {
    switch (letter) {
    case 'a':
    case 'A':
        return call_account_ani(account);
    case 'u':
    case 'U':
        return db_accounts().account_name ? db_accounts().account_name(account) : str();
    case '1':
        return call_account_setting(account, "param1");
    case '2':
        return call_account_setting(account, "param2");
    case '3':
        return call_account_setting(account, "param3");
    default:
        return str();
    }
}

}  // namespace

int32_t first_active_leg(int32_t call, int32_t skip) {
    // A caller that passes its own leg can get the primary leg back; a caller that passes 0
    // cannot.
    if (skip == 0) skip = call_primary_leg(call);
    for (int leg : memory_table(table_id::legs).select(str("ref"), str(call, 0)))
        if (leg != skip && memory_table(table_id::legs).get(leg, str("state")) != "terminated") return leg;
    return 0;
}

str call_record_id(int32_t call) {
    str id = memory_table(table_id::cobjs).get(call, str("cdrid"));
    return id.empty() ? memory_table(table_id::cobjs).get(call, str("id")) : id;
}

str leg_remote_party(int32_t leg) {
    return memory_table(table_id::legs)
        .get(leg, str(memory_table(table_id::legs).get(leg, str("inbound")) == "true" ? "from" : "to"));
}

str make_name_addr(const str& display, const str& scheme, const str& user, const str& host) {
    name_addr a = name_addr::from_uri(sip_uri(scheme, user, host, str()));
    if (!display.empty()) a.set_display_name(display);
    return a.format();
}

str get_call_language(int32_t call) {
    str lang = memory_table(table_id::cobjs).get(call, str("lang"));
    if (!lang.empty()) return lang;
    // Call 0 has no row to name a domain, so it goes straight to the system's language.
    if (call != 0 && call_accounts().domain_audio_language) {
        lang = call_accounts().domain_audio_language(memory_table(table_id::cobjs).get(call, str("domain")).to_int());
        if (!lang.empty()) return lang;
    }
    ctrl_read_registry(setting_language_audio, lang);
    return lang.empty() ? str("en") : lang;
}

bool extension_can_take_call(int32_t account, const offer_check& check) {
    if (account == 0) return true;
    str key(account, 0);
    // Refused call waiting means that the extension must be entirely idle: one leg, or an external
    // call still running, is enough to say no. The line limit is not consulted on this path.
    if (call_waiting_refused(account, check)) {
        if (!active_external_call(account).empty()) return false;
        return memory_table(table_id::legs).find(str("ext"), key) == 0;
    }
    str lines = call_account_setting(account, "lines");
    if (lines.empty()) return true;
    id_set own = memory_table(table_id::legs).select(str("ext"), key);
    if (check.single_call) return own.empty();
    int32_t limit = lines.to_int();
    // Lines are counted in calls, not legs. With "lines" at 2, legs of calls 7, 7 and 9 make two
    // calls and refuse another; legs of 7 and 7 make one and allow it.
    std::vector<str> calls;
    for (int leg : own) {
        // Once the limit is reached the answer is settled, so the remaining legs need no look.
        if (static_cast<int32_t>(calls.size()) >= limit) break;
        str call = memory_table(table_id::legs).get(leg, str("ref"));
        bool seen = false;
        for (const str& c : calls) seen = seen || c == call;
        if (!seen) calls.push_back(call);
    }
    return static_cast<int32_t>(calls.size()) < limit;
}

str active_external_call(int32_t account) {
    str until = call_account_setting(account, "extts");
    // A report whose time equals the current clock has already expired.
    if (!until.empty() && hex_to_u64(until) > clock_ns()) return call_account_setting(account, "extcall");
    // Emptying "extts" is enough to retire the report; "extcall" keeps its old text, which is not
    // returned without a valid time.
    if (!until.empty()) call_set_account_setting(account, "extts", str());
    return str();
}

str expand_destination_template(const str& text, int32_t account, const str& from) {
    if (account == 0) return str();
    str out;
    int i = 0;
    while (i < text.length()) {
        // The position found is relative to `i`, as the search runs on the rest of the text. For
        // "9$u" it is 1: "9" is copied, `i` becomes 2 and the letter is "u".
        int dollar = text.mid(i).find_char('$');
        if (dollar < 0) {
            out += text.mid(i);
            break;
        }
        out += text.substr(i, dollar);
        i += dollar + 1;
        char letter = static_cast<char>(text.at(i));
        if (i < text.length()) ++i;
        if (letter == '$') {
            out += '$';
        } else if (letter == 'f' || letter == 'F') {
            // Returns at once and drops what was built so far: "00$f" with a caller sip:41@host
            // gives "41", not "0041".
            return from.empty() ? str() : name_addr(from).uri().get_user();
        } else if (letter != 0) {
            bool known = letter == 'a' || letter == 'A' || letter == 'u' || letter == 'U' || (letter >= '1' && letter <= '3');
            if (!known) continue;
            str value = template_value(letter, account);
            // One missing value voids the whole result, so "9$1" with an empty "param1" gives
            // nothing instead of a bare "9".
            if (value.empty()) return str();
            out += value;
        }
    }
    return out;
}
