/*
 * Answers script calls for translated texts, web files, usage counters and host addresses. Each
 * native reads its arguments from the Duktape stack, resolves the domain or account they name,
 * asks the system module concerned and pushes one result. No state is kept between calls.
 */
#include "script/natives/host_natives.h"

#include <algorithm>

#include "accounts/account_lookup.h"
#include "billing/mos_charts.h"
#include "billing/mos_history.h"
#include "core/clock.h"
#include "net/host_address.h"
#include "provisioning/provisioning_addresses.h"
#include "script/js_values.h"
#include "script/natives/account_arguments.h"
#include "system/resource_usage.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"

namespace {

// A public address as the far side: only chooses the local address.
const str public_address("\x08\x08\x08\x08", 4);

}  // namespace

// The script's order is language, page, item, while translate_text takes page, item, language. The
// page loses its file extension first.
duk_ret_t js_lang(duk_context* ctx) {
    js_push_str(ctx, translate_text(strip_file_extension(js_value_str(ctx, 1)), js_value_str(ctx, 2),
                                    js_value_str(ctx, 0)));
    return 1;
}

duk_ret_t js_get_page(duk_context* ctx) {
    int32_t domain = js_domain_argument(ctx, 1);
    int32_t account = find_account(domain, js_value_str(ctx, 2));
    // Filled by get_file_nobom and not used here, as the script receives only the text.
    str last_modified;
    js_push_str(ctx, get_file_nobom(js_value_str(ctx, 0), last_modified, domain, account));
    return 1;
}

duk_ret_t js_resource(duk_context* ctx) {
    // Only the exact text "domain" selects a domain, and any other scope reads the system's
    // counter. With a domain the name moves from argument 1 to argument 2, as in
    // resource("domain", "a.example", "mos").
    bool of_domain = js_value_str(ctx, 0) == "domain";
    int32_t domain = of_domain ? js_domain_argument(ctx, 1) : 0;
    str name = js_value_str(ctx, of_domain ? 2 : 1);
    if (name == "mos") {
        js_push_str_bytes(ctx, (of_domain ? domain_mos_history(domain) : system_mos_history()).chart_png());
        return 1;
    }
    resource_usage& counter = of_domain ? domain_resource_usage_by_name(domain, name) : resource_usage_by_name(name);
    int32_t slots[usage_slot_count] = {};
    counter.series(clock_ns(), slots);
    duk_push_object(ctx);
    duk_idx_t data = duk_push_array(ctx);
    // Starts at 0, so "max" is 0 when no slot is above it; slots of 3, 7 and 5 give 7.
    int32_t highest = 0;
    for (int i = 0; i < usage_slot_count; ++i) {
        highest = std::max(highest, slots[i]);
        duk_push_int(ctx, slots[i]);
        duk_put_prop_index(ctx, data, static_cast<duk_uarridx_t>(i));
    }
    // Pops the array and leaves the object on top, which is why the next call addresses it as -1.
    duk_put_prop_string(ctx, -2, "data");
    js_set_prop_int(ctx, -1, "max", highest);
    return 1;
}

duk_ret_t js_mac_info(duk_context* ctx) {
    js_push_str(ctx, get_mac_info());
    return 1;
}

duk_ret_t js_pbx_address(duk_context* ctx) {
    str name = js_prop_str_or(ctx, 0, "domain", str("localhost"));
    js_push_str(ctx, provisioning_host(find_domain(name), public_address));
    return 1;
}
