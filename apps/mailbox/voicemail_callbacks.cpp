// Voicemail call-backs (see the header).
#include "apps/mailbox/voicemail_callbacks.h"

#include <algorithm>
#include <array>
#include <set>

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/system_calls/caller_cobj.h"
#include "calls/call_objects.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "trunks/trunk_call_headers.h"

namespace {

// Attempts above this are capped, so that a chain ends after at most one
// more than it.
constexpr int32_t max_attempts = 100;
constexpr int32_t busy_retry_seconds = 60;

// The supervisor settings of levels 1 to 5.
const std::array<const char*, 5> super_numbers = {"super_number", "super_number2", "super_number3", "super_number4",
                                                   "super_number5"};
const std::array<const char*, 5> super_retries = {"super_retries", "super_retries2", "super_retries3",
                                                   "super_retries4", "super_retries5"};
const std::array<const char*, 5> super_pauses = {"super_pause", "super_pause2", "super_pause3", "super_pause4",
                                                  "super_pause5"};

// A count setting: 0 or no number gives the fallback.
int32_t setting_or(int32_t account, const char* name, int32_t fallback) {
    str value = get_account_setting(account, str(name));
    int32_t n = value.is_integer() ? value.to_int() : 0;
    return n == 0 ? fallback : n;
}

bool has_new_message(int32_t account) {
    return memory_table(table_id::messages).find2(str("user"), str(account, 0), str("new"), str("true")) != 0;
}

int32_t hangup_seconds() {
    str value;
    ctrl_read_registry(setting_cellphone_timeout, value);
    return value.to_int();
}

void place_callback_call(int32_t account, const str& number, int32_t hangup) {
    str to("<%s>", format_arg_str(destination_sip_uri(number, account_domain(account))));
    int32_t call = caller_cobj::create(account, account_name_addr(account), to, new_call_id());
    caller_cobj handle(call, 0);
    handle.start_mwi(number, hangup);
}

// One attempt used: the next check after the delay (at least a second).
void arm_next(voicemail_callback_state& state, int32_t delay, void (*check)(int32_t), int32_t account) {
    state.attempts_left = std::min(state.attempts_left - 1, max_attempts);
    state.timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(std::max(delay, 1))),
                         callback_argument(check, account));
}

void log_line(int level, int32_t account, const char* text) {
    log_domain_message(log_category::app, level, account_domain(account), text);
}

}  // namespace

std::map<int32_t, voicemail_callback_state>& cell_callback_states() {
    static std::map<int32_t, voicemail_callback_state> states;
    return states;
}

std::map<int32_t, voicemail_callback_state>& supervisor_callback_states() {
    static std::map<int32_t, voicemail_callback_state> states;
    return states;
}

void start_voicemail_callbacks(int32_t account) {
    str cell = get_account_setting(account, str("cell_mwi"));
    if (cell == "true") {
        check_cell_phone_callback(account);
    } else if (cell.is_integer() && !cell_callback_states().contains(account)) {
        voicemail_callback_state& state = cell_callback_states()[account];
        state.attempts_left = setting_or(account, "cell_retries", 1);
        state.pause = setting_or(account, "cell_pause", 3600);
        state.timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(cell.to_int())),
                             callback_argument(check_cell_phone_callback, account));
    }
    str super = get_account_setting(account, str("super_mwi"));
    if (super.is_integer() && !supervisor_callback_states().contains(account)) {
        voicemail_callback_state& state = supervisor_callback_states()[account];
        state.timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(super.to_int())),
                             callback_argument(check_supervisor_callback, account));
    }
}

void check_cell_phone_callback(int32_t account) {
    location_scope scope("Check cellphone callback");
    log_line(9, account, "Check cell phone callback");
    auto& states = cell_callback_states();
    const db_table& cells = memory_table(table_id::cells);
    if (cells.find(str("user"), str(account, 0)) == 0 || !has_new_message(account)) {
        states.erase(account);
        return;
    }
    auto found = states.find(account);
    if (found == states.end()) {
        found = states.emplace(account, voicemail_callback_state()).first;
        found->second.attempts_left = setting_or(account, "cell_retries", 1);
        found->second.pause = setting_or(account, "cell_pause", 600);
    }
    voicemail_callback_state& state = found->second;
    if (state.attempts_left < 1) {
        states.erase(found);
        return;
    }
    int32_t domain = account_domain(account);
    int32_t delay = state.pause;
    if (memory_table(table_id::legs).find(str("ext"), str(account, 0)) != 0) {
        delay = busy_retry_seconds;
        log_domain_message(log_category::app, 5, domain,
                           "User %s is busy at the moment, re-try delivering message to cell phone after %d seconds",
                           format_arg_str(account_name(account)), format_arg_int(busy_retry_seconds));
        state.attempts_left = setting_or(account, "cell_retries", 1);
    } else {
        log_line(9, account, "Call cell phone to deliver voicemail");
        int32_t hangup = hangup_seconds();
        for (int32_t row : cells.select(str("user"), str(account, 0))) {
            if (cells.get(row, str("out")) == "false") continue;
            str number = cells.get(row, str("number"));
            log_domain_message(log_category::app, 9, domain, "Calling cell phone %s for voicemail. Hangup after %d seconds.",
                               format_arg_str(number), format_arg_int(hangup));
            place_callback_call(account, number, hangup);
        }
    }
    // The call may have ended chains; the entry is looked up again.
    found = states.find(account);
    if (found != states.end()) arm_next(found->second, delay, check_cell_phone_callback, account);
}

void check_supervisor_callback(int32_t account) {
    location_scope scope("Check supervisor callback");
    int32_t domain = account_domain(account);
    str name = account_name(account);
    log_domain_message(log_category::app, 9, domain, "Check supervisor callback for user %s", format_arg_str(name));
    std::array<std::set<str>, 5> levels;
    bool any = false;
    for (size_t i = 0; i < levels.size(); ++i) {
        levels[i] = split_words_to_set(get_account_setting(account, str(super_numbers[i])), ' ');
        any = any || !levels[i].empty();
    }
    auto& states = supervisor_callback_states();
    if (!any || !has_new_message(account)) {
        states.erase(account);
        return;
    }
    voicemail_callback_state& state = states[account];
    // A negative retry count advances like a used-up level instead of
    // calling the same level for ever.
    if (state.attempts_left < 1) {
        do {
            ++state.level;
            if (state.level >= static_cast<int32_t>(levels.size())) {
                log_domain_message(log_category::app, 4, domain,
                                   "Message for %s could not be delivered to any of the supervisors",
                                   format_arg_str(name));
                states.erase(account);
                return;
            }
            state.attempts_left = setting_or(account, super_retries[state.level], 1);
            state.pause = setting_or(account, super_pauses[state.level], 600);
        } while (levels[state.level].empty());
    }
    int32_t hangup = hangup_seconds();
    for (const str& number : levels[state.level]) {
        log_domain_message(log_category::app, 9, domain,
                           "Supervisor callback: Calling cell phone %s for voicemail. Hangup after %d seconds.",
                           format_arg_str(number), format_arg_int(hangup));
        place_callback_call(account, number, hangup);
    }
    auto found = states.find(account);
    if (found != states.end()) arm_next(found->second, found->second.pause, check_supervisor_callback, account);
}
