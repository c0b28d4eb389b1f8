// The monthly invoice of a domain: the average counts of the month's daily
// readouts (prorated when the domain's billing began in that month) and the
// minutes and costs of its billed calls by type key, less what each key
// includes, handed to the billing script's `system.bill`, which prices
// them.  Runs are final (the first readout of the next month), test runs
// or provider runs that answer an HTTP request through the script.
//
// A final or provider run deletes the month's billed-call rows only after
// the script returned without error: after a script error, or while no
// script host is installed, they stay (BILL, level 2) so that the month
// can still be invoiced.
//
// Hazards: control half only, under `ctrl_run_mutex`, the script call
// included.  Cells that hold no number read as 0.
#pragma once

#include <cstdint>
#include <map>

#include "billing/money_amount.h"
#include "core/str.h"

// The billed calls of one type key of a month.  A key is a rate label
// name[/included minutes[/included amount]].
struct call_type_usage {
    int32_t minutes = 0;
    money_amount cost;
    str rate;  // shared by every call of the type; empty when they differ
};

// The domain's billed calls of the month by type key, less what each key
// includes (minutes and costs may fall below 0).
std::map<str, call_type_usage> month_call_types(int32_t domain, int32_t year, int32_t month);
// The invoice object handed to the script, as JSON text.
str monthly_invoice_json(int32_t domain, int32_t row, int32_t year, int32_t month, const str& provider,
                         int32_t connection);
// Gathers the month and calls the script; without a valid plan nothing
// runs, and without a plan or a script that took the run an open
// connection is answered 404 at once.
void generate_monthly_invoice(int32_t domain, int32_t row, int32_t year, int32_t month, bool preview,
                              const str& provider, int32_t connection);
// The current month of the domain (its time zone), its row made when
// missing: as a preview, or for the provider "api" answering the
// connection (a preview when `test` is set).
void invoice_test_run(int32_t domain);
void invoice_provider_run(int32_t domain, bool test, int32_t connection);
// The script's answer to a provider run: 200 "Ok" with the JSON text, any
// other status 404 "Not Found"; nothing when the connection has gone.
void answer_invoice_request(int32_t connection, int32_t status, const str& body);

// Installed once at start-up by the web server.
struct invoice_answer_services {
    // Answers the open HTTP connection; false when there is none.
    bool (*answer_connection)(int32_t connection, int32_t code, const str& reason, const str& content_type,
                              const str& body) = nullptr;
};
invoice_answer_services& invoice_answer_services_to_install();
