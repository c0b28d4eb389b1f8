// Conference invitations and their iCalendar texts (see the header).
#include "apps/conference/conference_invitations.h"

#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/notices/template_notices.h"
#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "core/clock.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "system/email_services.h"
#include "system/process.h"
#include "trunks/caller_id_assignment.h"

namespace {

constexpr const char* template_file = "email_conference.txt";
const str blanks_and_breaks(" \t\r\n");

db_table& schedules() { return memory_table(table_id::schedules); }

str two_digits(int32_t n) { return str("%02d", format_arg_int(n)); }

constexpr int fold_width = 60;

// Folds a value at `fold_width`: a piece ends before the last blank among
// its positions 2 to 59, else after 60 bytes (moved back so that no UTF-8
// character is split); CR LF and one blank go before the rest, which a
// reader removes again when it unfolds.
str ical_fold(const str& value) {
    std::string_view rest = value.view();
    std::string out;
    bool continued = false;
    // After the first cut the rest is handled as if its leading blank were already there: length()
    // counts it and at(0) returns it, so a continuation line keeps to the same width.
    auto length = [&] { return rest.size() + (continued ? 1 : 0); };
    auto at = [&](size_t i) { return continued ? (i == 0 ? ' ' : rest[i - 1]) : rest[i]; };
    // 59 bytes stay whole. A value of 100 letters without a blank is cut after 60; the other 40
    // count as 41 with their blank and end the loop.
    while (length() >= fold_width) {
        // The cut falls before the blank that is found, which stays in the rest. The next line
        // then starts with two blanks, and unfolding removes one of them.
        size_t cut = fold_width - 1;
        while (cut >= 2 && at(cut) != ' ') --cut;
        if (cut < 2) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the
            // byte that starts one.
            cut = fold_width;
            while (cut > 2 && (static_cast<unsigned char>(at(cut)) & 0xC0) == 0x80) --cut;
        }
        if (continued) out += ' ';
        // One of the cut positions is the added blank, which is not in the rest: a cut at 60 takes
        // 59 bytes. As cut stays at 2 or more, each round takes at least one byte and the loop
        // ends.
        size_t taken = continued ? cut - 1 : cut;
        out += rest.substr(0, taken);
        out += "\r\n";
        rest.remove_prefix(taken);
        continued = true;
    }
    if (continued) out += ' ';
    out += rest;
    return str(static_cast<const void*>(out.data()), static_cast<int>(out.size()));
}

// The value of the template's line "NAME: value" (name in any case) with
// its continuation lines; empty when there is none.
str template_line(const str& text, const char* name) {
    std::string_view all = text.view();
    std::string_view wanted(name);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string_view::npos) end = all.size();
        size_t colon = all.substr(at, end - at).find(':');
        // The first colon must stand right after the name, so "SUMMARY;X=1: a" is not taken for
        // SUMMARY. A line without a colon gives npos, which equals no name length.
        if (colon == wanted.size() && text.substr(static_cast<int>(at), static_cast<int>(colon)).equals_nocase(name)) {
            size_t stop = end;
            // Each following line that starts with a blank or tab belongs to the value. Turning
            // npos into the text's size keeps the loop test valid when the last line has no break.
            while (stop + 1 < all.size() && (all[stop + 1] == ' ' || all[stop + 1] == '\t')) {
                stop = all.find('\n', stop + 1);
                if (stop == std::string_view::npos) stop = all.size();
            }
            size_t from = at + colon + 1;
            // Line breaks inside the value stay in it: the calendar writes them as escapes, and
            // the mail's subject turns them into blanks.
            return text.substr(static_cast<int>(from), static_cast<int>(stop - from)).trim_set(blanks_and_breaks);
        }
        at = end + 1;
    }
    return str();
}

// The bare address of the first ';'-separated entry; empty when it does
// not parse.
str first_address(const str& entries) {
    str entry = entries.field(0, ';').trim_set(blanks_and_breaks);
    const email_services& mail = email_hooks();
    str display, address;
    if (entry.empty() || !mail.parse_email_address || !mail.parse_email_address(entry, display, address)) return str();
    return address;
}

