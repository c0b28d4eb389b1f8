// Stand-in for the waiting-time samples, the missed-call accounting, the
// group's call events and the caller's entry announcement.
#include "apps/acd_stand_ins.h"

#include "apps/acd_cobj.h"
#include "apps/acd_queue_choice.h"
#include "apps/acd_vocabulary.h"
#include "db/schema.h"

void acd_add_wait_sample(int32_t, int64_t, uint64_t) {}

void post_acd_event(int32_t, int32_t, const str&, const char*) {}

void acd_cobj::record_missed_agents() {}

void acd_cobj::announce(const str&) {
    set_queue_state(acd_state::waiting);
    memory_table(table_id::cobjs).set(cobj, str("is"), state, db_write::notify);
    if (select_next_waiting_call(*this, 0) == cobj) next_stage();
}
