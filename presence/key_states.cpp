// Pickup-group watchers and feature-key states (see the header).
#include "presence/key_states.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/registered_contacts.h"
#include "apps/acd/acd_agents.h"
#include "apps/extension/do_not_disturb.h"
#include "calls/star_codes.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "presence/account_dialogs.h"
#include "presence/browser_events.h"
#include "presence/dialog_info.h"
#include "presence/dialog_recalc.h"

using namespace presence;

namespace {

db_table& ks_users() { return memory_table(table_id::users); }
str domain_code(int32_t domain, const char* column) {
    return memory_table(table_id::domains).get(domain, str(column));
}

bool is_extension(int32_t account) { return ks_users().get(account, str("type")) == "extensions"; }

// The account's own setting wins and the domain's list is the fallback, so an empty own setting
// means "as the domain", not "nobody". An account that is no extension gets an empty list, which
// makes update_watchers take it out of all groups without entering it anywhere.
str pickup_list(int32_t domain, int32_t account) {
    if (!is_extension(account)) return str();
    str list = get_account_setting(account, str("pickups"));
    return list.empty() ? domain_code(domain, "pickups") : list;
}

// The subscriptions of the watcher's pickup key, as they stand (no expiry
// test: a row is sent to as long as it exists).
id_set pickup_key_subscriptions(int32_t domain, int32_t watcher) {
    return memory_table(table_id::registrations)
        .select3(str("domain"), str(domain, 0), str("tuser"), domain_code(domain, "code_pickup"), str("fuser"),
                 str(watcher, 0));
}

// Stands for "feature on" in a list that otherwise holds real dialogs. The fixed id is enough
// because a key's list has at most this one entry. Both sides are the account itself; call id and
// direction stay empty.
dialog_state key_pseudo_dialog(int32_t account) {
    dialog_state d;
    d.id = str("1");
    d.state = dialog_phase::confirmed;
    d.remote.display = d.local.display = account_display_name(account);
    d.remote.identity = d.local.identity = account_sip_uri(account);
    return d;
}

// Counts every leg row of the extension, whatever its state.
int32_t intercom_legs(int32_t account) {
    return static_cast<int32_t>(memory_table(table_id::legs).select(str("ext"), str(account, 0)).size());
}

// The first state of a key nobody has set yet, from the feature it stands
// for.  Do-not-disturb asks what call handling asks, so the lamp never shows
// a state that calls do not see.
void first_key_state(int32_t domain, int32_t account, const str& key, int32_t registration) {
    // The key text is compared with the codes the domain has configured, and the first match wins.
    // A code that is not set reads as empty and cannot match, since notify_key_state passes no
    // empty key. A key that matches nothing stores no entry, so the next request comes through
    // here again.
    if (key == domain_code(domain, "code_dndt")) {
        set_user_key_state(account, key, extension_in_dnd(account, 0));
    } else if (key == domain_code(domain, "code_cfat")) {
        set_user_key_state(account, key, !get_account_setting(account, str("cfa")).empty());
    } else if (key == domain_code(domain, "code_c3")) {
        set_user_key_state(account, key, extension_has_trunk_leg(account));
    } else if (key == domain_code(domain, "code_intercom")) {
        set_user_key_state(account, key, intercom_legs(account) != 0);
    } else if (key == domain_code(domain, "code_pickup")) {
        // The pickup key gets no entry in key_states: its dialogs live in pickup_states, and the
        // asking subscription is answered from there.
        send_pickup_state(domain, account, registration);
    } else if (key == domain_code(domain, "code_govm")) {
        // The part before the slash decides: "3/5" turns the lamp on, "0/5" leaves it off.
        set_user_key_state(account, key, get_account_setting(account, str("vm_indicator")).field(0, '/').to_int() != 0);
    } else if (str agent = domain_code(domain, "code_agent_toggle");
               !agent.empty() && key.left(agent.length()) == agent) {
        // The agent code may carry a suffix, hence the prefix test, and the test for an empty
        // code, which would be a prefix of every key. With code "*64", key "*64" leaves an empty
        // rest and asks about any ACD. Key "*6412:7" leaves "12:7", of which 12 is checked against
        // the account, and only if the account is of type "acds".
        str rest = key.mid(agent.length());
        if (!rest.contains_char(':')) {
            set_user_key_state(account, key, is_agent_of_any_acd(account));
        } else if (ks_users().get(account, str("type")) == "acds") {
            set_user_key_state(account, key, is_acd_agent(rest.field(0, ':').to_int(), account));
        }
    }
}

}  // namespace

std::map<int32_t, id_set>& pickup_groups() {
    static no_destroy<std::map<int32_t, id_set>> value;
    return value.value;
}
std::map<int32_t, dialog_list>& pickup_states() {
    static no_destroy<std::map<int32_t, dialog_list>> value;
    return value.value;
}
std::map<int32_t, std::map<str, key_state>>& key_states() {
    static no_destroy<std::map<int32_t, std::map<str, key_state>>> value;
    return value.value;
}

// Rebuilds the account's place as a watcher: first out of every group, then into the group of each
// extension its list names now. If the list of account 7 changes from "41 42" to "42", the first
// loop removes 7 from both groups and the second enters it for 42 only. A group never stays behind
// empty.
void update_watchers(int32_t domain, int32_t account) {
    str list = pickup_list(domain, account);
    for (auto group = pickup_groups().begin(); group != pickup_groups().end();) {
        group->second.erase(account);
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        group = group->second.empty() ? pickup_groups().erase(group) : std::next(group);
    }
    for (const str& name : split(list, ' ')) {
        if (name.empty()) continue;
        // Unknown names and accounts that are no extensions are skipped; a name listed twice does
        // no harm because the group is a set.
        int32_t member = find_account(domain, name);
        if (member != 0 && is_extension(member)) pickup_groups()[member].insert(account);
    }
    update_pickup_states(domain, account);
}

