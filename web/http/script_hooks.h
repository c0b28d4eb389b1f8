// What the web server hands to the scripts: the requests of the script app
// interface ("app.js"), the messages an SMS provider delivers to the
// webhook, the event of a remote call to an extension that nothing can
// ring, and a script file stored anew.  The scripts install these at
// start-up; while a hook is empty the app interface answers 500, the SMS
// and the event reach no script, and a stored script is not reloaded.
//
// Main thread, under ctrl_run_mutex, inside the request dispatcher.
#pragma once

#include <cstdint>

#include "core/str.h"

// What a script app answered: status 500 and nothing else unless the
// script set them.
struct app_script_reply {
    int32_t status = 500;
    str reason;
    str content_type;
    str body;
};

struct web_script_services {
    // The "app.js" handler for the device row of the account; `base_url`
    // is "https://" or "http://" and the Host.
    void (*js_app_request)(int32_t domain, int32_t account, int32_t device, const str& method, const str& base_url,
                           const str& target, const str& body, const str& content_type,
                           app_script_reply& reply) = nullptr;
    // The SMS script's receive function (domain 0: the system's provider).
    void (*js_receive_sms)(const str& method, const str& path, int32_t domain, const str& body) = nullptr;
    // "call-error-notavailable" for the call object and the account.
    void (*js_emit_call_error_notavailable)(int32_t call, int32_t account) = nullptr;
    // Loads the stored script of that file name again.
    void (*js_reload_script)(const str& name) = nullptr;
};

web_script_services& web_script_services_to_install();
const web_script_services& web_script_hooks();
