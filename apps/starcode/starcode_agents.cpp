// The agent and hotel-room star codes.
#include "apps/starcode/starcode_agents.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_login.h"
#include "apps/notices/extension_status.h"
#include "apps/starcode/starcode_cobj.h"
#include "calls/number_variables.h"
#include "core/format.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"

namespace {

constexpr int room_status_default = 1;
constexpr int room_status_max = 10;

// Which of the three agent codes the text is (or begins with).
struct agent_flags {
    bool login = false;
    bool logout = false;
    bool toggle = false;
    bool any() const { return login || logout || toggle; }
    // Toggling (or one code for both) asks whether the agent is logged in.
    void decide(bool logged_in) {
        if (!toggle && !(login && logout)) return;
        login = !logged_in;
        logout = logged_in;
    }
};

bool begins_with(const str& text, const str& code) {
    return !code.empty() && text.length() >= code.length() && text.left(code.length()) == code;
}

void log_agent(const starcode_cobj& c, const char* text, int32_t group) {
    log_domain_message(log_category::app, 5, c.domain, text, format_arg_str(account_address(c.iu)),
                       format_arg_str(account_address(group)));
}

}  // namespace

str starcode_agent_all_groups(starcode_cobj& c, const str& text) {
    auto is_code = [&](const char* column) {
        str code = c.code_column(column);
        return !code.empty() && text == code;
    };
    agent_flags f{is_code("code_agent_login"), is_code("code_agent_logout"), is_code("code_agent_toggle")};
    if (!f.any()) return str();
    f.decide(is_agent_of_any_acd(c.iu));
    if (f.login) {
        acd_agent_login_all(c.iu);
        if (!is_agent_of_any_acd(c.iu)) return str("unavail");
        send_extension_status(c.iu, true, false);
        log_domain_message(log_category::app, 5, c.domain, "Agent %s logged in", format_arg_str(account_address(c.iu)));
        c.i1 = str();
        return str("agent_login");
    }
    acd_agent_logout_all(c.iu, true);
    if (is_agent_of_any_acd(c.iu)) return str("unavail");
    send_extension_status(c.iu, true, false);
    log_domain_message(log_category::app, 5, c.domain, "Agent %s logged out", format_arg_str(account_address(c.iu)));
    c.i1 = str();
    return str("agent_logout");
}

str starcode_agent_one_group(starcode_cobj& c, const str& text) {
    str login = c.code_column("code_agent_login");
    str logout = c.code_column("code_agent_logout");
    str toggle = c.code_column("code_agent_toggle");
    agent_flags f{begins_with(text, login), begins_with(text, logout), begins_with(text, toggle)};
    if (!f.any()) return str();
    str argument = text.mid((f.login ? login : f.logout ? logout : toggle).length());
    int32_t group = argument.empty() ? 0 : find_account(c.domain, argument);
    if (!account_is_acd(group)) return str();
    f.decide(is_acd_agent(c.iu, group));
    if (f.login) {
        log_agent(c, "Agent %s trying to log in to %s", group);
        if (!acd_agent_login(c.iu, group, true)) {
            log_agent(c, "Agent %s could not log into %s", group);
            return str("unavail");
        }
        send_extension_status(c.iu, true, false);
        c.i1 = argument;
        return str("agent_login");
    }
    log_agent(c, "Agent %s trying to log out of %s", group);
    if (!acd_agent_logout(c.iu, group, true)) {
        log_agent(c, "Agent %s could not log out of %s", group);
        return str("unavail");
    }
    send_extension_status(c.iu, true, false);
    c.i1 = argument;
    return str("agent_logout");
}

str starcode_room_cleaned(starcode_cobj& c, const str& argument) {
    int status = room_status_default;
    if (!argument.empty()) {
        status = argument.to_int();
        if (status < 0 || status > room_status_max) status = room_status_default;
    }
    int32_t domain = account_domain(c.iu);
    action_variables variables;
    variables[str("domain")] = domain_name(domain);
    variables[str("extension")] = account_name(c.iu);
    if (const auto send = action_url_services_to_install().send_action_url) {
        send(domain, get_account_setting(c.iu, str("acturl_roomcleaned")), variables);
        send(domain, memory_table(table_id::domains).get(domain, str("acturl_roomcleaned")), variables);
    }
    if (const auto post = action_url_services_to_install().post_room_status)
        post(domain, account_name(c.iu), str(status, 0));
    c.i1 = str(status, 0);
    return str("roomcleaned");
}

str starcode_outbound_list(starcode_cobj& c, const str& argument) {
    int32_t group = argument.empty() ? 0 : find_account(c.domain, argument);
    if (group == 0) return str();
    c.i1 = str(group, 0);
    return str("ob");
}

str starcode_room_cleanup(starcode_cobj& c, const str& argument) {
    int32_t room = argument.empty() ? 0 : find_account(c.domain, argument);
    if (!account_is_extension(room)) {
        c.i1 = str(c.iu, 0);
        return str("cleanup");
    }
    if (get_account_setting(c.iu, str("euse")) == euse_hotel ||
        !has_permission_on(c.iu, room, str(permission_word::cleanup))) {
        log_domain_message(log_category::app, 5, c.domain, "Cleaning up of extension %s failed, permission denied",
                           format_arg_str(argument));
        return str("not_allowed");
    }
    c.i1 = str(room, 0);
    return str("cleanup");
}
