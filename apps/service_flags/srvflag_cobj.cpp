// The service-flag dial-in menu (see the header).
#include "apps/service_flags/srvflag_cobj.h"

#include "accounts/account_names.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "apps/service_flags/service_flag_switching.h"
#include "apps/spoken_numbers.h"
#include "apps/typed_time.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "channel/call_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "crypto/hmac.h"
#include "db/schema.h"

namespace {

// Runs the dial-in menu of a service flag as a state machine driven by call events. Each event
// handler builds a `srvflag_cobj`, which loads state, prompt, digits and wrong-PIN count from the
// call's "cobjs" row, handles the one event and writes changes back in its destructor, so nothing
// stays in the object between events. `start` switches the flag at once, asks for the PIN or
// refuses; keys then arrive in `on_dtmf` and prompt ends in `on_eof`. For a flag in clock mode the
// caller gets a menu whose choices write a one-day override into "today".
constexpr const char* sf_working_columns[4] = {"is", "if", "i1", "i2"};
constexpr int64_t sf_key_timeout_ms = 60000;
// The third wrong PIN of a call ends it: a PIN cannot be guessed by trying
// on and on within one call.
constexpr int32_t sf_wrong_pin_limit = 3;
// A fifth digit already makes a time entry that never completes; further
// keys are not kept, so the buffer stays small however many arrive.
constexpr int sf_time_digit_limit = 5;

db_table& sf_cobjs() { return memory_table(table_id::cobjs); }

str sf_now_text(int32_t flag) { return account_local_time(flag, static_cast<uint32_t>(now_ms() / 1000)); }

// The first range of a schedule starting at `time`.
str sf_set_start_of_day(const str& schedule, const str& time) {
    // With "09:00", "8:00-12:00 13:00-17:00" becomes "09:00-12:00 13:00-17:00"; later ranges stay
    // as they are. A first range without an end becomes "09:00-", which the schedule reader
    // extends to 24:00.
    if (schedule.empty()) return time + str("-24:00");
    std::vector<str> ranges = split(schedule, ' ');
    std::vector<str> ends = split(ranges.front(), '-');
    ranges.front() = ends.size() == 2 ? time + str("-") + ends[1] : time + str("-");
    return join(ranges, ' ');
}

// The last range of a schedule ending at `time`.
str sf_set_end_of_day(const str& schedule, const str& time) {
    // With "15:00", "8:00-12:00 13:00-17:00" becomes "8:00-12:00 13:00-15:00"; only the last range
    // is touched.
    if (schedule.empty()) return str("00:00-") + time;
    std::vector<str> ranges = split(schedule, ' ');
    std::vector<str> ends = split(ranges.back(), '-');
    ranges.back() = ends.size() == 2 ? ends[0] + str("-") + time : str("00:00-") + time;
    return join(ranges, ' ');
}

}  // namespace

// A leg of 0 means the event did not name one, and the leg in the call's row is used. `loaded_`
// keeps the texts as read, so the destructor can tell what changed.
srvflag_cobj::srvflag_cobj(int32_t call, int32_t leg) : call_(call), leg_(leg) {
    db_table& cobjs = sf_cobjs();
    if (leg_ == 0) leg_ = cobjs.get(call_, str("leg")).to_int();
    port_ = memory_table(table_id::legs).get(leg_, str("id"));
    flag_ = cobjs.get(call_, str("iu")).to_int();
    row_ = memory_table(table_id::users).get(flag_, str("id")).to_int();
    for (int i = 0; i < 4; ++i) loaded_[i] = cobjs.get(call_, str(sf_working_columns[i]));
    state_ = loaded_[0];
    prompts_ = loaded_[1];
    digits_ = loaded_[2];
    wrong_pins_ = loaded_[3].to_int();
}

srvflag_cobj::~srvflag_cobj() {
    db_table& cobjs = sf_cobjs();
    // The call may have ended while the event was handled; `hang_up` marks that with 0. Nothing
    // may be written back then.
    if (call_ == 0 || !cobjs.exists(call_)) return;
    // The order must agree with `sf_working_columns` and with the constructor. A count of 0 is
    // written as an empty text, so a call without wrong PINs leaves an unset column unchanged.
    const str now[4] = {state_, prompts_, digits_, wrong_pins_ == 0 ? str() : str(wrong_pins_, 0)};
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        if (now[i] == loaded_[i]) continue;
        cobjs.set(call_, str(sf_working_columns[i]), now[i], db_write::none);
        changed = true;
    }
    if (changed) cobjs.write_row(call_, true);
}

str srvflag_cobj::flag_column(const str& column) const { return memory_table(table_id::srvflags).get(row_, column); }

void srvflag_cobj::set_flag_column(const char* column, const str& value) {
    memory_table(table_id::srvflags).set(row_, str(column), value, db_write::notify);
}

