// Scheduled conferences: reading typed times, PINs, creation, deletion, the
// call-outs and the status step (see the header).
#include "apps/conference/conference_schedules.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "apps/conference/conference_cobj.h"
#include "apps/conference/conference_invitations.h"
#include "apps/system_calls/wakeup_list.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "system/database_services.h"
#include "system/keep_alive.h"
#include "system/location_scope.h"

namespace {

db_table& schedules() { return memory_table(table_id::schedules); }
db_table& users() { return memory_table(table_id::users); }
db_table& conferences() { return memory_table(table_id::conferences); }

// The room's "conferences" row, 0 when the account is no conference room.
int32_t room_row(int32_t room) {
    if (users().get(room, str("type")) != "conferences") return 0;
    int32_t row = users().get(room, str("id")).to_int();
    return conferences().exists(row) ? row : 0;
}

// The number before the first character that is not a digit; 0 for none.
int32_t leading_number(const str& text) {
    int32_t n = 0;
    for (int i = 0; i < text.length() && text.at(i) >= '0' && text.at(i) <= '9' && n < 100000; ++i)
        n = n * 10 + (text.at(i) - '0');
    return n;
}

bool ends_with_word(const str& text, const char* word) { return text.to_lower().view().ends_with(word); }

// A clock's hour: "P"/"PM" afternoon, "A"/"AM" after midnight, 12 read as on
// a clock (12 PM is noon, 12 AM midnight).
int32_t twelve_hour_clock(const str& time, int32_t hour) {
    bool pm = ends_with_word(time, "pm") || ends_with_word(time, "p");
    bool am = ends_with_word(time, "am") || ends_with_word(time, "a");
    if (pm && hour < 12) return hour + 12;
    if (am && hour == 12) return 0;
    return hour;
}

bool pin_taken(int32_t room, const str& pin) {
    str id(room, 0);
    return !schedules().select2(str("id"), id, str("upin"), pin).empty() ||
           !schedules().select2(str("id"), id, str("mpin"), pin).empty();
}

// The schedule's call-outs: one "conf_join" element per number, due at the
// start.  Earlier ones of the schedule go first, so a repeated load does
// not call anybody twice.
void add_call_outs(int32_t schedule, int32_t moderator, int32_t domain, uint64_t due) {
    remove_wakeup_elements(moderator, str("conf_join"), schedule);
    str numbers = schedules().get(schedule, str("numbers"));
    for (int i = 0;; ++i) {
        str number = numbers.field_of_set(i, str(" \t\r\n"));
        if (number.empty()) break;
        add_wakeup_element(due, moderator, str("conf_join"), normalize_number(domain, number), str(schedule, 0));
    }
}

bool calls_out(int32_t schedule) {
    if (schedules().get(schedule, str("initiate_call")) != "true") return false;
    int32_t row = room_row(schedules().get(schedule, str("id")).to_int());
    return conferences().get(row, str("type")) != "call";
}

void log_setup(int32_t domain, const char* text) { log_domain_message(log_category::app, 5, domain, text); }

}  // namespace

uint32_t parse_date_time(const str& zone, const str& date_text, const str& time) {
    local_time now = get_localtime3(static_cast<uint32_t>(now_ms() / 1000), zone);
    str date = date_text.empty()
                   ? str("%d/%d/%d", format_arg_int(now.month), format_arg_int(now.day), format_arg_int(now.year))
                   : date_text;
    if (time.empty()) {
        log_message(log_category::app, 5, "Invalid time %s %s", format_arg_str(date_text), format_arg_str(time));
        return 0;
    }
    int32_t year = leading_number(date.field(2, '/'));
    if (year == 0) year = now.year;
    if (year < 100) year += 2000;
    int32_t month = 0, day = 0;
    if (!date.field(1, '/').empty()) {
        month = leading_number(date.field(0, '/'));
        day = leading_number(date.field(1, '/'));
    }
    int32_t hour = twelve_hour_clock(time, leading_number(time.field(0, ':')));
    int32_t minute = leading_number(time.field(1, ':'));
    int32_t second = leading_number(time.field(2, ':'));
    return get_time(zone, year, month, day, hour, minute, second);
}

bool random_conference_pin(int length, int32_t room, str& pin) {
    for (int draw = 0; draw < conference_pin_draws; ++draw) {
        pin = str();
        for (int i = 0; i < length; ++i) pin += str(static_cast<char>('0' + random_range(0, 10)), 1);
        if (!pin_taken(room, pin)) return true;
    }
    return false;
}

