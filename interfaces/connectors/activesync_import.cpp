/*
 * Turns the command text of an ActiveSync answer into address-book contacts and scheduled
 * conferences. Both imports peel one command at a time off a copy of the text, read the children
 * of its `ApplicationData` and skip items that do not qualify. A contact goes straight to the
 * address book; an appointment is first filtered by location and organiser, then its invited
 * addresses are mapped to extensions and its UTC times to the moderator's zone. The result goes as
 * text to `activesync_schedule_appointment`, which cancels, recognises or creates the conference.
 * Nothing is remembered here between calls: known conferences are found in the schedules table.
 */
#include "interfaces/connectors/activesync_import.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/conference/conference_schedules.h"
#include "core/date_text.h"
#include "core/time_zone.h"
#include "core/xml.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/connectors/wbxml.h"
#include "trunks/address_book_entries.h"

namespace {

// The next command of the batch; the last one of a continued batch lacks
// its end tag and gets it back.
str take_command(str& commands) {
    // The text is kept before the take, because the unterminated command is still needed once
    // `xml_take_element` has come back empty. A remainder of `<Add><ServerId>1</ServerId>` yields
    // that text with `</Add>` appended. Blank text and text without a tag name yield an empty
    // string, which the callers skip.
    str rest = commands.trim_set(whitespace_str);
    str command = xml_take_element(commands);
    if (!command.empty() || rest.empty()) return command;
    xml_node open(rest, 0);
    if (open.name().empty()) return str();
    return rest + str("</%s>", format_arg_str(open.name()));
}

// The content of the command's `ApplicationData`.
str application_data(const str& command) {
    xml_node node(command, 0);
    str data;
    node.get_child_contents(str("ApplicationData"), data);
    return data;
}

// The child elements of a content one at a time.
template <class F>
void each_child(str content, F&& use) {
    // `content` is a copy that the loop consumes from the front, so the caller's text stays whole.
    // Pieces without an element name are passed over.
    while (!content.empty()) {
        xml_node child(xml_take_element(content), 0);
        if (!child.name().empty()) use(child);
    }
}

bool account_exists(const activesync_object& object) {
    return memory_table(table_id::users).exists(object.account.to_int());
}

struct appointment {
    str start, end, subject, organizer_name, organizer_email, location;
    std::vector<std::pair<str, str>> attendees;  // name, e-mail
};

// The elements may come in any order: an absent one leaves its field empty, and of a repeated one
// the last counts.
appointment read_appointment(const str& data) {
    appointment a;
    each_child(data, [&](const xml_node& child) {
        str name = child.name(), value = wbxml_text(child.content());
        if (name == "StartTime") a.start = value;
        if (name == "EndTime") a.end = value;
        if (name == "Subject") a.subject = value;
        if (name == "OrganizerName") a.organizer_name = value;
        if (name == "OrganizerEmail") a.organizer_email = value;
        if (name == "Location") a.location = value;
        if (!(name == "Attendees")) return;
        each_child(child.content(), [&](const xml_node& attendee) {
            if (!(attendee.name() == "Attendee")) return;
            str person, email;
            attendee.get_child_contents(str("Name"), person, str("Email"), email);
            a.attendees.emplace_back(wbxml_text(person), wbxml_text(email));
        });
    });
    return a;
}

// "name;" for every enabled extension of the domain with that e-mail, in
// id order, blank-separated from what the list holds.
void add_participant(const activesync_object& object, const str& email, str& list) {
    for (int32_t account : select_enabled_accounts2(str("domain"), object.domain, str("type"), str("extensions"))) {
        // The address must match exactly. If extensions 41 and 42 share it, the list becomes "41;
        // 42;"; an address that no enabled extension has adds nothing, so outside guests drop out
        // here.
        if (!(get_account_setting(account, str("email_address")) == email)) continue;
        if (!list.empty()) list += ' ';
        list += str("%s;", format_arg_str(account_name(account)));
    }
}

// "MM/DD/YYYY" and "HH:MM" of a compact UTC date-time "YYYYMMDDTHHMMSSZ"
// (its time of day on `date_of`'s date), printed in `zone`.
void local_date_time(const str& date_of, const str& time_of, const str& zone, str& date, str& time) {
    // "20240305T143000Z" splits at the 'T' into "20240305" and "143000Z", read by position as
    // 2024, 03, 05 and 14, 30; the seconds are set to 0. In a zone one hour ahead the local text
    // has 15:30, which gives "03/05/2024" and "15:30".
    str day = date_of.field(0, 'T'), clock = time_of.field(1, 'T');
    uint32_t utc = get_time(str(), day.substr(0, 4).to_int(), day.substr(4, 2).to_int(), day.substr(6, 2).to_int(),
                            clock.substr(0, 2).to_int(), clock.substr(2, 2).to_int(), 0);
    // "YYYY MM DD HH:MM:SS W"
    str local = format_local_time(utc, zone);
    date = str("%s/%s/%s", format_arg_str(local.field(1, ' ')), format_arg_str(local.field(2, ' ')),
               format_arg_str(local.field(0, ' ')));
    str hms = local.field(3, ' ');
    time = str("%s:%s", format_arg_str(hms.field(0, ':')), format_arg_str(hms.field(1, ':')));
}

}  // namespace

