/*
 * Turns call charges, room-status codes and DND changes into messages for the hotel's system. The
 * functions that take a domain find its link and hand over to those that take a link. Each of
 * these first asks posting_off, then builds either a map of two-letter keys for pms_build_record
 * or a UHLL header followed by numbered fields. Sending and reconnecting are left to pms_link, and
 * nothing is stored here.
 */
#include "interfaces/pms/pms_postings.h"

#include <map>

#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "calls/call_account_services.h"
#include "core/format.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/pms/pms_link.h"
#include "interfaces/pms/pms_link_records.h"
#include "interfaces/pms/uhll_messages.h"

namespace {

constexpr int32_t uhll_room_status = 17;
constexpr int32_t uhll_dnd = 19;
constexpr int32_t uhll_call_charge = 67;
constexpr int32_t posting_sequence = 9999;

// Only the exact text "false" switches a posting off.
bool posting_off(const pms_link& link, const char* column) {
    return memory_table(table_id::domains).get(link.domain, str(column)) == "false";
}

str uhll_posting_header(const pms_link& link, int32_t type) {
    return pms_header(link, type, pms_next_transaction(), posting_sequence);
}

bool begins_with(const str& text, const str& head) { return text.left(head.length()) == head; }

// "L" local, "LD" long distance (the domain's country), "F" foreign.
str call_class(int32_t domain, const str& number) {
    // The longer prefix has to be tested first, since a local number also begins with the country.
    // With country code 1 and area code 212, a number starting +1212 gives L, +1310 gives LD and
    // +44 gives F.
    db_table& domains = memory_table(table_id::domains);
    str country = str("+") + domains.get(domain, str("country_code"));
    if (begins_with(number, country + domains.get(domain, str("area_code")))) return str("L");
    if (begins_with(number, country)) return str("LD");
    return str("F");
}

// The room-status value of a link record: by the code, higher by one for
// a room that is checked in.
str record_room_status(const str& status, bool checked_in) {
    // Code 2 gives 1, or 2 when the room is checked in; code 8 gives 5 or 6; a code not listed
    // below, such as 1 or 7, keeps the base and gives 3 or 4.
    int32_t base = 3;
    if (status == "2" || status == "3" || status == "4" || status == "5" || status == "6" || status == "9")
        base = 1;
    else if (status == "8")
        base = 5;
    return str(base + (checked_in ? 1 : 0), 0);
}

}  // namespace

void pms_post_call_charge(pms_link& link, const str& number, const str& charge, const str& room,
                          const local_time& start, int32_t duration) {
    if (posting_off(link, "uhll_call_charge")) return;
    // The local form is only what the PMS is shown; call_class below gets the number as stored,
    // because its prefixes start with a plus sign.
    str local = call_to_local_number(link.domain, number);
    pms_date_time_text when = pms_date_time(link, start);
    int32_t seconds = duration < 0 ? 0 : duration;
    if (link.link_records()) {
        // 3725 seconds become 010205 here, while the UHLL field below has no hours and gives
        // 62:05; its minutes take a third digit from 100 minutes on.
        str length("%02d%02d%02d", format_arg_int(seconds / 3600), format_arg_int(seconds % 3600 / 60),
                   format_arg_int(seconds % 60));
        std::map<str, str> fields = {
            {str("DA"), when.date}, {str("DD"), local},
            {str("DU"), length},    {str("PC"), call_class(link.domain, number)},
            {str("PT"), str("C")},  {str("RN"), room},
            {str("TA"), charge},    {str("TI"), when.time},
        };
        return pms_send_record(link, pms_build_record(str("PS"), fields));
    }
    str text = uhll_posting_header(link, uhll_call_charge) + pms_field(25, local);
    // An empty charge drops the field from the UHLL message, whereas the link record above keeps
    // TA with an empty value.
    if (!charge.empty()) text += pms_field(149, charge);
    text += pms_field(174, room) + pms_field(196, when.date) + pms_field(197, when.time) +
            pms_field(198, str("%02d:%02d", format_arg_int(seconds / 60), format_arg_int(seconds % 60)));
    pms_send(link, text);
}

void pms_send_room_status(pms_link& link, const str& room, const str& status) {
    if (posting_off(link, "uhll_maid_code")) return;
    if (link.link_records()) {
        bool checked_in = get_account_setting(find_account(link.domain, room), str("checked_in")) == "true";
        std::map<str, str> fields = {{str("RN"), room}, {str("RS"), record_room_status(status, checked_in)}};
        return pms_send_record(link, pms_build_record(str("RE"), fields));
    }
    pms_send(link, uhll_posting_header(link, uhll_room_status) + pms_field(174, room) + pms_field(144, status));
}

void pms_send_dnd(pms_link& link, const str& room, const str& state) {
    if (posting_off(link, "uhll_dnd")) return;
    if (link.link_records()) {
        // A DND change and a room status both go out as RE; the key DN or RS tells them apart.
        std::map<str, str> fields = {{str("DN"), str(state == "1" ? "Y" : "N")}, {str("RN"), room}};
        return pms_send_record(link, pms_build_record(str("RE"), fields));
    }
    pms_send(link,
             uhll_posting_header(link, uhll_dnd) + pms_field(174, room) + pms_field(175, room) + pms_field(144, state));
}

bool pms_domain_call_charge(int32_t domain, const str& number, const str& charge, const str& room,
                            const local_time& start, int32_t duration) {
    pms_link* link = find_pms_link(domain);
    if (!link) return false;
    pms_post_call_charge(*link, number, charge, room, start, duration);
    // True means that the domain has a link, even when its charge posting is switched off and
    // nothing was sent.
    return true;
}

void pms_domain_room_status(int32_t domain, const str& room, const str& status) {
    if (pms_link* link = find_pms_link(domain)) pms_send_room_status(*link, room, status);
}

void pms_domain_dnd(int32_t domain, const str& room, const str& state) {
    if (pms_link* link = find_pms_link(domain)) pms_send_dnd(*link, room, state);
}
