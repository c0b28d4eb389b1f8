#include "script/natives/time_natives.h"

#include "core/clock.h"
#include "core/time_zone.h"
#include "script/js_values.h"
#include "script/natives/account_arguments.h"

duk_ret_t js_time(duk_context* ctx) {
    duk_push_uint(ctx, static_cast<duk_uint_t>(now_ms() / 1000));
    return 1;
}

duk_ret_t js_date(duk_context* ctx) {
    uint64_t time = now_ms();
    if (duk_get_top(ctx) >= 2) {
        uint32_t given = duk_get_uint(ctx, 1);
        if (given > js_date_offset_limit)
            time = uint64_t{given} * 1000;
        else
            time -= uint64_t{given} * 1000;
    }
    local_time t = get_localtime3(static_cast<uint32_t>(time / 1000), js_value_str(ctx, 0));
    duk_push_object(ctx);
    js_set_prop_int(ctx, -1, "year", t.year);
    js_set_prop_int(ctx, -1, "month", t.month);
    js_set_prop_int(ctx, -1, "day", t.day);
    js_set_prop_int(ctx, -1, "hours", t.hour);
    js_set_prop_int(ctx, -1, "minutes", t.minute);
    js_set_prop_int(ctx, -1, "seconds", t.second);
    js_set_prop_int(ctx, -1, "wday", t.weekday);
    js_set_prop_int(ctx, -1, "week", t.week);
    js_set_prop_int(ctx, -1, "milliseconds", static_cast<int32_t>(time % 1000));
    return 1;
}

duk_ret_t js_time_zone(duk_context* ctx) {
    duk_idx_t count = duk_get_top(ctx);
    str zone;
    if (count == 0) {
        zone = system_timezone();
    } else {
        int32_t domain = js_domain_argument(ctx, 0);
        zone = count == 1 ? domain_timezone(domain) : account_timezone(js_account_argument(ctx, 1, domain));
    }
    js_push_str(ctx, zone);
    return 1;
}
