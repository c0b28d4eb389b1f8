// The push request to the relay (see the header).
#include "apps/notices/app_push.h"

#include "apps/notices/notice_services.h"
#include "core/format.h"
#include "core/log.h"
#include "net/webclient.h"
#include "system/registry.h"
#include "system/target_settings.h"

namespace {
void ignore_push_answer(const str&, const str&, const str&, int32_t, const str&, const http_header_list&) {}
}  // namespace

// The URL is checked before the push code is asked for, so an unusable setting costs one log line
// and no call into the installed services.
void send_app_push(const str& notification, const char* what) {
    str url, scheme, host, path;
    ctrl_read_registry(setting_push_url, url);
    if (url.empty()) return;
    split_url(url, scheme, host, path);
    if (host.empty()) {
        log_message(log_category::app, 5, "%s push not sent: push_url %s is no URL", format_arg_cstr(what),
                    format_arg_str(url));
        return;
    }
    const notice_services& hooks = notice_hooks();
    // The placeholders stand without quotes of their own because %j supplies the JSON quoting.
    // Without an installed push_code the request still goes out, with an empty code.
    str body("{\"code\":%j,\"message\":%j}", format_arg_str(hooks.push_code ? hooks.push_code() : str()),
             format_arg_str(notification));
    // The request is made under domain 0, since the push belongs to the whole installation.
    webclient::send(0, str(), scheme, host, path, str("POST"), body,
                    http_header_list(str("Content-Type"), str("application/json")), ignore_push_answer, 10,
                    is_guarded_host(host));
}
