// The cell phones of extensions and the calls from them.
#include "apps/extension/cell_phones.h"

#include <algorithm>
#include <array>
#include <climits>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "calls/call_account_services.h"
#include "calls/call_response.h"
#include "calls/call_responses.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_user.h"
#include "calls/incoming_call_services.h"
#include "channel/call_posters.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/resource_usage.h"
#include "trunks/dial_plan.h"
#include "trunks/external_call.h"
#include "trunks/trunk_failover.h"

namespace {

// Decides whether an extension's cell phones ring, maps a caller number back to the extension that
// owns it, and starts or retries the trunk calls to cell phones and group members. The two ring
// tests only read rows: one matches the caller against number patterns, the other evaluates the
// "cell_night" rule parsed by `read_cell_night`. The attendant methods share the object's `call`,
// `leg`, `dest` and `state`; outgoing cell legs are started and counted for `dest`, so it has to
// hold the extension before any number is rung. The group functions get the call and legs as
// arguments instead.
db_table& cp_cells() { return memory_table(table_id::cells); }

// An account id and its row in "extensions" are different numbers: the "id" column of the "users"
// row links them. Reading "extensions" with the account id would hit another extension's row.
int32_t cp_extension_row(int32_t account) { return memory_table(table_id::users).get(account, str("id")).to_int(); }

// Sunday comes first, and `cp_within_hours` copies the columns by index, so this order is the
// weekday order that `time_rule_matches` receives.
constexpr const char* cp_weekdays[] = {"hours_sun", "hours_mon", "hours_tue", "hours_wed",
                                       "hours_thu", "hours_fri", "hours_sat"};

// A "specify" value: the holiday list and the weekday ranges of the row that
// holds it, in the extension's time zone; a holiday counts as working hours.
bool cp_within_hours(const db_table& table, int32_t row, int32_t account) {
    std::array<str, 7> days;
    for (size_t i = 0; i < days.size(); ++i) days[i] = table.get(row, str(cp_weekdays[i]));
    str now = format_local_time(static_cast<uint32_t>(now_ms() / 1000), extension_timezone(account));
    // `table` and `row` may be the domain's, while `account` stays the extension, so domain-wide
    // hours are still judged in the extension's own time zone.
    return time_rule_matches(account, now, table.get(row, str("hours_holiday")), days, str(), false);
}

// "<text>: Calling extension NAME during working hours" and its negation.
void cp_log_hours(int32_t account, const char* text, bool rings) {
    // `text` must hold exactly three %s, filled in this order: the verb, the extension name and
    // the hours phrase.
    log_domain_message(log_category::app, 7, account_domain(account), text,
                       format_arg_str(str(rings ? "Calling" : "Not calling")), format_arg_str(account_name(account)),
                       format_arg_str(str(rings ? "during working hours" : "outside working hours")));
}

// The owner among the rows of "cells" whose number is `number`.
int32_t cp_owner_of(int32_t domain, const str& number) {
    // The same number can stand in several rows, also for users of other domains. Rows without an
    // owner or with an owner elsewhere are passed over, and the first one that fits wins.
    for (int32_t row : cp_cells().select(str("number"), number)) {
        int32_t owner = cp_cells().get(row, str("user")).to_int();
        if (owner != 0 && account_domain(owner) == domain) return owner;
    }
    return 0;
}

}  // namespace

// The order of the tests is the precedence: "disable_cell" beats both lists, and "cell_always"
// beats "cell_never". A caller on both lists rings, and so does a caller on neither.
bool cell_phone_rings_for_caller(int32_t account, const str& caller) {
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = cp_extension_row(account);
    if (extensions.get(row, str("disable_cell")) == "true") return false;
    if (number_matches_list(caller, extensions.get(row, str("cell_always")))) return true;
    return !number_matches_list(caller, extensions.get(row, str("cell_never")));
}