// The e-mail address of an account of the domain that the invitee names;
// false when the invitee names no account.
bool account_invitee(int32_t domain, const str& invitee, int32_t& account, str& address) {
    // True does not promise an address: an account without a usable one gives true and an empty
    // string. Both loops of send_conference_invitation() test for that.
    account = invitee.empty() ? 0 : find_account(domain, invitee);
    if (account == 0) return false;
    address = first_address(get_account_setting(account, str("email_address")));
    return true;
}

struct room_facts {
    int32_t room = 0;
    str name;
    str language;
    str upin;
    str mpin;
};

// The schedule names the room by its account number; the "id" cell of that account's users row
// leads to the conferences row that holds name and language.
room_facts read_room(int32_t schedule, int32_t domain) {
    room_facts r;
    r.room = schedules().get(schedule, str("id")).to_int();
    int32_t row = memory_table(table_id::users).get(r.room, str("id")).to_int();
    db_table& rooms = memory_table(table_id::conferences);
    r.name = rooms.get(row, str("name"));
    r.language = rooms.get(row, str("language"));
    if (r.language.empty()) r.language = notice_language(domain);
    r.upin = schedules().get(schedule, str("upin"));
    r.mpin = schedules().get(schedule, str("mpin"));
    return r;
}

// The number that e-mails give for dialling in: the room's caller number
// as the domain shows it, else its account name.
str mail_dial_in(int32_t room, int32_t domain) {
    str number = account_ani(room);
    if (!number.empty()) number = call_format_number_display(domain, number);
    return number.empty() ? account_name(room) : number;
}

// The number of the download: what the caller-ID rules give the room.
str publish_dial_in(int32_t room, int32_t domain) {
    caller_id_request request;
    request.domain = domain;
    request.account = room;
    caller_id out;
    check_ani_assignment(request, out);
    return out.number.empty() ? account_name(room) : out.number;
}

str event_uid(int32_t domain, const str& dial_in, const str& mpin) {
    // Start and end are left out of the hash, so moving the schedule keeps the UID and a calendar
    // can match the event it already has; a new moderator PIN or dial-in number gives a new UID.
    return md5_hex(domain_name(domain) + str(":") + dial_in + str(":") + mpin).to_upper();
}

// The variables are changed in place: those of the mail source are added before the template is
// expanded, and the mailing passes the same map on to invitation_body(). Without the expanding
// hook the text is empty, and so are the lines read from it.
str expand_invitation(int32_t domain, variable_map& variables, email_header_list& headers) {
    const email_services& mail = email_hooks();
    if (mail.email_source_variables) mail.email_source_variables(domain, variables);
    return mail.expand_template_file ? mail.expand_template_file(str(template_file), domain, variables, headers)
                                     : str();
}

// The result is a PUBLISH event as it stands; the mailing sets request, organizer and attendees
// afterwards.
conference_calendar calendar_of(int32_t schedule, const str& expanded, const str& uid) {
    conference_calendar c;
    c.start = schedules().get(schedule, str("start"));
    c.end = schedules().get(schedule, str("end"));
    c.summary = template_line(expanded, "SUMMARY");
    c.description = template_line(expanded, "DESCRIPTION");
    c.location = template_line(expanded, "LOCATION");
    c.uid = uid;
    return c;
}

// The body: the translated "emailbody" with its placeholders filled, or the
// description when there is no translation.
str invitation_body(const str& language, const variable_map& variables, const str& description) {
    const call_state_services& hooks = call_state_hooks();
    str body = hooks.translate_text ? hooks.translate_text(str("dom_conf"), str("emailbody"), language) : str();
    if (body.empty()) return str("<p>") + xml_escape(description) + str("</p>");
    // The body is sent as HTML, so each value is escaped before it goes in: a '<' in a room name
    // then shows as a character and opens no tag. A placeholder without a variable stays as it is.
    for (const auto& [name, value] : variables) body = body.replace_all(str("{") + name + str("}"), xml_escape(value));
    return body;
}

// The moderator is needed for more than the chair's role: its account gives the domain in which
// texts, numbers and invitees are looked up.
bool has_moderator(int32_t schedule, int32_t& moderator) {
    moderator = schedules().get(schedule, str("moderator")).to_int();
    if (moderator != 0) return true;
    log_message(log_category::app, 5, "Cannot send conference invitation because there is no moderator");
    return false;
}

