#include "script/natives/rest_natives.h"

#include "accounts/account_lookup.h"
#include "core/log.h"
#include "core/random.h"
#include "rest/rest_dispatch.h"
#include "script/js_values.h"
#include "system/location_scope.h"
#include "web/http/log_masking.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// The temporary login record: entered for the call, removed on every path.
class rest_login {
public:
    rest_login() : id_(random_alnum(js_rest_login_id_length)) {
        http_session& session = session_map()[id_];
        session.level = session_level_super_admin;
    }
    ~rest_login() { session_map().erase(id_); }
    rest_login(const rest_login&) = delete;
    rest_login& operator=(const rest_login&) = delete;
    const str& id() const { return id_; }

private:
    str id_;
};

}  // namespace

duk_ret_t js_rest_api(duk_context* ctx) {
    if (!duk_is_object(ctx, 0)) return 0;
    str method = js_prop_str_or(ctx, 0, "method", str("GET"));
    str path = js_prop_str(ctx, 0, "path");
    str body = js_prop_str(ctx, 0, "body");
    str content_type = js_prop_str(ctx, 0, "content-type");
    str host = js_prop_str(ctx, 0, "hostname");
    str query = js_prop_str(ctx, 0, "args");
    int32_t domain = find_domain(js_prop_str_or(ctx, 0, "domain", str("localhost")));
    bool global = log_enabled(log_category::script, 8);
    bool own = domain > 0 && log_enabled_domain(log_category::script, 8, domain);
    if (global || own) {
        str line("REST API: %s %s", format_arg_str(method), format_arg_str(path));
        str detail = mask_json(body);
        if (global) log_add_message_global(log_category::script, 8, domain, line, detail);
        if (own) log_add_message_domain(log_category::script, 8, domain, line, detail);
    }
    str answer;
    {
        rest_login login;
        http_request request;
        request.session_id = login.id();
        try {
            rest_dispatch(request, method, path, body, content_type, host, query);
            answer = request.last_reply;
        } catch (...) {
            log_domain_message(log_category::script, 1, domain, str("REST API threw exception").c_str());
        }
    }
    js_push_str(ctx, answer);
    return 1;
}

duk_ret_t js_guest_login_callback(duk_context* ctx) {
    if (!duk_is_number(ctx, 0) || !duk_is_string(ctx, 1)) return 0;
    answer_waiting_request(duk_get_int(ctx, 0), 200, str("Ok"), str("application/json"), js_value_str(ctx, 1));
    return 0;
}
