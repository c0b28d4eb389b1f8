// Presence events to browsers (see the header).
#include "presence/browser_events.h"

#include <algorithm>

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/notices/notice_services.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "presence/account_dialogs.h"
#include "sip/sip_uri.h"

using namespace presence;

namespace {

// Turns dialog lists and account settings into short JSON texts and pushes them to the connections
// subscribed to an account. Subscribing fills the per-account sets and sends the current state at
// once; later events look up the same sets, drop connections that are no longer open, and send
// what is left. Busy-lamp texts differ by watcher level, so they are built per level, while the
// other events build one text per account. An outgoing call that still rings is shown as
// "confirmed", and a terminated one gets no word and is left out.
const char* blf_state_word(const dialog_state& d) {
    bool incoming = d.dir == "recipient";
    switch (d.state) {
    case dialog_phase::trying:
    case dialog_phase::early: return incoming ? "early" : "confirmed";
    case dialog_phase::confirmed: return d.rendering ? "confirmed" : "hold";
    case dialog_phase::terminated: return nullptr;
    }
    return nullptr;
}

// Level 1 gets the state alone, level 2 adds direction, name and number, and level 3 also gets the
// call id, but only for an "early" call. An outgoing ringing call has the word "confirmed", so
// even level 3 gets no "pickup" member for it.
str call_element(const dialog_state& d, const char* word, int32_t level) {
    if (level <= 1) return str("{\"state\":%j}", format_arg_str(str(word)));
    const dialog_participant& side = d.dir == "recipient" ? d.remote : d.local;
    str number = sip_uri(side.identity).get_user();
    if (level == 3 && str(word) == "early")
        return str("{\"state\":%j,\"direction\":%j,\"name\":%j,\"number\":%j,\"pickup\":%j}", format_arg_str(str(word)),
                   format_arg_str(d.dir), format_arg_str(side.display), format_arg_str(number), format_arg_str(d.cid));
    return str("{\"state\":%j,\"direction\":%j,\"name\":%j,\"number\":%j}", format_arg_str(str(word)),
               format_arg_str(d.dir), format_arg_str(side.display), format_arg_str(number));
}

// Sends the text to the live connections of the set, in ascending order,
// and drops the others; the entry goes when nothing is left.
void send_to_set(std::map<int32_t, std::set<int32_t>>& map, int32_t account, str (*build)(int32_t, int32_t),
                 int32_t domain) {
    auto entry = map.find(account);
    if (entry == map.end()) return;
    std::set<int32_t> open = open_connection_ids();
    str text;
    for (auto id = entry->second.begin(); id != entry->second.end();) {
        if (!open.contains(*id)) {
            // erase returns the next element, so only the branch that keeps an id advances the
            // iterator.
            id = entry->second.erase(id);
            continue;
        }
        // Built at the first open connection and reused for the rest; when every subscriber has
        // gone, nothing is built.
        if (text.empty()) text = build(domain, account);
        send_connection_text(*id, text);
        ++id;
    }
    // An empty set must not stay behind: has_calls_watchers tests only whether the account has an
    // entry.
    if (entry->second.empty()) map.erase(entry);
}

// The account's type serves as the member name and its account name as the value, so the key
// differs between kinds of account.
str user_change_json(int32_t, int32_t account) {
    return str("{\"action\":\"user-change\",%j:%j}",
               format_arg_str(memory_table(table_id::users).get(account, str("type"))),
               format_arg_str(account_name(account)));
}

}  // namespace

// The key is the watched account. Each watcher is ordered by connection, then level, so finding
// one by connection alone takes a search.
std::map<int32_t, std::set<blf_watch>>& blf_sockets() {
    static no_destroy<std::map<int32_t, std::set<blf_watch>>> value;
    return value.value;
}
std::map<int32_t, std::set<int32_t>>& dnd_sockets() {
    static no_destroy<std::map<int32_t, std::set<int32_t>>> value;
    return value.value;
}
std::map<int32_t, std::set<int32_t>>& mwi_sockets() {
    static no_destroy<std::map<int32_t, std::set<int32_t>>> value;
    return value.value;
}
std::map<int32_t, std::set<int32_t>>& user_call_subscriptions() {
    static no_destroy<std::map<int32_t, std::set<int32_t>>> value;
    return value.value;
}

