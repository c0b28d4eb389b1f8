// The hotel charge of a trunk call: an external call of a domain that a
// property-management link serves is posted to the first such link as a
// charge of the guest's room.  The links live in the interfaces above,
// which fill the slot; left empty, no call is posted.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/time_zone.h"

struct pms_charge_services {
    // Posts the charge to the domain's first link; false when no link
    // serves the domain.
    bool (*post_call_charge)(int32_t domain, const str& remote, const str& cost, const str& account,
                             const local_time& start, int32_t duration) = nullptr;
};
pms_charge_services& pms_charge_services_to_install();

// Only "extcall" calls are posted; `start` is "seconds.milliseconds".
void send_pms_cdr(int32_t domain, const str& call_type, const str& charged_account, const str& remote,
                  const str& start, int32_t duration, const str& cost);
