// The billing script's entry, which the script engine above fills: the
// system asks it to act on a domain (for example "refill" when a prepaid
// credit fell below its recharge threshold) and does not wait for or read
// its answer, except for the monthly invoice, whose failure it must know;
// and the report e-mail that scripts draw.
// Left empty, nothing is asked.
#pragma once

#include <cstdint>

#include "core/str.h"

struct billing_script_services {
    // Runs the script's bill function with the id (0 when none), the
    // domain, the action and a JSON text (may be empty); false when no bill
    // function ran without error (nothing will answer the id then).
    bool (*bill)(int32_t id, int32_t domain, const str& action, const str& json) = nullptr;
    // Runs the script's bill function with the monthly invoice object of
    // the domain made from the JSON text (billing/monthly_invoice.h); for a
    // connection other than 0 the object also gets the function
    // `callback(id, status, text)`, which answers through
    // `answer_invoice_request`.  False when the script failed.
    bool (*bill_month)(int32_t domain, const str& invoice_json, int32_t connection) = nullptr;
    // The agent group's statistics e-mail in the "charts" format, which
    // the e-mail script draws and sends.
    void (*send_acd_statistics_email)(int32_t group, const str& recipients, int32_t days, const str& period) = nullptr;
};
billing_script_services& billing_script_services_to_install();
const billing_script_services& billing_script();
