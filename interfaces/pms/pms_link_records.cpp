/*
 * Interprets the records received on a link that speaks the pipe-delimited variant and answers its
 * start record. pms_parse_link_record branches on the first two characters, and the branches fetch
 * their values by key with pms_record_field, so the order of the fields in a record does not
 * matter. The building functions go the other way and make the text that pms_send_record frames.
 * No state is kept here between records.
 */
#include "interfaces/pms/pms_link_records.h"

#include "accounts/account_setting_store.h"
#include "apps/extension/do_not_disturb.h"
#include "core/format.h"
#include "core/log.h"
#include "interfaces/pms/pms_guest_events.h"
#include "interfaces/pms/pms_link.h"
#include "system/process.h"

namespace {

// What the PBX tells a PMS that announces itself: the record types it
// reads and their fields.
constexpr const char* understood_records[] = {
    "LR|RIGI|FLGFGNRN|", "LR|RIGC|FLGFGNRNRO|", "LR|RIGO|FLRN|", "LR|RIRE|RNDN|", "LR|RIWR|RNDATI|",
};

void link_start(pms_link& link) {
    pms_date_time_text now = pms_date_time(link, pms_local_now(link));
    pms_send_record(link, str("LD|DA%s|IFPB|TI%s|V#%s|RL2000|", format_arg_str(now.date), format_arg_str(now.time),
                              format_arg_cstr(product_version())));
    for (const char* record : understood_records) pms_send_record(link, str(record));
    pms_send_record(link, pms_dated_record(link, "LA"));
}

// A record with RO is a move and returns before the check-in, so pms_set_access_level is called
// only on the check-in path. GF John and GN Smith give the name "John Smith"; without GF the name
// is GN alone.
void guest_in(pms_link& link, const str& text) {
    str first = pms_record_field(text, "GF");
    str name = pms_record_field(text, "GN");
    if (!first.empty()) name = first + str(" ") + name;
    str room = pms_record_field(text, "RN");
    str old_room = pms_record_field(text, "RO");
    if (!old_room.empty()) return pms_move_room(link.domain, name, old_room, room);
    pms_check_in_station(link.domain, name, room);
    pms_set_access_level(link.domain, room, str());
}

void room_dnd(pms_link& link, const str& text) {
    str room = pms_record_field(text, "RN");
    str dnd = pms_record_field(text, "DN");
    int32_t account = pms_station_account(link.domain, room);
    // Only the exact value Y switches DND on; a record without DN reads as empty and therefore
    // switches it off.
    if (account != 0) set_extension_dnd(account, str(dnd == "Y" ? "true" : "false"), str(), str("eot"));
    log_domain_message(log_category::bill, 8, link.domain, "PMS: DND %s on station %s", format_arg_str(dnd),
                       format_arg_str(room));
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// HHMM at the start of TI, the hour 00-23 and the minute 00-59.
bool is_wakeup_time(const str& ti) {
    for (int i = 0; i < 4; ++i)
        if (!is_digit(ti.at(i))) return false;
    return ti.left(2).to_int() < 24 && ti.substr(2, 2).to_int() < 60;
}

void wakeup_request(pms_link& link, const str& text) {
    str room = pms_record_field(text, "RN");
    str ti = pms_record_field(text, "TI");
    int32_t account = pms_station_account(link.domain, room);
    log_domain_message(log_category::bill, 8, link.domain, "Set wakeup time to %s", format_arg_str(ti));
    // The request is logged before this check, so a refused time still shows in the log. TI 073000
    // is stored as 07:30, the characters after the minute being ignored, while 2400 fails because
    // the hour must be below 24.
    if (account == 0 || !is_wakeup_time(ti)) return;
    set_account_settings(account, str("wakeup"), ti.left(2) + str(":") + ti.substr(2, 2));
}

}  // namespace

str pms_record_field(const str& record, const char* key) {
    std::string_view text = record.view();
    std::string_view wanted(key);
    bool type = true;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('|', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) {
            // In GI|RN101| the field RN starts at 3 and ends at 8, so the value is the 3
            // characters from position 5. A two-character key cannot match a shorter field, which
            // keeps the length from going negative.
            if (text.substr(at, end - at).substr(0, 2) == wanted)
                return type ? str() : record.substr(static_cast<int>(at + 2), static_cast<int>(end - at - 2));
            type = false;
        }
        at = end + 1;
    }
    return str();
}

str pms_build_record(const str& type, const std::map<str, str>& fields) {
    if (fields.empty()) return str();
    str record = type + str("|");
    for (const auto& [key, value] : fields) record += key + value + str("|");
    return record;
}

str pms_dated_record(const pms_link& link, const char* type) {
    pms_date_time_text now = pms_date_time(link, pms_local_now(link));
    return str("%s|DA%s|TI%s|", format_arg_cstr(type), format_arg_str(now.date), format_arg_str(now.time));
}

void pms_parse_link_record(pms_link& link, const str& text) {
    str type = text.left(2);
    if (type == "LS") return link_start(link);
    if (type == "LA") return;
    if (type == "GI" || type == "GC") return guest_in(link, text);
    if (type == "GO") {
        str room = pms_record_field(text, "RN");
        // Link records name one room, so it stands for both the station and the room that the UHLL
        // check-out passes separately.
        return pms_check_out_station(link.domain, room, room);
    }
    if (type == "RE") return room_dnd(link, text);
    if (type == "WR") return wakeup_request(link, text);
    log_domain_message(log_category::bill, 4, link.domain, "PMS: Unknown message type: %s", format_arg_str(type));
}
