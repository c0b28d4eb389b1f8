/*
 * Keeps one process-wide hook table, writable through one accessor for start-up and read-only
 * through the other for callers.
 */
#include "web/http/script_hooks.h"

#include "core/no_destroy.h"

namespace {
web_script_services& services() {
    static no_destroy<web_script_services> s;
    return s.value;
}
}  // namespace

web_script_services& web_script_services_to_install() { return services(); }
const web_script_services& web_script_hooks() { return services(); }