void update_domain_watchers(int32_t domain) {
    for (int32_t account : ks_users().select2(str("domain"), str(domain, 0), str("type"), str("extensions")))
        update_watchers(domain, account);
}

// The account is the watched extension here. Each of its watchers gets its whole pickup list
// computed anew, since that list may cover other extensions too.
void update_pickup_states(int32_t domain, int32_t account) {
    auto group = pickup_groups().find(account);
    if (group == pickup_groups().end()) return;
    // Walks a copy, so that a change to the group made during the sends cannot invalidate the
    // loop.
    id_set watchers = group->second;
    for (int32_t watcher : watchers) {
        dialog_list fresh;
        pickup_group_dialogs(domain, watcher, fresh);
        str name = account_name(watcher);
        auto stored = pickup_states().find(watcher);
        // A watcher without a stored list gets the fresh one, told as version 1. After that only a
        // difference is told, and the stored side includes dialogs kept as terminated. With A
        // stored as ringing and an empty fresh list, A is told as terminated; the next empty list
        // differs from that, so an empty document follows; the third is equal and sends nothing.
        if (stored == pickup_states().end()) {
            log_domain_message(log_category::app, 7, domain, "New pickup state for user %s", format_arg_str(name));
            stored = pickup_states().emplace(watcher, std::move(fresh)).first;
        } else if (dialog_lists_equal(stored->second, fresh)) {
            log_domain_message(log_category::app, 7, domain, "No pickup state change for user %s", format_arg_str(name));
            continue;
        } else {
            log_domain_message(log_category::app, 7, domain, "Update pickup state for user %s", format_arg_str(name));
            store_dialog_list(stored->second, std::move(fresh));
        }
        // Raised once per change and before the loop, so all subscriptions of the watcher get the
        // same version.
        stored->second.bump_version();
        for (int32_t row : pickup_key_subscriptions(domain, watcher)) {
            // Each send works on its own copy, so nothing it does to the list reaches the stored
            // state or the next row.
            dialog_list copy = stored->second;
            send_dialog_info(watcher, row, copy, subscription_entity(row));
        }
    }
}

// Answers one subscription with the stored list as it is and computes it only if there is none.
// The version is not raised, because an answer is no change; a list first stored here therefore
// starts at version 0.
void send_pickup_state(int32_t domain, int32_t account, int32_t registration) {
    auto stored = pickup_states().find(account);
    if (stored == pickup_states().end()) {
        dialog_list fresh;
        pickup_group_dialogs(domain, account, fresh);
        stored = pickup_states().emplace(account, fresh).first;
    }
    int32_t watcher = memory_table(table_id::registrations).get(registration, str("fuser")).to_int();
    dialog_list copy = stored->second;
    send_dialog_info(watcher, registration, copy, subscription_entity(registration));
}

void set_user_key_state(int32_t account, const str& key, bool on) {
    int32_t wanted = on ? 2 : 0;
    auto& keys = key_states()[account];
    // A key without an entry counts as changed even when it is set to off. That creates the entry,
    // and notify_key_state, called below, then finds it instead of going back to first_key_state.
    if (auto found = keys.find(key); found != keys.end() && found->second.state == wanted) return;
    key_state& state = keys[key];
    state.state = wanted;
    // The version survives the clear. Off is told as an empty list with a higher version, not as a
    // terminated dialog.
    state.dialogs.bump_version();
    state.dialogs.clear();
    if (on) state.dialogs.append(key_pseudo_dialog(account));
    notify_key_state(account, key, 0);
    schedule_dialog_state(account);
}

void notify_key_state(int32_t account, const str& key, int32_t registration) {
    int32_t domain = account_domain(account);
    auto keys = key_states().find(account);
    // A key nobody has set is worked out first. For the feature keys that stores the state through
    // set_user_key_state, which calls this method again with registration 0 and tells all
    // subscriptions, so nothing is left to send here.
    if (keys == key_states().end() || !keys->second.contains(key)) {
        if (!key.empty()) first_key_state(domain, account, key, registration);
        return;
    }
    // Subscriptions name the key followed by the account id: key "*78" of account 15 is looked up
    // as "*7815".
    str target("%s%d", format_arg_str(key), format_arg_int(account));
    for (int32_t row : subscriptions_for_target(domain, target, str("dialog"))) {
        if (registration != 0 && registration != row) continue;
        dialog_list copy = keys->second[key].dialogs;
        send_dialog_info(account, row, copy, subscription_entity(row));
    }
    // An answer to a single subscription is no change, so browser clients hear nothing of it.
    if (registration != 0) return;
    if (key == domain_code(domain, "code_dndt")) {
        send_dnd_event(domain, account);
        return;
    }
    // These keys have no browser event. The early return matters if a domain gives one of them the
    // same code as voicemail: no message-waiting event is sent then.
    for (const char* other : {"code_cfat", "code_agent_toggle", "code_c3", "code_intercom", "code_pickup"})
        if (key == domain_code(domain, other)) return;
    if (key == domain_code(domain, "code_govm")) send_mwi_event(domain, account);
}

void drop_key_states(int32_t account) { key_states().erase(account); }
