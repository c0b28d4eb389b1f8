#include "script/installs.h"

#include "accounts/account_change_services.h"
#include "accounts/device_registrations.h"
#include "core/callback.h"
#include "rest/rest_services.h"
#include "script/check_sync.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/natives/timer_natives.h"
#include "system/memory_report.h"
#include "system/resource_usage.h"
#include "web/script_hooks.h"

void install_script() {
    account_change_services_to_install().js_check_sync = js_check_sync;
    device_registration_services_to_install().check_sync_event = check_sync_event;
    set_javascript_heap_reader(js_memory_reader);
    set_meminfo_source(meminfo_member::script, js_statistics);
    rest_services_to_install().js_run_rest_script = js_run_rest_script;
    web_script_services_to_install().js_reload_script = js_reload_script;
    register_callback_name(js_timeout_callback, "timeout_callback");
}