// Works from `state_`, and for "sod2" and "eod2" also from the time in `digits_`, so both must be
// set before the call.
str srvflag_cobj::prompt_for_state() const {
    if (state_ == "invalid") return str("$a/ex_permission.wav");
    if (state_ == "pin") return str("$a/ex_enter_access_code.wav space50 $a/ex_enter_access_code.wav space50");
    if (state_ == "wrong") return str("$a/ex_wrong_pin_try_again.wav space20");
    if (state_ == "menu") {
        str menu(
            "$a/ex_set_end_of_day.wav $a/bi_press_1.wav space5 $a/ex_set_start_of_day.wav $a/bi_press_2.wav space5 ");
        // The caller is offered only the choice that changes something: key 3 while the day counts
        // as a holiday, key 4 otherwise.
        bool holiday = is_holiday(flag_, sf_now_text(flag_), flag_column(str("holiday")), flag_column(str("today")));
        return menu + str(holiday ? "$a/ex_holiday_turn_off.wav $a/bi_press_3.wav space20"
                                  : "$a/ex_holiday_turn_on.wav $a/bi_press_4.wav space20");
    }
    if (state_ == "holiday_on") return str("$a/ex_holiday_is_on.wav space50");
    if (state_ == "holiday_off") return str("$a/ex_holiday_is_off.wav space50");
    if (state_ == "sod1" || state_ == "eod1") return str("$a/ex_enter_time.wav space50");
    if (state_ == "sod2" || state_ == "eod2") {
        str spoken = say_time(digits_, sf_cobjs().get(call_, str("lang")));
        return str(state_ == "sod2" ? "$a/ex_sod_set_to.wav " : "$a/ex_eod_set_to.wav ") + spoken + str(" space50");
    }
    // States not named above end up here, and whatever is not "on" sounds as off.
    bool on = state_ == "on";
    str sound = flag_column(str("sound"));
    if (sound == "night") return str(on ? "$a/bi_night_on.wav" : "$a/bi_night_off.wav");
    if (sound == "service") return str(on ? "$a/bi_active.wav" : "$a/bi_inactive.wav");
    return str(on ? "$m/bi_gong1.wav" : "$m/bi_gong2.wav");
}