cell_night_rule read_cell_night(const str& value) {
    const str text = value.trim_set(whitespace_str);
    if (text == "specify") return {cell_night_rule::when::hours, 0};
    // The length test keeps a lone "-" from counting as an inversion. "-45" gives `flag_unset`
    // with flag 45 and "45" gives `flag_set` with 45, while "-" and "--5" fail the digit test
    // below and mean always.
    const bool inverted = text.length() > 1 && text.at(0) == '-';
    const str digits = text.mid(inverted ? 1 : 0);
    const std::string_view v = digits.view();
    // `all_of` is true for an empty range, so emptiness needs its own test; otherwise a blank rule
    // would become a flag rule with id 0.
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    return {inverted ? cell_night_rule::when::flag_unset : cell_night_rule::when::flag_set, digits.to_int()};
}

bool cell_phone_rings_now(int32_t account) {
    db_table& extensions = memory_table(table_id::extensions);
    db_table& domains = memory_table(table_id::domains);
    int32_t row = cp_extension_row(account);
    // `table` and `row` have to change together, because a "specify" rule reads its hours from the
    // row that supplied the value. Only a truly empty value falls back to the domain: an extension
    // value of blanks stays in force and reads as always.
    const db_table* table = &extensions;
    str value = extensions.get(row, str("cell_night"));
    if (value.empty()) {
        table = &domains;
        row = account_domain(account);
        value = domains.get(row, str("cell_night"));
    }
    const cell_night_rule rule = read_cell_night(value);
    switch (rule.rings) {
        case cell_night_rule::when::hours: {
            bool rings = cp_within_hours(*table, row, account);
            cp_log_hours(account, "Specify hours: %s extension %s %s", rings);
            return rings;
        }
        case cell_night_rule::when::flag_unset: {
            // An id that is not a service flag counts as a flag that is not set. With such an id
            // 45, "-45" rings here, while "45" does not ring in the case below.
            bool rings = !(account_is_service_flag(rule.flag) && call_srvflag_state(rule.flag) == "true");
            cp_log_hours(account, "Using inverted flag: %s extension %s %s", rings);
            return rings;
        }
        case cell_night_rule::when::flag_set: {
            bool rings = account_is_service_flag(rule.flag) && call_srvflag_state(rule.flag) == "true";
            cp_log_hours(account, "Using flag: %s extension %s %s", rings);
            return rings;
        }
        case cell_night_rule::when::always:
            break;
    }
    log_domain_message(log_category::app, 7, account_domain(account),
                       "Always: Calling extension %s during working hours", format_arg_str(account_name(account)));
    return true;
}

int32_t find_cell_phone_owner(int32_t domain, const str& number) {
    if (number.empty()) return 0;
    // The exact number is tried first, so a full match wins over another user's entry that matches
    // only by its last digits.
    if (int32_t owner = cp_owner_of(domain, number); owner != 0) {
        log_domain_message(log_category::general, 7, domain, "Found cell phone %s for user %s", format_arg_str(number),
                           format_arg_str(account_name(owner)));
        return owner;
    }
    if (memory_table(table_id::domains).get(domain, str("seven_digits")) == "true") {
        // "2125551234" has ten characters, so `mid(3)` leaves "5551234". A number of seven
        // characters or fewer is looked up again unchanged.
        str last = number.length() > 7 ? number.mid(number.length() - 7) : number;
        if (int32_t owner = cp_owner_of(domain, last); owner != 0) {
            log_domain_message(log_category::general, 7, domain, "Found cell phone %s for user %s based on last digits",
                               format_arg_str(number), format_arg_str(account_name(owner)));
            return owner;
        }
    }
    log_domain_message(log_category::general, 9, domain, "Could not find cell phone %s", format_arg_str(number));
    return 0;
}