std::vector<str> invitees_of(int32_t schedule) {
    std::vector<str> out;
    str emails = schedules().get(schedule, str("emails"));
    for (int i = 0;; ++i) {
        // An empty field is taken as the end of the list, so "a;b" ends after two. A field of
        // blanks is not empty: "a; ;b" skips it and still yields b.
        str item = emails.field(i, ';');
        if (item.empty()) break;
        str stripped = item.trim_set(blanks_and_breaks);
        if (!stripped.empty()) out.push_back(stripped);
    }
    return out;
}

}  // namespace

str ical_utc_time(const str& seconds) {
    // The time is taken apart in GMT, which the closing Z states: "86400" gives 19700102T000000Z.
    // The cast limits the range to unsigned 32-bit seconds.
    local_time t = get_localtime3(static_cast<uint32_t>(seconds.to_int64()), str("GMT"));
    return str("%s%s%sT%s%s%sZ", format_arg_str(str("%04d", format_arg_int(t.year))),
               format_arg_str(two_digits(t.month)), format_arg_str(two_digits(t.day)),
               format_arg_str(two_digits(t.hour)), format_arg_str(two_digits(t.minute)),
               format_arg_str(two_digits(t.second)));
}

str ical_escape_text(const str& text) {
    str out;
    for (int i = 0; i < text.length(); ++i) {
        char c = static_cast<char>(text.at(i));
        if (c == ',')
            out += str("\\,");
        else if (c == '\n')
            out += str("\\n");
        else if (c == '\r')
            out += str("\\r");
        else
            out += str(c, 1);
    }
    // Folding comes last: the escapes lengthen the text and must count, and the CR LF that folding
    // adds must not be escaped.
    return ical_fold(out);
}

str conference_calendar_text(const conference_calendar& c) {
    str out;
    auto line = [&out](const str& text) { out += text + str("\r\n"); };
    line(str("BEGIN:VCALENDAR"));
    line(str("VERSION:2.0"));
    line(str(c.request ? "METHOD:REQUEST" : "METHOD:PUBLISH"));
    line(str("PRODID:-//PBX/%s//EN", format_arg_cstr(product_version())));
    line(str("BEGIN:VEVENT"));
    if (c.request) {
        if (!c.organizer.empty()) line(str("ORGANIZER:MAILTO:") + c.organizer);
        // Appended without line(), because each attendee line already ends in CR LF.
        out += c.attendees;
    }
    line(str("DTSTART:") + ical_utc_time(c.start));
    line(str("DTEND:") + ical_utc_time(c.end));
    line(str("DTSTAMP:") + ical_utc_time(str(static_cast<int64_t>(now_ms() / 1000), 0)));
    // Every value typed by people is escaped, so none can end its line.
    line(str("SUMMARY:") + ical_escape_text(c.summary));
    line(str("DESCRIPTION:") + ical_escape_text(c.description));
    line(str("LOCATION:") + ical_escape_text(c.location));
    line(str("UID:") + c.uid);
    // The order matters: this DESCRIPTION stands between BEGIN:VALARM and END:VALARM and so
    // belongs to the alarm, which goes off 15 minutes before the start.
    for (const char* fixed :
         {"STATUS:CONFIRMED", "SEQUENCE:1", "TRANSP:OPAQUE", "CLASS:PUBLIC", "PRIORITY:5", "BEGIN:VALARM",
          "TRIGGER:-PT15M", "ACTION:DISPLAY", "DESCRIPTION:Reminder", "END:VALARM", "END:VEVENT", "END:VCALENDAR"})
        line(str(fixed));
    return out;
}

