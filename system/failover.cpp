// The failover monitor: configuration file, polls, verification, take-over.
#include "system/failover.h"

#include "core/clock.h"
#include "core/file.h"
#include "core/json.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/xml.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "system/database_load.h"
#include "system/location_scope.h"
#include "system/process.h"

namespace {

constexpr const char* state_names[] = {"starting", "waiting", "verifying", "failover"};
static_assert(std::size(state_names) == static_cast<size_t>(failover_state::failover) + 1);

str failover_path() { return server_instance_dir + str(failover_file_name); }

void check_answer(const str&, const str&, const str&, int32_t status, const str& body,
                  const http_header_list& headers) {
    failover_check_result(failover_answer_from_host(status, body, headers) ? status : 408);
}

}  // namespace

bool failover_answer_from_host(int32_t status, const str& body, const http_header_list& headers) {
    if (status < 100) return false;
    if (status == 404 || status == 408 || status == 500 || status == 503) return !headers.empty() || !body.empty();
    return true;
}

failover_settings_record& failover_settings() {
    static no_destroy<failover_settings_record> record;
    return record.value;
}

failover_services& failover_services_to_install() {
    static failover_services services;
    return services;
}

void failover_load() {
    failover_settings_record& f = failover_settings();
    f.state = failover_state::starting;
    str text = read_file(failover_path(), true);
    if (text.empty()) return;
    xml_node root(text, 1);
    str interval, failures;
    root.get_child_texts(str("Interval"), interval, str("Failures"), failures, str("Primary"), f.primary,
                         str("Validate"), f.validate, str("ActionUrl"), f.action_url);
    f.interval = interval.to_int();
    f.failures = failures.to_int();
    failover_schedule();
}

void failover_schedule() {
    failover_settings_record& f = failover_settings();
    if (f.interval <= 0) {
        log_message(log_category::general, 5, "Clear failover checking");
        f.poll_timer.clear();
        return;
    }
    log_message(log_category::general, 5, "Check failover every %ds", format_arg_int(f.interval));
    f.poll_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(f.interval)),
                          callback_argument(failover_poll));
}

void failover_save() {
    const failover_settings_record& f = failover_settings();
    str text(
        "<?xml version=\"1.0\"?>\n<Failover>\n  <Interval>%d</Interval>\n  <Failures>%d</Failures>\n"
        "  <Primary>%m</Primary>\n  <Validate>%m</Validate>\n  <ActionUrl>%m</ActionUrl>\n</Failover>\n",
        format_arg_int(f.interval), format_arg_int(f.failures), format_arg_str(f.primary), format_arg_str(f.validate),
        format_arg_str(f.action_url));
    write_file(text, failover_path());
    failover_schedule();
}

str failover_get_json() {
    const failover_settings_record& f = failover_settings();
    return str("{\"interval\":%j,\"failures\":%j,\"primary\":%j,\"validate\":%j,\"actionurl\":%s,\"state\":%j}",
               format_arg_int(f.interval), format_arg_int(f.failures), format_arg_str(f.primary),
               format_arg_str(f.validate), format_arg_str(f.action_url),
               format_arg_str(str(state_names[static_cast<int>(f.state)])));
}

void failover_set_json(const str& text) {
    failover_settings_record& f = failover_settings();
    json_value v(text);
    if (v.has_string(str("interval"))) f.interval = v.get_string(str("interval")).to_int();
    if (v.has_string(str("failures"))) f.failures = v.get_string(str("failures")).to_int();
    if (v.has_string(str("primary"))) f.primary = v.get_string(str("primary"));
    if (v.has_string(str("validate"))) f.validate = v.get_string(str("validate"));
    if (v.has_object(str("actionurl"))) {
        str members;
        for (const auto& [name, value] : v.get_object(str("actionurl")).members()) {
            if (!members.empty()) members += str(",");
            members += str("%j:%j", format_arg_str(name),
                           format_arg_str(value.type() == json_type::string ? value.string_ref() : str()));
        }
        f.action_url = str("{%s}", format_arg_str(members));
    }
    failover_save();
}

bool failover_monitoring() { return failover_settings().interval > 0; }
bool failover_not_taken_over() { return failover_settings().state != failover_state::failover; }
bool failover_standby_guard() { return failover_monitoring() && failover_not_taken_over(); }

void failover_poll() {
    location_scope scope("Poll failover");
    failover_settings_record& f = failover_settings();
    log_message(log_category::general, 9, "Check failover");
    switch (f.state) {
        case failover_state::starting:
        case failover_state::waiting:
            webclient::get_url(0, str(), f.primary, check_answer);
            break;
        case failover_state::verifying:
            webclient::get_url(0, str(), f.validate, check_answer);
            break;
        case failover_state::failover:
            break;
    }
    if (f.interval > 0)
        f.poll_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(f.interval)),
                              callback_argument(failover_poll));
}

void failover_check_result(int32_t status) {
    failover_settings_record& f = failover_settings();
    // Answers to checks issued before the take-over change nothing: only a
    // new load leaves state failover, so the take-over runs once.
    if (f.state == failover_state::failover) return;
    bool failed = status == 408 || status == 500;
    if (failed) {
        if (f.state == failover_state::verifying) {
            log_message(log_category::general, 1, "Reference host check failed, no failover action triggered");
            f.state = failover_state::waiting;
            f.failure_counter = 0;
            return;
        }
        ++f.failure_counter;
        if (f.failure_counter < f.failures) {
            log_message(log_category::general, 1, "Primary host check failed %d/%d", format_arg_int(f.failure_counter),
                        format_arg_int(f.failures));
            return;
        }
        log_message(log_category::general, 1, "Primary host check failed, starting to verify with reference server");
        f.state = failover_state::verifying;
        return;
    }
    if (f.state == failover_state::verifying) {
        log_message(log_category::general, 1, "Reference host check succeeded, starting failover");
        f.state = failover_state::failover;
        failover_take_over();
        return;
    }
    f.failure_counter = 0;
    if (f.state == failover_state::starting) {
        log_message(log_category::general, 3, "Primary server is available, starting to monitor");
        f.state = failover_state::waiting;
    }
}

void failover_take_over() {
    load_database();
    const failover_services& s = failover_services_to_install();
    if (s.reregister_trunk) {
        for (int32_t id : memory_table(table_id::trunks).all_rows()) s.reregister_trunk(str(id, 0));
    }
    if (s.send_action_url) s.send_action_url(0, failover_settings().action_url);
}

void reset_failover_for_test() {
    failover_settings_record& f = failover_settings();
    f.poll_timer.clear();
    f.interval = 0;
    f.failures = 5;
    f.primary = str();
    f.validate = str();
    f.action_url = str("{}");
    f.state = failover_state::starting;
    f.failure_counter = 0;
}
