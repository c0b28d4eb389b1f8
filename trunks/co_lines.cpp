// CO lines: choice, seizures and the busy notice.
#include "trunks/co_lines.h"

#include "accounts/account_names.h"
#include "calls/call_state_services.h"
#include "calls/co_line_legs.h"
#include "calls/incoming_call_services.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/line_break.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "system/system_notice.h"

namespace {

db_table& colines() { return memory_table(table_id::colines); }
str column(int32_t line, const char* name) { return colines().get(line, str(name)); }

bool idle(int32_t line) {
    str leg = column(line, "leg");
    return leg.empty() || leg == "0";
}

// The seizure time; 0 for a text that is not 16 hexadecimal digits.
uint64_t seizure_time(const str& text) {
    if (text.length() != 16) return 0;
    uint64_t t = 0;
    for (char c : text.view()) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return 0;
        t = t * 16 + static_cast<uint64_t>(digit);
    }
    return t;
}

// The URI of the incoming request that the line's "ih" names.
str parameter_source(const co_line_request& request, const str& where) {
    if (where == "to") return name_addr(request.to).uri().to_string();
    if (where == "contact") return name_addr(request.contact).uri().to_string();
    return request.destination_uri;
}

bool parameter_matches(const co_line_request& request, int32_t line) {
    str name = column(line, "in");
    if (name.empty()) return false;
    str uri_text = parameter_source(request, column(line, "ih"));
    if (uri_text.empty()) return false;
    sip_uri uri(uri_text);
    return uri.has_parameter(name) && uri.get_parameter(name) == column(line, "iv");
}

void send_busy_notice(int32_t trunk, const id_set& lines) {
    db_table& trunks = memory_table(table_id::trunks);
    if (trunks.get(trunk, str("send_email")) != "true") return;
    str list;
    for (int line : lines) {
        int32_t account = co_line_account(line);
        if (account == 0) continue;
        if (!list.empty()) list += str(" ");
        list += account_name(account);
        str type = column(line, "type");
        if (!type.empty()) list += str(":") + type;
    }
    str subject("CO-line allocation failed on trunk %s", format_arg_str(trunks.get(trunk, str("name"))));
    str body("All lines %s are busy. This is a notification email. Do not reply.", format_arg_str(list));
    send_system_notice(trunks.get(trunk, str("domain")).to_int(), setting_email_coline_allocation, subject,
                       break_lines(body, 72), str());
}

}  // namespace

void release_co_line(int32_t line) {
    if (!colines().exists(line)) return;
    colines().set(line, str("user"), str(), db_write::none);
    colines().set(line, str("ts"), str(), db_write::none);
    colines().write_row(line, true);
    int32_t account = co_line_account(line);
    if (account != 0 && call_state_hooks().schedule_dialog_state) call_state_hooks().schedule_dialog_state(account);
}

bool expire_co_line_seizure(int32_t line) {
    str limit_text;
    ctrl_read_registry(setting_seize_timeout, limit_text);
    int64_t age = ns_to_s_rounded(static_cast<int64_t>(clock_ns() - seizure_time(column(line, "ts"))));
    if (limit_text.to_int() >= age) return false;
    release_co_line(line);
    return true;
}

bool allocate_co_line(const co_line_request& request, int32_t& line) {
    line = 0;
    id_set lines = colines().select(str("trunk"), str(request.trunk, 0));
    if (lines.empty()) return true;
    if (request.user != 0) {
        int32_t seized = colines().find(str("user"), str(request.user, 0));
        if (seized > 0 && !expire_co_line_seizure(seized)) {
            line = seized;
            return true;
        }
    }
    int32_t first = 0;
    for (int candidate : lines) {
        if (!idle(candidate)) continue;
        if (!column(candidate, "user").empty() && !expire_co_line_seizure(candidate)) continue;
        if (column(candidate, "type") == request.excluded_type) continue;
        if (parameter_matches(request, candidate)) {
            line = candidate;
            return true;
        }
        if (first == 0) first = candidate;
    }
    if (first != 0) {
        line = first;
        return true;
    }
    send_busy_notice(request.trunk, lines);
    return false;
}

void process_co_lines() {
    location_scope scope("Process CO lines");
    for (int line : colines().select_not(str("user"), str())) expire_co_line_seizure(line);
}
