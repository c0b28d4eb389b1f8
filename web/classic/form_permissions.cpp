// The selector tests and rights of the classic forms (see the header).
#include "web/classic/form_permissions.h"

#include "core/format.h"
#include "core/log.h"
#include "system/registry.h"
#include "web/files/web_file_store.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// A system administrator, or the connection's domain administrator while
// the setting lets domain administrators do it.
bool domain_admin_allowed(const http_request& c, int setting) {
    if (is_system_admin_request(c)) return true;
    return !(ctrl_read_registry(setting) == "false") && is_domain_admin_request(c);
}
}  // namespace

bool has_parameter_value(const std::map<str, str>& params, const char* name) {
    return !form_value(params, name).empty();
}

bool button_pressed(const std::map<str, str>& params, const char* name) {
    if (has_parameter_value(params, name)) return true;
    auto it = params.find(str("%s.x", format_arg_str(str(name))));
    return it != params.end() && !it->second.empty();
}

bool may_change_system_file(const http_session& session, const str& name) {
    if (session.level == session_level_super_admin || !is_engine_file(name)) return true;
    log_message(log_category::webserver, 4, "Web Server: Only the super administrator changes %s",
                format_arg_str(name));
    return false;
}

bool is_system_admin_request(const http_request& c) {
    return c.has_session() && is_system_admin_level(c.get_session().level);
}

bool is_domain_admin_request(const http_request& c) {
    return c.has_session() && c.get_session().is_admin_of(c.domain_id);
}

bool may_change_trunks(const http_request& c) { return domain_admin_allowed(c, setting_trunk_dom_admin); }
bool may_change_dial_plans(const http_request& c) { return domain_admin_allowed(c, setting_dp_dom_admin); }
bool may_run_account_actions(const http_request& c) { return domain_admin_allowed(c, setting_ac_dom_admin); }
