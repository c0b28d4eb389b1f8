// Requests to scripts that answer a waiting web request later: the billing
// script's system.bill ("billing.js") for the domain billing resource and
// the prepaid refills, and the statistics script's system.getAcdInfo
// ("stats.js") for agents' questions.  The answers come back through the
// natives handed along, which answer only a connection that still waits
// for that answer, once (rest/domain_billing.h, rest/agent_views.h).
//
// Control half, under ctrl_run_mutex, in the main context.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "duktape.h"

// system.bill({id, domain, action, json, callback}); "json" only when not
// empty; `connection` 0 when nothing waits.  True when bill ran without
// error (it answers through the callback).
bool js_bill_account(int32_t connection, int32_t domain, const str& action, const str& json);
// callback(connection id, status, body): 200 answers the body as JSON,
// any other status 404.
duk_ret_t js_bill_callback(duk_context* ctx);
// system.bill(invoice) with the monthly invoice object made from the JSON
// text, and for a waiting connection its "callback" (answering through
// the invoice run); true when bill ran without error.
bool js_bill_month(int32_t domain, const str& invoice_json, int32_t connection);
duk_ret_t js_invoice_callback(duk_context* ctx);
// system.getAcdInfo({id, user, domain, data}, callback); true when it ran
// without error.
bool js_get_acd_info(int32_t connection, int32_t account, int32_t domain, const str& query);
// callback(connection id, JSON text): answers the waiting question; a
// call without a number and a string does nothing.
duk_ret_t js_acd_info_callback(duk_context* ctx);
