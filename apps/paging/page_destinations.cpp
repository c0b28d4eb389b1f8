/*
 * Turns the names in a group's settings into the set of accounts to call, walking nested groups by
 * recursion between collect_page_destinations and expand_settings. One map of registrations is
 * handed through the whole walk, so an extension named by several groups is looked up once and, as
 * the result is a set, appears once. The same map then serves apply_playback_rule and, when the
 * calls are made, registrations_to_page, which checks again which of those phones are still free.
 */
#include "apps/paging/page_destinations.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// A registration that is already in a call: its Call-ID names a leg.
bool registration_in_call(int32_t registration) {
    // A registration without a Call-ID counts as free; the empty text is not searched for among
    // the legs.
    str call_id = memory_table(table_id::registrations).get(registration, str("callid"));
    return !call_id.empty() && memory_table(table_id::legs).find(str("reg"), call_id) != 0;
}

bool is_browser_client(int32_t registration) {
    str contact = memory_table(table_id::registrations).get(registration, str("contact"));
    return name_addr(contact).uri().get_parameter(str("wrtc")) == "true";
}

// Each column is itself a list of names, collected one level deeper with the same `found`. A
// column without names adds nothing.
void expand_settings(id_set& out, int32_t domain, int32_t account, std::initializer_list<const char*> columns,
                     int32_t depth, page_registrations& found) {
    for (const char* column : columns)
        out.insert_all(collect_page_destinations(domain, get_account_setting(account, str(column)), depth - 1, found));
}

// True when the extension has a registration to page; the registrations are
// looked up the first time the extension is met.
bool has_pageable_registration(int32_t account, page_registrations& found) {
    // An empty result is stored too, so an extension without a usable phone is not looked up again
    // at its next mention.
    auto it = found.find(account);
    if (it == found.end()) it = found.emplace(account, pageable_registrations(account).contacts).first;
    return !it->second.empty();
}

}  // namespace

registered_contacts pageable_registrations(int32_t account) {
    registered_contacts found = get_registered_contacts(account);
    found.push_tokens = id_set();
    found.teams_accounts = id_set();
    id_set kept;
    for (int32_t registration : found.contacts)
        if (!is_browser_client(registration) && !registration_in_call(registration)) kept.insert(registration);
    found.contacts = kept;
    return found;
}

id_set registrations_to_page(int32_t account, const page_registrations& found) {
    auto it = found.find(account);
    if (it == found.end()) return pageable_registrations(account).contacts;
    const db_table& registrations = memory_table(table_id::registrations);
    id_set now;
    // Only existence and a call in progress are checked again; the browser clients were already
    // left out when the map was filled.
    for (int32_t registration : it->second)
        if (registrations.exists(registration) && !registration_in_call(registration)) now.insert(registration);
    return now;
}

id_set collect_page_destinations(int32_t domain, const str& names, int32_t depth, page_registrations& found) {
    id_set out;
    for (const str& name : split_words(names, ' ')) {
        int32_t account = find_account(domain, name);
        if (account != 0 && account_is_extension(account)) {
            if (has_pageable_registration(account, found)) out.insert(account);
        } else if (account != 0 && account_is_hoot(account)) {
            // The test stands before the one for trigger groups, so at depth 0 those are skipped
            // as well. Starting from 1, a group in the list is expanded, but a group inside it is
            // not.
            if (depth <= 0) continue;
            if (get_account_setting(account, str("record")) == "trigger")
                out.insert(account);
            else
                expand_settings(out, domain, account, {"ext"}, depth, found);
        } else if (account != 0 && account_is_hunt_group(account)) {
            if (depth > 0) expand_settings(out, domain, account, {"st1_ext", "st2_ext", "st3_ext"}, depth, found);
        } else if (account != 0 && account_is_acd(account)) {
            if (depth > 0) expand_settings(out, domain, account, {"all_agents"}, depth, found);
        } else {
            // Reached by unknown names and by accounts of other kinds. A group met at depth 0 has
            // matched its own branch and is dropped without this message.
            log_domain_message(log_category::app, 5, domain, "Paging: Account %s cannot be paged",
                               format_arg_str(name));
        }
    }
    return out;
}

// Can empty the set when the caller was the only destination, so the caller must test it
// afterwards. A caller of 0, as for a stored page, changes nothing.
void apply_playback_rule(id_set& destinations, int32_t group, int32_t caller, page_registrations& found) {
    if (caller == 0) return;
    // The "id" column of the group's users row holds the number of its row in the hoots table.
    int32_t row = memory_table(table_id::users).get(group, str("id")).to_int();
    if (memory_table(table_id::hoots).get(row, str("playback")) == "false")
        destinations.erase(caller);
    else if (account_is_extension(caller) && has_pageable_registration(caller, found))
        destinations.insert(caller);
}
