// Queue state changes of agent-group calls and the change subscriptions.
#include "apps/acd/acd_queue_state.h"

#include <map>
#include <set>
#include <vector>

#include "accounts/account_names.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_wait_estimate.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/notices/notice_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

// Queue state changes of a call pass through set_queue_state, which does the bookkeeping of the
// new state, arms the group's colour timers, stores the state and then tells the watchers. The
// parallel name tables let arm_condition_timers read the five condition slots of a group in one
// loop. The group's WebSocket subscribers live in one map that acd_notify_change reads and also
// prunes of closed connections.
constexpr const char* qs_conditions[5] = {"cond1", "cond2", "cond3", "cond4", "cond5"};
constexpr const char* qs_parameters[5] = {"parm1", "parm2", "parm3", "parm4", "parm5"};
constexpr const char* qs_colours[5] = {"color1", "color2", "color3", "color4", "color5"};
// The music command's gain change that stops the queue music at once.
constexpr int32_t qs_music_stop_step = -512;

// Group account id to its subscribed connection ids; see the header.
std::map<int32_t, std::set<int32_t>>& acd_change_subs() {
    static std::map<int32_t, std::set<int32_t>> subscriptions;
    return subscriptions;
}

}  // namespace

void acd_cobj::set_queue_state(const char* next) {
    // Setting the current state again does nothing: timers keep running from their first start and
    // no one is notified.
    if (state == next) return;
    log_domain_message_lazy(log_category::app, 9, domain, [&] {
        return log_text(str("Go from state %s to state %s", format_arg_str(state), format_arg_cstr(next)));
    });
    db_table& cobjs = memory_table(table_id::cobjs);
    str word(next);
    // The state changes now; what follows may write the group's files.
    const uint64_t now = now_ms();
    if (word == acd_state::connected) {
        record_missed_agents();
        // Whole seconds are recorded, the rest is cut off: entered at 10000 ms and connected at
        // 72500 ms gives 62. `now` was taken before the missed agents were recorded, so that work
        // does not lengthen the sample.
        acd_add_wait_sample(acd, static_cast<int64_t>(now - entered) / 1000, now);
        cobjs.set(cobj, str("sc"), str("200"), db_write::none);
    } else if (word == acd_state::waiting || word == acd_state::next) {
        // "waiting" and "next" share the wait conditions, so a move between them arms the timers
        // anew and their seconds count from that move.
        arm_condition_timers(acd_condition::wait);
    } else if (word == acd_state::ringing) {
        arm_condition_timers(acd_condition::ringing);
    }
    cobjs.set(cobj, str("is"), word, db_write::none);
    if (word == acd_state::connected || word == acd_state::obc) {
        post_set_mohfile(legid, str(), str(), 0, qs_music_stop_step);
        update_call_state_times(cobj, str("dt"), now);
    } else {
        // Ringing time goes to "dr"; every state other than connected, `obc` and ringing is booked
        // under "dw".
        update_call_state_times(cobj, str(word == acd_state::ringing ? "dr" : "dw"), now);
    }
    state = word;
    // The table and the member both hold the new state by now, so whoever reads the call because
    // of these notices finds it.
    notify_call_state(cobj);
    acd_notify_change(acd);
}

void acd_cobj::arm_condition_timers(const char* word) {
    int32_t row = acd_row_of(acd);
    db_table& acds = memory_table(table_id::acds);
    for (int n = 0; n < 5; ++n) {
        if (acds.get(row, str(qs_conditions[n])) != word) continue;
        int32_t seconds = acds.get(row, str(qs_parameters[n])).to_int();
        str colour = acds.get(row, str(qs_colours[n]));
        if (seconds <= 0 || colour.empty()) continue;
        // The name holds only the word and the seconds, so two slots with the same condition and
        // the same seconds share one callback, and the higher slot's colour wins.
        schedule_call_object_callback(cobj, static_cast<int64_t>(seconds) * 1000,
                                      str("%s %d", format_arg_cstr(word), format_arg_int(seconds)),
                                      str("%s %s", format_arg_str(colour), format_arg_str(colour)), false);
    }
}

void acd_change_subscribe(int32_t group, int32_t connection, bool subscribe) {
    auto& subscriptions = acd_change_subs();
    if (subscribe) {
        subscriptions[group].insert(connection);
        return;
    }
    auto found = subscriptions.find(group);
    if (found == subscriptions.end()) return;
    found->second.erase(connection);
    if (found->second.empty()) subscriptions.erase(found);
}

void acd_notify_change(int32_t group) {
    auto found = acd_change_subs().find(group);
    if (found == acd_change_subs().end()) return;
    str event("{\"action\":\"user-change\",\"acds\":%j}", format_arg_str(account_name(group)));
    std::set<int32_t> open;
    for (const web_client& client : websocket_clients()) open.insert(client.connection);
    std::vector<int32_t> gone;
    // The loop runs over a copy, so a change of the subscriptions during a send cannot disturb it.
    // Closed connections are collected and removed afterwards, as removing the last one also
    // erases the group's entry.
    const std::set<int32_t> subscribers = found->second;
    for (int32_t connection : subscribers) {
        // An open connection stays subscribed when no send hook is set; it merely misses this
        // event.
        if (open.contains(connection) && notice_hooks().send_websocket_text)
            notice_hooks().send_websocket_text(connection, event);
        else if (!open.contains(connection))
            gone.push_back(connection);
    }
    for (int32_t connection : gone) acd_change_subscribe(group, connection, false);
}

int64_t acd_change_subscription_count() { return static_cast<int64_t>(acd_change_subs().size()); }
