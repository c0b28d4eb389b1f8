#include "script/natives/script_request_natives.h"

#include "accounts/account_names.h"
#include "billing/monthly_invoice.h"
#include "core/format.h"
#include "rest/agent_views.h"
#include "rest/domain_billing.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"

bool js_bill_account(int32_t connection, int32_t domain, const str& action, const str& json) {
    str name = domain_name(domain);
    return js_call_system(js_context,
                          {str("billing.js"), str("jsBillAccount %s", format_arg_str(name)), str("system.bill"),
                           "JavaScript threw error bill account"},
                          js_call_form::function, "bill", [&](duk_context* ctx) {
                              duk_push_object(ctx);
                              js_set_prop_int(ctx, -1, "id", connection);
                              js_set_prop_str(ctx, -1, "domain", name);
                              js_set_prop_str(ctx, -1, "action", action);
                              if (!json.empty()) js_set_prop_str(ctx, -1, "json", json);
                              duk_push_c_function(ctx, js_bill_callback, 3);
                              duk_put_prop_string(ctx, -2, "callback");
                              return 1;
                          });
}

duk_ret_t js_bill_callback(duk_context* ctx) {
    answer_billing_request(duk_get_int(ctx, 0), duk_get_int(ctx, 1), js_value_str(ctx, 2));
    return 0;
}

bool js_bill_month(int32_t domain, const str& invoice_json, int32_t connection) {
    return js_call_system(js_context,
                          {str("billing.js"), str("jsBillAccount %s", format_arg_str(domain_name(domain))),
                           str("system.bill"), "JavaScript threw error bill account"},
                          js_call_form::function, "bill", [&](duk_context* ctx) {
                              js_push_str(ctx, invoice_json);
                              duk_json_decode(ctx, -1);
                              if (connection != 0) {
                                  duk_push_c_function(ctx, js_invoice_callback, 3);
                                  duk_put_prop_string(ctx, -2, "callback");
                              }
                              return 1;
                          });
}

duk_ret_t js_invoice_callback(duk_context* ctx) {
    answer_invoice_request(duk_get_int(ctx, 0), duk_get_int(ctx, 1), js_value_str(ctx, 2));
    return 0;
}

bool js_get_acd_info(int32_t connection, int32_t account, int32_t domain, const str& query) {
    return js_call_system(
        js_context,
        {str("stats.js"), str("Get ACD Info"), str("system.getAcdInfo"), "JavaScript threw error for get ACD info"},
        js_call_form::function, "getAcdInfo", [&](duk_context* ctx) {
            duk_push_object(ctx);
            js_set_prop_int(ctx, -1, "id", connection);
            js_set_prop_int(ctx, -1, "user", account);
            js_set_prop_int(ctx, -1, "domain", domain);
            js_set_prop_str(ctx, -1, "data", query);
            duk_push_c_function(ctx, js_acd_info_callback, 2);
            return 2;
        });
}

duk_ret_t js_acd_info_callback(duk_context* ctx) {
    if (duk_is_number(ctx, 0) && duk_is_string(ctx, 1)) acd_info_answer(duk_get_int(ctx, 0), js_value_str(ctx, 1));
    return 0;
}
