/*
 * Works through candidates in a fixed order and returns the first that applies, for the dial plan
 * from the most specific setting down to the domain's default. Both functions read the rows afresh
 * on each call and keep nothing here between calls.
 */
#include "calls/dial_plan_selection.h"

#include "calls/call_account_services.h"
#include "core/split_join.h"
#include "db/row_domain.h"
#include "db/schema.h"

namespace {

db_table& dps_users() { return memory_table(table_id::users); }
db_table& domains() { return memory_table(table_id::domains); }

// The plan when it names an existing dial plan, else the domain's default.
int32_t existing_or_default(int32_t plan, int32_t domain) {
    // An id whose row no longer exists falls back to the domain's default, which is itself
    // returned unchecked.
    if (memory_table(table_id::dial_plan).exists(plan)) return plan;
    return domains().get(domain, str("default_dialplan")).to_int();
}

}  // namespace

int32_t select_dial_plan(int32_t account) {
    int32_t domain = db_accounts().account_domain ? db_accounts().account_domain(account) : 0;
    bool extension = call_account_is_extension(account);
    // The agent group comes before the hotel room, and its plan is returned as the service gives
    // it, without the existence test used below.
    if (extension && call_account_setting(account, "use_acd_dp") == "true") {
        int32_t group = dps_users().get(account, str("acdani")).to_int();
        if (group != 0 && call_trunks().acd_dial_plan) return call_trunks().acd_dial_plan(account, group, domain);
    }
    if (extension && call_account_setting(account, "euse") == "hotel" &&
        call_account_setting(account, "checked_in") == "true") {
        // Only level 1 selects "roomdp1"; any other value selects "roomdp0".
        const char* column = call_account_setting(account, "access_level").to_int() == 1 ? "roomdp1" : "roomdp0";
        return existing_or_default(domains().get(domain, str(column)).to_int(), domain);
    }
    return existing_or_default(dps_users().get(account, str("dial_plan")).to_int(), domain);
}

str call_language(int32_t domain, const str& number) {
    if (number.at(0) == '+') {
        str digits = number.mid(1);
        // The first match wins, not the longest: with "1:en 1809:es" the number +18095550100 gives
        // "en", so longer prefixes must stand first. An entry without a language is passed over.
        for (const str& entry : split_words(domains().get(domain, str("lang_patterns")), ' ')) {
            int colon = entry.find_char(':');
            str prefix = colon < 0 ? entry : entry.left(colon);
            str language = colon < 0 ? str() : entry.mid(colon + 1);
            if (!prefix.empty() && digits.left(prefix.length()) == prefix && !language.empty())
                return language.to_lower();
        }
    }
    return domains().get(domain, str("lang_audio"));
}
