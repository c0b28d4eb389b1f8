#include "script/natives/system_natives.h"

#include "core/encoding.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "rest/login/zoho_client.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/files/web_file_store.h"

duk_ret_t js_reload(duk_context* ctx) {
    const str name = js_value_str(ctx, 0);
    // Only what the super administrator alone may store runs as a script.
    if (!is_engine_file(name)) {
        log_message(log_category::script, 2, "Not loading %s: no script file", format_arg_str(name));
        return 0;
    }
    js_load_script(ctx, name);
    return 0;
}

duk_ret_t js_version(duk_context* ctx) {
    duk_push_object(ctx);
    js_set_prop_str(ctx, -1, "version", str(product_version()));
    js_set_prop_str(ctx, -1, "arch", str(build_platform()));
    js_set_prop_str(ctx, -1, "build", str(build_date()));
    return 1;
}

duk_ret_t js_setting(duk_context* ctx) {
    duk_idx_t count = duk_get_top(ctx);
    if (count == 0) return duk_error(ctx, DUK_ERR_ERROR, "setting without a name");
    str name = js_value_str(ctx, 0);
    if (count == 1 && name == "zoho_client_id") {
        js_push_str(ctx, str(zoho_client_id_default));
        return 1;
    }
    if (count == 1 && name == "zoho_client_secret") {
        js_push_str(ctx, hex_encode(str(zoho_client_secret_default), false));
        return 1;
    }
    int index = setting_index(name);
    if (index == setting_count) return duk_throw(ctx);
    if (count >= 2) {
        ctrl_write_registry(index, js_value_str(ctx, 1), true);
        return 0;
    }
    // The super administrator's credential never reaches a script, which
    // could hand it to anybody.
    js_push_str(ctx, index == setting_pw_pass ? str() : ctrl_read_registry(index));
    return 1;
}