// Returns true when the call has been dealt with here and false when the attendant is to carry on.
// False does not mean nothing changed: `dest`, the call's language and even the connected state
// may already be set.
bool attendant_cobj::handle_cell_phone_caller() {
    db_table& legs = memory_table(table_id::legs);
    db_table& cobjs = memory_table(table_id::cobjs);
    // A leg that already belongs to an extension is left alone. The write of "ext" further down
    // therefore also keeps a second pass from handling the same leg again.
    if (!legs.get(leg, str("ext")).empty()) return false;
    str caller = call_to_global_number(domain, name_addr(cobjs.get(call, str("from"))).uri().get_user());
    if (caller.empty()) return false;
    int32_t owner = find_cell_phone_owner(domain, caller);
    if (owner == 0) return false;
    // Set before the PIN and VPA tests, so the owner remains the destination when those return
    // false.
    dest = owner;
    if (get_account_setting(owner, str("mb_pin")).empty()) {
        log(5,
            str("Received call from user %s from cell phone without PIN code", format_arg_str(account_address(owner))));
        return false;
    }
    // A language already chosen for the call is kept; only an empty one is filled from the owner's
    // settings.
    if (cobjs.get(call, str("lang")).empty())
        cobjs.set(call, str("lang"), get_account_audio_language(owner, domain), db_write::notify);
    if (get_account_setting(owner, str("cell_callback")) == "true") {
        if (incoming_calls().add_wakeup_element)
            incoming_calls().add_wakeup_element(10, owner, str("cell_callback"), caller, str());
        // In callback mode the call is only set to alerting, never to connected: the prompt goes
        // out with a provisional response, 180 or session progress, depending on what the leg
        // wants.
        set_call_state(call, str("alerting"));
        dialog_state d;
        d.leg = leg;
        d.port = port;
        d.audio = str("$a/ex_hangup.wav space10 $a/mb_callback_number.wav");
        d.code = leg_wants_180_ringing(leg);
        d.reason = str(d.code == 180 ? "Ringing" : "Session Progress");
        post_dialog_state(d);
        return true;
    }
    if (get_account_setting(owner, str("no_vpa")) == "true" || attendant_setting("att_vpa") == "false") {
        log(7, str("Received call from cell phone %s, but VPA is turned off for extension %s", format_arg_str(caller),
                   format_arg_str(account_address(owner))));
        return false;
    }
    legs.set(leg, str("ext"), str(owner, 0), db_write::notify);
    usage_count_extension_calls(owner);
    legs.set(leg, str("cell_leg"), str("confirmed"), db_write::notify);
    arm_hangup_timer();
    set_call_state(call, str("connected"));
    log(7, str("Received call from cell phone %s, extension %s", format_arg_str(caller),
               format_arg_str(account_address(owner))));
    str code = memory_table(table_id::domains).get(domain, str("code_cm"));
    // Without a "code_cm" in the domain there is no star code to start, so the call stays with the
    // attendant, by now connected and marked as the owner's.
    if (code.empty()) return false;
    int32_t handed = call;
    int32_t attendant = user;
    // The object lets go of the call before its user changes to the star code side. `handed` and
    // `attendant` keep the two ids that the steps below still need.
    call = 0;
    set_call_user(handed, owner, str("starcode"), 0);
    cobjs.set(handed, str("i3"), str(attendant, 0), db_write::notify);
    start_star_code(handed, code);
    return true;
}

bool attendant_cobj::call_cell_number(const str& cell_number) {
    number = cell_number;
    external_call_request request;
    request.call = call;
    request.calling_leg = leg;
    request.account = dest;
    request.dialled = cell_number;
    request.alerting = true;
    int32_t new_leg = 0;
    // True means that the call was routed. The leg is tagged and counted for `dest` only when an
    // id came back, and `state` is filled only if empty, so ringing several phones does not
    // overwrite a state already reached.
    dial_outcome outcome = start_external_call(request, new_leg);
    if (outcome.kind != dial_outcome_kind::routed) return false;
    if (new_leg != 0) {
        memory_table(table_id::legs).set(new_leg, str("ext"), str(dest, 0), db_write::notify);
        usage_count_extension_calls(dest);
        if (state.empty()) state = str("noise");
    }
    call_schedule_dialog_state(dest);
    return true;
}

// `numbers` is added to, not reset, so the caller must initialise it. With three rows, one of them
// "out" = "false" and one that cannot be routed, it grows by 2 and the result is 1.
int64_t attendant_cobj::ring_cell_phones(int64_t& numbers) {
    int64_t rung = 0;
    for (int32_t row : cp_cells().select(str("user"), str(dest, 0))) {
        if (cp_cells().get(row, str("out")) == "false") continue;
        ++numbers;
        if (call_cell_number(cp_cells().get(row, str("number")))) ++rung;
    }
    return rung;
}

