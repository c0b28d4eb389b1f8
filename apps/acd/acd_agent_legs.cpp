// Keys and audio ends on the agent legs of a group's call (any leg but the
// caller's): a cell phone confirms the call with "1" while the connect
// prompt plays, and an agent who hears the dialled alias's announcement
// takes the caller with "#" or when it ends.
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/extension/cell_phones.h"
#include "calls/call_hangup.h"
#include "calls/call_response.h"
#include "db/schema.h"

void acd_cobj::on_agent_dtmf(int32_t agent_leg, const str& keys) {
    db_table& legs = memory_table(table_id::legs);
    if (agent_leg == 0 || !legs.exists(agent_leg)) return;
    if (keys.length() != 1) {
        log_call(0, "Received unknown DTMF %s", format_arg_str(keys));
        return;
    }
    if (!(state == acd_state::ringing || state == acd_state::next)) return;
    if (legs.get(agent_leg, str("cell_leg")) == "alerting") {
        disconnect_other_legs(cobj, agent_leg, 1487, str("Call Completed Elsewhere"));
        if (!(keys == "1")) return;
        legs.set(agent_leg, str("cell_leg"), str("confirmed"), db_write::notify);
        // The confirmed answer runs on a handle of its own; this one must
        // not write its stale columns over it.
        cobj = 0;
        confirm_group_leg(agent_leg, 200);
    } else if (answered && keys == "#") {
        answered = false;
        play_to_group_leg(agent_leg, str());
        set_queue_state(acd_state::connected);
        connect_agent(agent_leg);
    }
}

void acd_cobj::on_agent_eof(int32_t agent_leg) {
    db_table& legs = memory_table(table_id::legs);
    if (agent_leg == 0 || !legs.exists(agent_leg)) return;
    if (state == acd_state::ringing && answered) {
        answered = false;
        set_queue_state(acd_state::connected);
        connect_agent(agent_leg);
    } else if (legs.get(agent_leg, str("cell_leg")) == "alerting") {
        call_response failed;
        failed.status = 487;
        on_failed(agent_leg, failed);
        if (cobj != 0 && legs.exists(agent_leg)) hangup_leg(cobj, agent_leg, 487, str("Request Terminated"));
    }
}