void srvflag_cobj::play_prompt() {
    if (prompts_.empty()) return;
    dialog_state d;
    d.leg = leg_;
    d.port = port_;
    d.audio = prompts_;
    d.report_end = true;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

// The same message without audio. No end report is asked for, because `on_eof` would take it for a
// prompt heard to its end and could hang up.
void srvflag_cobj::stop_prompt() {
    dialog_state d;
    d.leg = leg_;
    d.port = port_;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

void srvflag_cobj::enter_state(const char* next) {
    state_ = str(next);
    prompts_ = prompt_for_state();
    play_prompt();
}

bool srvflag_cobj::caller_may_switch() const {
    int32_t extension = memory_table(table_id::legs).get(leg_, str("ext")).to_int();
    return srvflag_may_switch(flag_, extension);
}

// Sets `state_` but plays nothing; the caller must fetch and play the prompt afterwards. In clock
// mode the stored state is left to the schedule and the menu follows instead.
void srvflag_cobj::switch_flag() {
    if (flag_column(str("mode")) == "clock") {
        state_ = str("menu");
        return;
    }
    bool on = !(flag_column(str("state")) == "true");
    set_flag_column("state", str(on ? "true" : "false"));
    state_ = str(on ? "on" : "off");
    srvflag_page_audio(flag_, str(on ? "audio1" : "audio2"));
    srvflag_set_class_dnd(flag_, on);
}

void srvflag_cobj::arm_timeout() {
    schedule_call_object_callback(call_, sf_key_timeout_ms, str("srvflag"), str("true"), false);
}

void srvflag_cobj::hang_up() {
    int32_t call = call_;
    call_ = 0;  // the row goes with the call: nothing to write back
    hangup_call(call, 486, str("Busy Here"), false);
}

void srvflag_cobj::start() {
    update_call_state_times(call_, str());
    disconnect_other_legs(call_, leg_, 486, str("Busy Here"));
    set_call_state(call_, str("connected"));
    digits_ = str();
    // The cancellation has to come before the timeout is armed, or it would remove the new one as
    // well.
    cancel_call_object_callbacks(call_, false);
    arm_timeout();
    if (caller_may_switch())
        switch_flag();
    else
        state_ = str(flag_column(str("pin")).empty() ? "invalid" : "pin");
    update_call_state_times(call_, str("dw"));
    prompts_ = prompt_for_state();
    play_prompt();
}

// No key confirms the entry. With the PIN "1234" the first three keys only collect; the fourth
// either completes a match or counts as a wrong try and empties the digits.
void srvflag_cobj::on_pin_key(const str& key) {
    if (digits_.empty()) stop_prompt();
    digits_ += key;
    str pin = flag_column(str("pin"));
    if (secret_equals(digits_, pin)) {
        digits_ = str();
        switch_flag();
        prompts_ = prompt_for_state();
        play_prompt();
        return;
    }
    if (digits_.length() < pin.length()) return;
    digits_ = str();
    if (++wrong_pins_ >= sf_wrong_pin_limit) {
        // Logged before `hang_up`, which sets `call_` to 0. The count comes from the call's row,
        // so it adds up over separate key events, and a wrong try is never taken off it.
        log_domain_message(log_category::app, 3, account_domain(flag_),
                           "Service flag %s: Call %d ended after %d wrong PINs", format_arg_str(account_name(flag_)),
                           format_arg_int(call_), format_arg_int(wrong_pins_));
        hang_up();
        return;
    }
    enter_state("wrong");
}

void srvflag_cobj::on_menu_key(const str& key) {
    if (key == "1") {
        digits_ = str();
        enter_state("eod1");
    } else if (key == "2") {
        digits_ = str();
        enter_state("sod1");
    } else if (key == "3" || key == "4") {
        bool on = key == "4";
        log_domain_message(log_category::app, 3, account_domain(flag_),
                           on ? "Holiday has been turned on" : "Holiday has been turned off");
        // Writes for example "2025 12 24 true". `is_holiday` follows the mark on that date only,
        // so the holiday list applies again the next day.
        set_flag_column("today", str(on ? "%s true" : "%s false", format_arg_str(today_key(flag_))));
        enter_state(on ? "holiday_on" : "holiday_off");
    }
}

void srvflag_cobj::on_time_key(const str& key) {
    if (digits_.empty()) stop_prompt();
    if (key == "*")
        digits_ = str();
    else if (key.length() == 1 && key.at(0) >= '0' && key.at(0) <= '9' && digits_.length() < sf_time_digit_limit)
        digits_ += key;
    if (!wakeup_time_complete(digits_, key == "#")) return;
    // From here `digits_` holds a time text and no longer the keys; it goes into the override and
    // is spoken in the confirmation.
    digits_ = format_typed_time(digits_);
    std::list<str> now = split_words(sf_now_text(flag_), ' ');
    // Without a weekday the column and schedule are empty, and the new time becomes a range of its
    // own.
    int32_t weekday = now.size() >= 5 ? now.back().to_int() : 0;
    str column = weekday_column(weekday);
    str schedule = column.empty() ? str() : flag_column(column);
    bool start_of_day = state_ == "sod1";
    log_domain_message(log_category::app, 3, account_domain(flag_),
                       start_of_day ? "Start of day has been set to %s" : "End of day has been set to %s",
                       format_arg_str(digits_));
    // On a Wednesday (4, "wed") with "8:00-12:00 13:00-17:00", an end of "15:00" stores "2025 12
    // 24 8:00-12:00 13:00-15:00" in "today". `schedule_matches` skips the three date fields and
    // uses the rest as ranges, while the weekly schedule stays unchanged.
    str day = start_of_day ? sf_set_start_of_day(schedule, digits_) : sf_set_end_of_day(schedule, digits_);
    set_flag_column("today", str("%s %s", format_arg_str(today_key(flag_)), format_arg_str(day)));
    enter_state(start_of_day ? "sod2" : "eod2");
}

// Each key restarts the timeout, even in states that ignore the key itself.
void srvflag_cobj::on_dtmf(const str& key) {
    cancel_call_object_callback(call_, str("srvflag"));
    arm_timeout();
    if (state_ == "pin") {
        on_pin_key(key);
    } else if (state_ == "wrong") {
        // Stopped here because `on_pin_key` does so only while `digits_` is empty, and this key
        // already fills it.
        stop_prompt();
        digits_ = key;
        state_ = str("pin");
    } else if (state_ == "menu") {
        on_menu_key(key);
    } else if (state_ == "holiday_on" || state_ == "holiday_off") {
        enter_state("menu");
    } else if (state_ == "sod1" || state_ == "eod1") {
        on_time_key(key);
    }
}

// Replaying a prompt does not restart the timeout, so a silent caller hears the menu again and
// again only until 60 seconds after the last key. The PIN prompt is not replayed: if it plays to
// its end, the call ends.
void srvflag_cobj::on_eof() {
    if (state_ == "wrong") {
        enter_state("pin");
    } else if (state_ == "menu" || state_ == "sod1" || state_ == "eod1") {
        prompts_ = prompt_for_state();
        play_prompt();
    } else {
        hang_up();
    }
}

void srvflag_cobj::on_timeout() { hang_up(); }

namespace {

void srvflag_start(int32_t call, const call_start&) {
    srvflag_cobj f(call, 0);
    f.start();
}

// Key events name their leg; the other handlers pass 0 and leave the lookup to the constructor.
void srvflag_dtmf(int32_t call, int32_t leg, const str& key) {
    srvflag_cobj f(call, leg);
    f.on_dtmf(key);
}

void srvflag_eof(int32_t call) {
    srvflag_cobj f(call, 0);
    f.on_eof();
}

void srvflag_timeout(int32_t call, int32_t, const str&, const str&) {
    srvflag_cobj f(call, 0);
    f.on_timeout();
}

}  // namespace

void install_srvflag_events() {
    call_application_handlers& h = call_application_to_install(call_application::srvflag);
    h.start = srvflag_start;
    h.on_dtmf = srvflag_dtmf;
    h.on_eof = srvflag_eof;
    h.on_timeout = srvflag_timeout;
}
