/*
 * Joins the app_ua setting, or the product name when that is empty, to the product version.
 */
#include "sip/server_identity.h"

#include "channel/server_settings.h"
#include "system/process.h"

str server_identity() {
    str app = srv_read_registry(setting_app_ua);
    if (app.empty()) app = str(product_name);
    return str("%s/%s", format_arg_str(app), format_arg_cstr(product_version()));
}