int32_t setup_scheduled_conference(const conference_schedule_request& r) {
    int32_t moderator = r.moderator.to_int();
    int32_t domain = account_domain(moderator);
    if (moderator == 0) {
        log_setup(domain, "Creating conference: User not found");
        return 0;
    }
    int32_t room = find_account(domain, r.room);
    if (room == 0) {
        log_domain_message(log_category::app, 5, domain, "Conference room %s not found", format_arg_str(r.room));
        return 0;
    }
    int32_t row = room_row(room);
    if (row == 0) {
        log_domain_message(log_category::app, 5, domain, "Account %s is not a conference", format_arg_str(r.room));
        return 0;
    }
    int length = conferences().get(row, str("length")).to_int();
    if (length <= 3) length = 6;
    if (length > 16) length = 16;
    str mpin, upin;
    if (!random_conference_pin(length, room, mpin) || !random_conference_pin(length, room, upin)) {
        log_domain_message(log_category::app, 3, domain, "Setup conference: No free PIN in room %s",
                           format_arg_str(r.room));
        return 0;
    }
    str zone = extension_timezone(moderator);
    uint32_t start = parse_date_time(zone, r.date, r.start_time);
    uint32_t end = parse_date_time(zone, r.date, r.end_time);
    if (start == 0 || end == 0) {
        log_setup(domain, "Setup conference: Time format not okay");
        return 0;
    }
    db_table& table = schedules();
    int32_t schedule = table.new_row(false);
    const std::pair<const char*, str> columns[] = {
        {"id", str(room, 0)},
        {"name", r.name},
        {"upin", upin},
        {"mpin", mpin},
        {"start", str(static_cast<int64_t>(start), 0)},
        {"end", str(static_cast<int64_t>(end), 0)},
        {"moderator", str(moderator, 0)},
        {"emails", r.emails},
        {"numbers", r.numbers},
        {"record", r.record},
        {"mod_enter", r.mod_enter},
        {"mod_exit", r.mod_exit},
        {"initiate_call", r.initiate_call},
        {"status", str("pending")},
    };
    for (const auto& [column, value] : columns) table.set(schedule, str(column), value, db_write::none);
    table.write_row(schedule, true);
    send_conference_invitation(schedule);
    if (calls_out(schedule)) add_call_outs(schedule, moderator, domain, uint64_t{start} * 1000);
    return schedule;
}

void delete_scheduled_conference(int32_t schedule) {
    db_table& table = schedules();
    if (!table.exists(schedule)) return;
    str mpin = table.get(schedule, str("mpin"));
    // The PIN names the file; only the digits that creation stores do.
    if (!mpin.empty() && mpin.view().find_first_not_of("0123456789") == std::string_view::npos)
        post_delete_file(account_domain(table.get(schedule, str("id")).to_int()),
                         conference_recording_file(mpin), false);
    if (table.get(schedule, str("initiate_call")) == "true")
        remove_wakeup_elements(table.get(schedule, str("moderator")).to_int(), str("conf_join"), schedule);
    table.delete_row(schedule);
}

void restore_conference_calls() {
    uint64_t now = now_ms();
    for (int32_t schedule : schedules().select(str("initiate_call"), str("true"))) {
        if (!calls_out(schedule)) continue;
        // A meeting that is over gets no calls any more.
        uint64_t end = parse_seconds_ms(schedules().get(schedule, str("end")));
        if (end != 0 && end < now) continue;
        int32_t moderator = schedules().get(schedule, str("moderator")).to_int();
        add_call_outs(schedule, moderator, account_domain(moderator),
                      parse_seconds_ms(schedules().get(schedule, str("start"))));
    }
}

void update_conference_status() {
    db_table& table = schedules();
    if (table.row_count() == 0) return;
    location_scope scope("Update conference status");
    uint32_t now = static_cast<uint32_t>(now_ms() / 1000);
    for (int32_t schedule : table.all_rows()) {
        str start_text = table.get(schedule, str("start"));
        str end_text = table.get(schedule, str("end"));
        if (start_text.empty() || end_text.empty()) continue;
        uint32_t start = static_cast<uint32_t>(start_text.to_int64());
        uint32_t end = static_cast<uint32_t>(end_text.to_int64());
        const char* status = nullptr;
        if (start < now && now < end)
            status = "underway";
        else if (start <= now && end < now)
            status = "expired";
        if (status && table.get(schedule, str("status")) != status)
            table.set(schedule, str("status"), str(status), db_write::notify);
    }
}

void install_conference_schedules() {
    keep_alive_duties_to_install().update_conference_status = update_conference_status;
    database_services_to_install().queue_conference_schedule_calls = restore_conference_calls;
}