void activesync_import_contacts(const activesync_object& object, const str& commands) {
    if (!account_exists(object)) return;
    str rest(commands);
    while (!rest.empty()) {
        str command = take_command(rest);
        if (command.empty()) continue;
        str first, last, business, business2, mobile;
        each_child(application_data(command), [&](const xml_node& child) {
            str name = child.name(), value = wbxml_text(child.content());
            if (name == "FirstName") first = value;
            if (name == "LastName") last = value;
            if (name == "BusinessPhoneNumber") business = value;
            if (name == "Business2PhoneNumber") business2 = value;
            if (name == "MobilePhoneNumber") mobile = value;
        });
        // One name is enough; a contact with neither has nothing to be listed under.
        if (first.empty() && last.empty()) continue;
        sync_address_book_contact(object.domain, object.account, first, last, business, business2, mobile);
    }
}

void activesync_import_calendar(const activesync_object& object, const str& commands) {
    if (!account_exists(object)) return;
    const int32_t account = object.account.to_int();
    str rest(commands);
    while (!rest.empty()) {
        str command = take_command(rest);
        if (command.empty()) continue;
        appointment a = read_appointment(application_data(command));
        // The first word must be exactly "PBX", and only the second word is looked at further:
        // "PBX AUTOCALL" sets `auto_call` to "true", "PBX Room 3" leaves it "false".
        if (!(a.location.field(0, ' ') == "PBX")) continue;
        // Only the organiser's own calendar produces the conference; the copies in the invited
        // accounts' calendars are passed over.
        if (!(a.organizer_email == get_account_setting(account, str("email_address")))) continue;
        str auto_call(a.location.field(1, ' ') == "AUTOCALL" ? "true" : "false");
        // The suffix becomes part of the conference name, for cancellations too: "Weekly" is
        // stored as "Weekly (Synched)", and "Canceled: Weekly" arrives as "Canceled: Weekly
        // (Synched)", whose part after the first word is that stored name.
        str subject("%s %s", format_arg_str(a.subject), format_arg_str(str("(Synched)")));
        str participants;
        add_participant(object, a.organizer_email, participants);
        for (const auto& attendee : a.attendees) add_participant(object, attendee.second, participants);
        // Printed and read again in the moderator's zone, so the conference
        // starts when the meeting does.
        str zone = extension_timezone(account), date, start, end, unused;
        local_date_time(a.start, a.start, zone, date, start);
        // The end is converted on the start's date and its own date is dropped, because a
        // conference is given one date and two times.
        local_date_time(a.start, a.end, zone, unused, end);
        // Applies to cancellations as well: they too need a numeric room and at least one matched
        // extension to be passed on.
        if (!object.room.is_integer() || participants.empty()) continue;
        activesync_schedule_appointment(object, object.account, object.room, date, start, end, subject, participants,
                                        auto_call);
    }
}

void activesync_schedule_appointment(const activesync_object&, const str& account, const str& room, const str& date,
                                     const str& start, const str& end, const str& subject, const str& participants,
                                     const str& auto_call) {
    db_table& schedules = memory_table(table_id::schedules);
    // Handled before any room or time is looked at, so a cancellation matches by moderator and
    // name alone.
    if (subject.field(0, ' ') == "Canceled:") {
        str name = subject.from_field(1, ' ');
        for (int32_t schedule : schedules.select2(str("moderator"), account, str("name"), name))
            delete_scheduled_conference(schedule);
        return;
    }
    const int32_t moderator = account.to_int();
    // The room arrives as an account name, but the table is searched by the account's id as text,
    // hence the lookup in the moderator's domain.
    str room_id(find_account(account_domain(moderator), room), 0);
    str zone = extension_timezone(moderator);
    str start_time(static_cast<unsigned>(parse_date_time(zone, date, start)), 0);
    str end_time(static_cast<unsigned>(parse_date_time(zone, date, end)), 0);
    for (int32_t schedule : schedules.select3(str("moderator"), account, str("id"), room_id, str("name"), subject)) {
        // Both times must agree for the conference to count as known. The same subject in the same
        // room at another time is scheduled as a further conference.
        if (schedules.get(schedule, str("start")) == start_time && schedules.get(schedule, str("end")) == end_time)
            return;
    }
    conference_schedule_request request;
    // The request takes the local date and times as text; the numeric times above serve the
    // comparison only.
    request.moderator = account;
    request.room = room;
    request.date = date;
    request.start_time = start;
    request.end_time = end;
    request.name = subject;
    request.emails = participants;
    request.record = str("false");
    request.mod_enter = str("no_mod");
    request.mod_exit = str("no_change");
    request.initiate_call = auto_call;
    setup_scheduled_conference(request);
}
