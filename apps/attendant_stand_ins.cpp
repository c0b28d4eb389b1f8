// Stand-ins for the services that extension calls reach and that are not
// (see the header): no star codes, presence or provisioning.
#include "apps/attendant_stand_ins.h"

#include "apps/camp_on_callbacks.h"

void start_star_code(int32_t, const str&) {}
// The first thing the recalculation of an account's dialog state does:
// the camp-on requests it takes part in are checked.
void schedule_dialog_state(int32_t account) { check_auto_callbacks(account); }
str ring_melody_internal() { return str(); }
str ring_melody_external() { return str(); }
