#include "rest/rooms.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/extension_reset.h"
#include "accounts/phone_resync.h"
#include "accounts/value_checks.h"
#include "apps/extension/do_not_disturb.h"
#include "billing/money_amount.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/descriptors_tool/described_fields.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http/request_author.h"
#include "web/http_request.h"

namespace {

void add_error(str& errors, const char* reason) {
    if (!errors.empty()) errors += ',';
    errors += str("{\"reason\":%j}", format_arg_str(str(reason)));
}

// The domain's dial plan of that name, 0 for none.
int32_t dial_plan_named(int32_t domain, const str& name) {
    db_table& plans = memory_table(table_id::dial_plan);
    for (int32_t plan : plans.select(str("domain"), str(domain, 0)))
        if (plans.get(plan, str("name")) == name) return plan;
    return 0;
}

void apply_parameter(int32_t account, const extlog_author& author, const str& name, const str& value, str& errors) {
    db_table& users = memory_table(table_id::users);
    if (name == "name") {
        add_extlog_entry(account, author, str("Setting name from ActionURL"));
        // "Last, First" as a person types it: no blank around either name.
        set_account_settings(account, str("display_name"), value.field(0, ',').trim_set(whitespace_str));
        set_account_settings(account, str("first_name"), value.field(1, ',').trim_set(whitespace_str));
    } else if (name == "email") {
        add_extlog_entry(account, author, str("Setting email from ActionURL"));
        set_account_settings(account, str("email_address"), value);
    } else if (name == "dialplan") {
        int32_t domain = account_domain(account);
        if (int32_t plan = dial_plan_named(domain, value); plan > 0) {
            add_extlog_entry(account, author, str("Setting dialplan from ActionURL"));
            users.set(account, str("dial_plan"), str(plan, 0), db_write::notify);
        } else {
            log_message(log_category::soap, 4, "Command checkin: Dial plan %s not found in domain %s",
                        format_arg_str(value), format_arg_str(domain_name(domain)));
            add_error(errors, "Requested dial plan not found.");
        }
    } else if (name == "credit") {
        add_extlog_entry(account, author, str("Add credit from ActionURL"));
        money_amount sum = money_amount::of(users.get(account, str("credit"))) + money_amount::of(value);
        users.set(account, str("credit"), sum.to_str(), db_write::notify);
    } else if (name.left(10) == "check-sync") {
        log_message(log_category::general, 1, "Anybody still set check-sync here?");
    }
}

// The word refusing the value of a room command's parameter by its
// descriptor; "" when it has none or the value fits.
const char* room_value_problem(const str& name, const str& value) {
    const field_descriptor* field = described_room_action(name);
    return field ? described_value_problem(*field, value) : "";
}

// Runs the command on the room's extension; an unknown command or a
// missing or incomplete wake-up time changes nothing and leaves its reason in `errors`.
void run_room_command(http_request& c, int32_t account, const str& command, const json_value& request, const str& body,
                      str& errors) {
    extlog_author author = request_author(c);
    if (command == "checkin") {
        apply_checkin_parameters(account, author, body, errors);
        resync_account_phones(account);
    } else if (command == "checkout") {
        reset_extension(account, author, true);
        apply_checkin_parameters(account, author, body, errors);
        resync_account_phones(account);
    } else if (command == "setdnd" || command == "cleardnd") {
        bool on = command == "setdnd";
        add_extlog_entry(account, author, str(on ? "Set DND to true" : "Set DND to false"));
        set_extension_dnd_default(account, str(on ? "true" : "false"));
    } else if (command == "setwakeup") {
        if (!request.has_string(str("wakeuptime"))) {
            add_error(errors, "Could not find wakeuptime.");
            return;
        }
        str time = request.get_string(str("wakeuptime")).trim_set(whitespace_str);
        // An empty or incomplete time would clear the call while the desk
        // is told it is set: it changes nothing and says so.
        if (time.empty() || *room_value_problem(str("wakeuptime"), time)) {
            add_error(errors, "Could not find wakeuptime.");
            return;
        }
        add_extlog_entry(account, author, str("Set wakeup time to %s", format_arg_str(time)));
        set_account_settings(account, str("wakeup"), time);
    } else if (command == "clearwakeup") {
        add_extlog_entry(account, author, str("Clear wakeup time"));
        set_account_settings(account, str("wakeup"), str());
    } else {
        add_error(errors, "Command not found.");
    }
}

// The first check-in parameter whose value has the wrong form for its
// descriptor, named by the parameter: nothing of the command is done.
value_refusal refused_room_parameter(const str& body) {
    json_value request(body);
    if (!request.has_array(str("parameters"))) return {};
    for (const json_value& element : request.get_array(str("parameters")).items()) {
        str name = element.get_string(str("name")), value = element.get_string(str("value"));
        if (const char* word = room_value_problem(name, value); *word) return {word, name};
    }
    return {};
}

}  // namespace

void apply_checkin_parameters(int32_t account, const extlog_author& author, const str& body, str& errors) {
    json_value request(body);
    if (!request.has_array(str("parameters"))) return;
    for (const json_value& element : request.get_array(str("parameters")).items()) {
        str name = element.get_string(str("name")), value = element.get_string(str("value"));
        if (!name.empty() && !value.empty()) apply_parameter(account, author, name, value, errors);
    }
}

void rest_domain_room(http_request& c, int32_t domain, const str& method, const str& body, const str& room,
                      const str& command, const str&) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, str("{}"));
    if (!(method == "POST" || method == "PUT"))
        return rest_answer_unsupported(c, "REST: Unsupported call for domain admins");
    str errors;
    int32_t account = find_account(domain, room);
    if (account == 0) {
        add_error(errors, "User not found.");
    } else if (!account_is_extension(account)) {
        add_error(errors, "User is not extension.");
    } else if (const value_refusal refused = refused_room_parameter(body); refused.refused()) {
        return rest_answer_refused(c, refused);
    } else {
        run_room_command(c, account, command, json_value(body), body, errors);
    }
    if (errors.empty()) return rest_answer_json(c, str("{\"status\":\"ok\"}"));
    rest_answer_json(c, str("{\"status\":\"failed\",\"errors\":[%s]}", format_arg_str(errors)));
}