std::vector<str> forking_cell_numbers(int32_t account) {
    db_table& cells = cp_cells();
    std::vector<str> numbers;
    // The same test as in `ring_cell_phones`: an empty "out" takes part, only "false" excludes.
    // The two have to stay in step.
    for (int32_t row : cells.select(str("user"), str(account, 0)))
        if (!(cells.get(row, str("out")) == "false")) numbers.push_back(cells.get(row, str("number")));
    return numbers;
}

int32_t start_group_trunk_leg(int32_t call, int32_t leg, int32_t account, const str& number, bool cell) {
    external_call_request request;
    request.call = call;
    request.calling_leg = leg;
    request.account = account;
    request.dialled = number;
    // The lowest possible value, so no dial plan preference lies before the starting point.
    // `fail_over_group_leg` passes the failed leg's "prio" here instead.
    request.start_preference = INT32_MIN;
    request.alerting = cell;
    int32_t started = 0;
    const dial_outcome outcome = start_external_call(request, started);
    if (outcome.kind == dial_outcome_kind::routed) return started;
    // A member that cannot be reached this way would otherwise just not
    // ring: the log says why.
    log_domain_message(log_category::app, 5, account_domain(account), "%s %s: Could not call %s%s: %s",
                       format_arg_cstr(account_is_acd(account) ? "ACD" : "Hunt"),
                       format_arg_str(account_name(account)), format_arg_str(number),
                       format_arg_str(str(cell ? " (cell phone)" : "")),
                       format_arg_str(str(dial_outcome_name(outcome.kind))));
    return 0;
}

void play_to_group_leg(int32_t leg, const str& list) {
    dialog_state d;
    d.leg = leg;
    // Responses are addressed by the "id" column of the leg's row, not by the row number that
    // `leg` holds.
    d.port = memory_table(table_id::legs).get(leg, str("id"));
    d.audio = list;
    d.report_end = true;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

void confirm_group_leg(int32_t leg, int32_t status) {
    call_response response;
    response.port = memory_table(table_id::legs).get(leg, str("id"));
    response.status = status;
    response.reason = str("Internally Generated");
    response.internal = true;
    handle_primary_call_response(response);
}

bool fail_over_group_leg(int32_t call, int32_t calling_leg, int32_t group, int32_t failed,
                         const call_response& response) {
    db_table& legs = memory_table(table_id::legs);
    int32_t trunk = legs.get(failed, str("trunk")).to_int();
    str dialled = legs.get(failed, str("number"));
    // A leg without a trunk is never retried. The failover rule judges the response's status and
    // text together with the dialled number.
    if (trunk == 0 || !trunk_failover_allowed(trunk, response.status, dialled, response.text)) return false;
    external_call_request request;
    request.call = call;
    request.calling_leg = calling_leg;
    request.account = group;
    request.dialled = dialled;
    // Continuing from the failed leg's preference keeps the search from starting over at the
    // beginning of the dial plan.
    request.start_preference = legs.get(failed, str("prio")).to_int();
    request.alerting = !legs.get(failed, str("cell_leg")).empty();
    int32_t next = 0;
    if (start_external_call(request, next).kind != dial_outcome_kind::routed) return false;
    // "ext", "party" and "cell_leg" are copied from the failed leg, so its row must still exist
    // when this function runs.
    int32_t member = legs.get(failed, str("ext")).to_int();
    bool extension = member != 0 && call_account_is_extension(member);
    if (extension) {
        // Written without a notice because the "party" write follows with one; whatever reacts to
        // that notice already finds "ext" in place.
        legs.set(next, str("ext"), str(member, 0), db_write::none);
        usage_count_extension_calls(member);
    }
    legs.set(next, str("party"), legs.get(failed, str("party")), db_write::notify);
    if (extension) call_schedule_dialog_state(member);
    return true;
}
