// A leg of a group's call ends: the caller gives up, the agent ends the
// conversation (and may leave the caller to the group's survey), or the far
// party of an outbound-list call hangs up.  The call's termination reason
// is written and posted, and the ringing agents' phones get the group's
// cancellation code.  A caller who gives up may go on the group's
// call-back list, and a call-back call that ends before an agent took it
// counts as a failed attempt.
#include <set>

#include "accounts/account_settings.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_event_posts.h"
#include "apps/acd/acd_queue_state.h"
#include "apps/acd/acd_vocabulary.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// How long the caller may take to rate the call.
constexpr int64_t hu_survey_ms = 20000;
constexpr const char* hu_survey_prompt = "$a/pb_survey.wav space50";

struct hu_reason {
    const char* state;
    const char* reason;
};
// The termination reason by the queue state at the hang-up; any other
// state ends a conversation ("hc").
constexpr hu_reason hu_reasons[] = {
    {acd_state::waiting, acd_reason::hw}, {acd_state::next, acd_reason::hw}, {acd_state::init, acd_reason::hw},
    {acd_state::ringing, acd_reason::hr}, {acd_state::rejecting, acd_reason::hb},
    {acd_state::cbreq, acd_reason::cb},   {acd_state::cbent, acd_reason::cb},
};

const char* hu_reason_for(const str& state) {
    for (const hu_reason& row : hu_reasons)
        if (state == row.state) return row.reason;
    return acd_reason::hc;
}

}  // namespace

int32_t acd_cobj::ringing_agent_count() const {
    db_table& legs = memory_table(table_id::legs);
    int32_t primary = memory_table(table_id::cobjs).get(cobj, str("leg")).to_int();
    std::set<str> agents;
    for (int32_t agent_leg : legs.select(str("ref"), str(cobj, 0)))
        if (agent_leg != primary) agents.insert(legs.get(agent_leg, str("ext")));
    return static_cast<int32_t>(agents.size());
}

void acd_cobj::on_hangup(int32_t ended, int32_t primary) {
    invalidate_wallboard_cache(domain);
    acd_notify_change(acd);
    if (ended != primary && state == acd_state::connected) {
        str method = get_account_setting(acd, str("rate_method"));
        str destination = get_account_setting(acd, str("rate_redirect"));
        if (method == "#") {
            answer_and_play(str(hu_survey_prompt), true);
            schedule_call_object_callback(cobj, hu_survey_ms, str("endsurvey"), str(), false);
            set_queue_state(acd_state::suv1);
            return;
        }
        if (!method.empty() && !destination.empty()) {
            redirect(destination, "");
            return;
        }
    }
    if (ended == primary) add_to_callback_list();
    db_table& cobjs = memory_table(table_id::cobjs);
    str ended_agent = memory_table(table_id::legs).get(ended, str("ext"));
    bool ends = ended == primary ||
                (state == acd_state::connected && !ended_agent.empty() && ended_agent == cobjs.get(cobj, str("ia")));
    if (!ends) {
        if (state == acd_state::obc) {
            log_call(7, "Calling next outbound");
            answer_and_play(str("$a/pb_call_next.wav"), false);
            set_queue_state(acd_state::obp);
        } else {
            log_call(7, "Hangup has no impact");
        }
        return;
    }
    record_missed_agents();
    const char* reason = hu_reason_for(state);
    cobjs.set(cobj, str("tr"), str(reason), db_write::notify);
    post_acd_event(acd, cobj, str("terminated"), reason == acd_reason::hc ? "normal" : reason);
    // A call-back that ends before an agent took it failed.
    if (!(state == acd_state::connected)) callback_attempt_result("P");
    log_call(7, "Regular disconnect");
    int32_t call = cobj;
    if (!(state == acd_state::ringing)) {
        hangup_call(call, 486, str("Busy Here"), false);
        return;
    }
    str policy = get_account_setting(acd, str("hangup_policy"));
    bool completed_elsewhere = policy == "never" || (!(policy == "always") && ringing_agent_count() > 1);
    if (completed_elsewhere)
        hangup_call(call, 1487, str("Call Completed Elsewhere"), false);
    else
        hangup_call(call, 486, str("Busy Here"), false);
}

void acd_cobj::on_survey_key(const str& key) {
    if (!(key.length() == 1 && key >= str("1") && key <= str("5"))) return;
    memory_table(table_id::cobjs).set(cobj, str("rating"), key, db_write::notify);
    log_call(6, "Call was rated %s stars", format_arg_str(key));
    str destination = get_account_setting(acd, str("rate_redirect"));
    if (!destination.empty() && words_contain(get_account_setting(acd, str("rate_trigger")), key, ' ')) {
        redirect(destination, "");
        return;
    }
    answer_and_play(str("$a/bi_thank_you.wav"), false);
    set_queue_state(acd_state::suv2);
}
