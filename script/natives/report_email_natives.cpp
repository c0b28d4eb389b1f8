#include "script/natives/report_email_natives.h"

#include "accounts/account_names.h"
#include "billing/performance_email.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"

void js_send_acd_statistics_email(int32_t group, const str& recipients, int32_t days, const str& period) {
    js_call_system(js_context,
                   {str("emails.js"), str("Send performance email"), str("system.emails.acdstat"),
                    "JavaScript threw error for send ACD statistics"},
                   js_call_form::function, "emails.acdstat", [&](duk_context* ctx) {
                       duk_push_int(ctx, account_domain(group));
                       duk_push_int(ctx, group);
                       js_push_str(ctx, recipients);
                       duk_push_int(ctx, days);
                       js_push_str(ctx, period);
                       return 5;
                   });
}

bool js_send_performance_email() {
    return js_call_system(js_context,
                          {str("emails.js"), str("Send performance email"), str("system.emails.performance"),
                           "JavaScript threw error for send system status"},
                          js_call_form::function, "emails.performance", [](duk_context*) { return 0; });
}

void js_nightly_performance_email() {
    if (!js_send_performance_email()) send_nightly_performance_email();
}
