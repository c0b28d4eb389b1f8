// The choice of an agent group's next waiting call.
#include "apps/acd/acd_queue_choice.h"

#include "accounts/account_lookup.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_availability.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_vocabulary.h"
#include "core/clock.h"
#include "db/schema.h"

namespace {

// The group's first call (ascending id) in the state, or 0.
int32_t qc_first_in_state(const id_set& calls, const char* state) {
    db_table& cobjs = memory_table(table_id::cobjs);
    for (int32_t call : calls)
        if (cobjs.get(call, str("is")) == state) return call;
    return 0;
}

// The caller's preferred agent is among `available`.
bool qc_prefers_available(int32_t domain, int32_t call, const id_set& available) {
    int32_t entry = memory_table(table_id::cobjs).get(call, str("i4")).to_int();
    // A caller without an address-book entry, an entry without an agent, and an agent name that
    // matches no account all mean no preference; the call then competes by its queue time alone.
    if (entry == 0) return false;
    str agent = memory_table(table_id::adrbook).get(entry, str("agent"));
    if (agent.empty()) return false;
    int32_t account = find_account(domain, agent);
    return account != 0 && available.contains(account);
}

}  // namespace

// serve_next_call passes its own call as `excluded`, so a call that is itself ringing does not
// block the choice and cannot be chosen.
int32_t select_next_waiting_call(const acd_cobj& handle, int32_t excluded) {
    db_table& cobjs = memory_table(table_id::cobjs);
    id_set calls = cobjs.select2(str("iu"), str(handle.acd, 0), str("type"), str("acd"));
    int32_t holding = qc_first_in_state(calls, acd_state::next);
    if (holding != 0 && holding != excluded) return 0;
    if (acd_column(handle.acd, "parallel_ring") != "true") {
        int32_t ringing = qc_first_in_state(calls, acd_state::ringing);
        if (ringing != 0 && ringing != excluded) return 0;
    }
    bool same = acd_column(handle.acd, "policy") == "same";
    id_set available;
    // Looked up once for the whole scan and only under "same"; otherwise the set stays empty and
    // is not consulted.
    if (same) available = available_primary_agents(handle.domain, handle.acd, false);
    int32_t earliest = 0, preferred = 0;
    uint64_t earliest_time = 0, preferred_time = 0;
    for (int32_t call : calls) {
        if (call == excluded || cobjs.get(call, str("is")) != acd_state::waiting) continue;
        uint64_t entered = parse_seconds_ms(cobjs.get(call, str("i7")));
        if (earliest == 0 || entered < earliest_time) {
            earliest = call;
            earliest_time = entered;
        }
        // The time is compared first, so the address book is searched only for a call that could
        // still become the preferred one.
        if (same && (preferred == 0 || entered < preferred_time) &&
            qc_prefers_available(handle.domain, call, available)) {
            preferred = call;
            preferred_time = entered;
        }
    }
    // If call 11 entered at 10 s and call 12 at 20 s, and only 12 has an available preferred
    // agent, 12 is returned. Without such an agent it is 11, and with no waiting call both are 0.
    return preferred != 0 ? preferred : earliest;
}