// Works in two passes. The first builds the attendee lines, which have to be complete before any
// calendar is written; the second expands the template, builds calendar and body and mails them
// for each recipient in turn. An invitee that cannot be mailed is logged and skipped, and the
// others still get theirs.
void send_conference_invitation(int32_t schedule) {
    std::vector<str> invitees = invitees_of(schedule);
    if (invitees.empty() || schedules().get(schedule, str("start")).empty() ||
        schedules().get(schedule, str("end")).empty())
        return;
    int32_t moderator = 0;
    if (!has_moderator(schedule, moderator)) return;
    int32_t domain = account_domain(moderator);
    str organizer = first_address(get_account_setting(moderator, str("email_address")));
    room_facts room = read_room(schedule, domain);
    str dial_in = mail_dial_in(room.room, domain);
    str uid = event_uid(domain, dial_in, room.mpin);

    // Every invitee is listed in every invitation, also one that gets no mail.
    str attendees;
    for (const str& item : invitees) {
        int32_t account = 0;
        str address;
        if (!account_invitee(domain, item, account, address) || address.empty()) address = item;
        // Without an organizer address nobody counts as chair; the test keeps an empty text from
        // matching an empty organizer.
        bool chair = !organizer.empty() && address == organizer;
        attendees += str("ATTENDEE;ROLE=%s;RSVP=FALSE:MAILTO:", format_arg_cstr(chair ? "CHAIR" : "REQ-PARTICIPANT")) +
                     ical_escape_text(address) + str("\r\n");
    }

    const email_services& mail = email_hooks();
    for (const str& item : invitees) {
        str recipient = item;
        str language = room.language;
        int32_t account = 0;
        str address;
        if (account_invitee(domain, item, account, address)) {
            if (address.empty()) {
                log_message(log_category::email, 5,
                            "%s does not have a valid email address. Not sending the conf invitation",
                            format_arg_str(item));
                continue;
            }
            language = account_notice_language(account);
            recipient = address;
        } else {
            str display;
            // At 0 the text starts with '@' and has no local part; below 0 it has no '@' at all.
            // Neither is given to the parser.
            int at = item.find(str("@"));
            if (at <= 0 || !mail.parse_email_address || !mail.parse_email_address(item, display, recipient)) {
                log_message(log_category::email, 5,
                            "%s is neither a user nor a valid email address. Not sending the conf invitation",
                            format_arg_str(item));
                continue;
            }
        }
        bool chair = !organizer.empty() && recipient == organizer;
        variable_map variables;
        variables[str("name")] = schedules().get(schedule, str("name"));
        variables[str("room")] = room.name;
        variables[str("number")] = dial_in;
        // The moderator PIN goes to a recipient whose address equals the organizer's; the others
        // get the participant PIN.
        variables[str("pin")] = chair ? room.mpin : room.upin;
        variables[str("role")] = str(chair ? "moderator" : "user");
        variables[str("lang")] = language;
        variables[str("narrow")] = str("true");
        email_header_list headers;
        str expanded = expand_invitation(domain, variables, headers);
        conference_calendar calendar = calendar_of(schedule, expanded, uid);
        calendar.request = true;
        calendar.organizer = organizer;
        calendar.attendees = attendees;
        std::vector<email_attachment> attachments{{conference_calendar_text(calendar), str("calendar.ics"),
                                                   str("text/calendar; method=REQUEST; charset=\"utf-8\"")}};
        str body = invitation_body(room.language, variables, calendar.description);
        email_set_header(str("Content-Type"), str("text/html"), headers, true);
        // A subject runs on one line whatever the schedule's name holds.
        str subject = template_line(expanded, "SUBJECT").replace_all(str("\r"), str(" "));
        subject = subject.replace_all(str("\n"), str(" "));
        email_set_header(str("Subject"), subject, headers, false);
        if (mail.send_email_to_address) mail.send_email_to_address(domain, recipient, body, headers, attachments);
    }
}

// Expands the template once, as for a participant and not for a given reader. request stays false,
// so neither organizer nor attendee addresses appear in the download.
str conference_calendar_text(int32_t schedule) {
    if (schedules().get(schedule, str("start")).empty() || schedules().get(schedule, str("end")).empty()) return str();
    int32_t moderator = 0;
    if (!has_moderator(schedule, moderator)) return str();
    int32_t domain = account_domain(moderator);
    room_facts room = read_room(schedule, domain);
    str dial_in = publish_dial_in(room.room, domain);
    variable_map variables;
    variables[str("name")] = schedules().get(schedule, str("name"));
    variables[str("room")] = room.name;
    variables[str("number")] = dial_in;
    variables[str("pin")] = room.upin;
    variables[str("role")] = str("user");
    email_header_list headers;
    return conference_calendar_text(
        calendar_of(schedule, expand_invitation(domain, variables, headers), event_uid(domain, dial_in, room.mpin)));
}