// A snapshot of the ids; each sender takes one per event and checks its whole set against it.
std::set<int32_t> open_connection_ids() {
    std::set<int32_t> ids;
    for (const web_client& client : websocket_clients()) ids.insert(client.connection);
    return ids;
}

// Without an installed hook the text is dropped silently.
void send_connection_text(int32_t connection, const str& text) {
    if (notice_hooks().send_websocket_text) notice_hooks().send_websocket_text(connection, text);
}

void update_blf_subscriptions(int32_t connection, int32_t domain, int32_t user, const std::vector<int32_t>& accounts,
                              bool add) {
    for (int32_t account : accounts) {
        if (!add) {
            auto entry = blf_sockets().find(account);
            if (entry != blf_sockets().end()) {
                for (auto w = entry->second.begin(); w != entry->second.end(); ++w) {
                    if (w->connection != connection) continue;
                    entry->second.erase(w);
                    break;
                }
                if (entry->second.empty()) blf_sockets().erase(entry);
            }
            for (auto* map : {&dnd_sockets(), &mwi_sockets()}) {
                auto e = map->find(account);
                if (e == map->end()) continue;
                e->second.erase(connection);
                if (e->second.empty()) map->erase(e);
            }
            continue;
        }
        // The strongest permission wins: a user with both pickup and blf gets 3. A user with none
        // gets 0 and no busy-lamp entry, but is still subscribed to the do-not-disturb and chat
        // events below.
        int32_t level = has_permission_on(user, account, str(permission_word::pickup))    ? 3
                        : has_permission_on(user, account, str(permission_word::viewcid)) ? 2
                        : has_permission_on(user, account, str(permission_word::blf))     ? 1
                                                                                          : 0;
        if (level != 0) {
            blf_sockets()[account].insert({connection, level});
            if (open_connection_ids().contains(connection))
                send_connection_text(connection, blf_event_for(domain, account, level));
        }
        // Inserted before the sends, so the new connection is among the receivers. These two
        // events go to every watcher of the account, unlike the busy-lamp text above, which goes
        // to the new connection alone.
        dnd_sockets()[account].insert(connection);
        send_dnd_event(domain, account);
        send_chat_event(domain, account);
        if (has_permission(user, str(permission_word::mwi))) {
            mwi_sockets()[account].insert(connection);
            send_mwi_event(domain, account);
        }
    }
}

void watch_account_calls(int32_t domain, int32_t account, int32_t connection, bool on) {
    auto& map = user_call_subscriptions();
    if (on) {
        map[account].insert(connection);
    } else if (auto e = map.find(account); e != map.end()) {
        e->second.erase(connection);
        if (e->second.empty()) map.erase(e);
    }
    // Sent after the set has changed, because the text reads it: when the first connection starts
    // to follow the account, "chat" turns true, and when the last one leaves, false. The receivers
    // are the do-not-disturb watchers, not the followers.
    send_chat_event(domain, account);
}

// Calls keep the order of the list. With no call to show, the text still goes out with "calls":[],
// which tells the browser that the lamp is off.
str blf_event_json(int32_t, int32_t account, const dialog_list& list, int32_t level) {
    str calls;
    for (const dialog_state& d : list.dialogs) {
        // Do-not-disturb has its own event, so its dialog must not appear as a call.
        if (d.id == "dnd") continue;
        const char* word = blf_state_word(d);
        if (word == nullptr) continue;
        str element = call_element(d, word, level);
        // The elements are finished JSON and are joined with %s; %j would quote them a second
        // time.
        calls = calls.empty() ? element : str("%s,%s", format_arg_str(calls), format_arg_str(element));
    }
    return str("{\"action\":\"blf\",\"user\":%j,\"calls\":[%s]}", format_arg_str(account_name(account)),
               format_arg_str(calls));
}

