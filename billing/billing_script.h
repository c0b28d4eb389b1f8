// The billing script's entry, which the script engine above fills: the
// system asks it to act on a domain (for example "refill" when a prepaid
// credit fell below its recharge threshold) and does not wait for or read
// its answer.  Left empty, nothing is asked.
#pragma once

#include <cstdint>

#include "core/str.h"

struct billing_script_services {
    // Runs the script's bill function with the id (0 when none), the
    // domain, the action and a JSON text (may be empty).
    void (*bill)(int32_t id, int32_t domain, const str& action, const str& json) = nullptr;
};
billing_script_services& billing_script_services_to_install();
const billing_script_services& billing_script();