// Uses the stored list, or calculates and stores one if the account has none, so that the next
// recalculation has something to compare with. Other watchers are not told here.
str blf_event_for(int32_t domain, int32_t account, int32_t level) {
    auto found = dialog_states().find(account);
    if (found == dialog_states().end()) {
        log_domain_message(log_category::app, 7, domain, "Calculate dialog state for user %s",
                           format_arg_str(account_name(account)));
        dialog_list fresh;
        build_account_dialogs(domain, account, fresh);
        found = dialog_states().emplace(account, fresh).first;
    }
    return blf_event_json(domain, account, found->second, level);
}

void send_blf_event(int32_t domain, int32_t account, const dialog_list& list) {
    auto entry = blf_sockets().find(account);
    if (entry == blf_sockets().end()) return;
    std::set<int32_t> open = open_connection_ids();
    // One bucket per level, so that each text is built once: three watchers at level 1 and one at
    // level 3 cost two texts. The clamp keeps the index within the four buckets.
    std::vector<int32_t> buckets[4];
    std::vector<blf_watch> dead;
    for (const blf_watch& w : entry->second) {
        if (!open.contains(w.connection))
            dead.push_back(w);
        else
            buckets[std::clamp(w.level, 0, 3)].push_back(w.connection);
    }
    // Every watcher has gone, so the entry goes without building a text.
    if (dead.size() == entry->second.size()) {
        blf_sockets().erase(entry);
        return;
    }
    for (int32_t level = 0; level < 4; ++level) {
        if (buckets[level].empty()) continue;
        str text = blf_event_json(domain, account, list, level);
        for (int32_t connection : buckets[level]) send_connection_text(connection, text);
    }
    // Erased only now, since the loop above was still walking this set.
    for (const blf_watch& w : dead) entry->second.erase(w);
    if (entry->second.empty()) blf_sockets().erase(entry);
}

str dnd_event_json(int32_t, int32_t account) {
    str name = account_name(account);
    if (extension_in_dnd(account, 0))
        return str("{\"action\":\"blf\",\"user\":%j,\"dnd\":true,\"reason\":%j}", format_arg_str(name),
                   format_arg_str(get_account_setting(account, str("dnd_reason"))));
    return str("{\"action\":\"blf\",\"user\":%j,\"dnd\":false}", format_arg_str(name));
}

str chat_event_json(int32_t, int32_t account) {
    return str("{\"action\":\"blf\",\"user\":%j,\"chat\":%j}", format_arg_str(account_name(account)),
               format_arg_bool(has_calls_watchers(account)));
}

str mwi_event_json(int32_t, int32_t account) {
    // Only the part before the first slash counts: "2/5" gives true, "0/5" gives false.
    bool waiting = get_account_setting(account, str("vm_indicator")).field(0, '/').to_int() != 0;
    return str("{\"action\":\"blf\",\"user\":%j,\"mwi\":%j}", format_arg_str(account_name(account)),
               format_arg_bool(waiting));
}

void send_dnd_event(int32_t domain, int32_t account) { send_to_set(dnd_sockets(), account, dnd_event_json, domain); }
// Chat events share the do-not-disturb set, so one subscription brings both.
void send_chat_event(int32_t domain, int32_t account) { send_to_set(dnd_sockets(), account, chat_event_json, domain); }
void send_mwi_event(int32_t domain, int32_t account) { send_to_set(mwi_sockets(), account, mwi_event_json, domain); }
void send_user_change(int32_t domain, int32_t account) {
    send_to_set(user_call_subscriptions(), account, user_change_json, domain);
}

// Relies on every removal erasing an emptied set.
bool has_calls_watchers(int32_t account) { return user_call_subscriptions().contains(account); }
