/*
 * Reads and writes UHLL messages and acts on the ones received. pms_receive takes the type from
 * the header, sends the acknowledgement, then looks the type up in uhll_handlers and gives the
 * handler a uhll_fields built from the rest of the text. read_field is the one walker over a field
 * list, shared by that map, the log text and pms_next_field. pms_header and pms_field are the
 * writing side, which the postings use too. The only state kept between messages is the
 * transaction counter.
 */
#include "interfaces/pms/uhll_messages.h"

#include <map>

#include "accounts/account_setting_store.h"
#include "apps/extension/do_not_disturb.h"
#include "core/format.h"
#include "core/log.h"
#include "interfaces/pms/pms_guest_events.h"
#include "interfaces/pms/pms_link.h"

namespace {

// Type 2, DMM code 3, the fixed 00 2, transaction 4 and sequence 4 characters; pms_header must
// write exactly this many, as pms_receive finds the numbers and the fields by position.
constexpr int32_t uhll_header_length = 15;
constexpr int32_t uhll_field_head = 6;
constexpr int32_t uhll_acknowledge = 45;
constexpr int32_t uhll_not_processed = 46;

// The field ids of the messages received, with their names in the log.
// clang-format off
#define UHLL_FIELDS(X)                                                            \
    X(text_string, 1, "TextString")     X(full_name, 8, "FullName")               \
    X(business_name, 18, "BusinessName") X(zip_code, 23, "ZipCode")               \
    X(restriction_limit, 89, "RestrictionLimit") X(account_number, 106, "AccountNumber") \
    X(generic_status, 144, "GenericStatus") X(guest_id, 163, "GuestId")           \
    X(language, 164, "Language")        X(new_station_number, 165, "NewstationNumber") \
    X(voice_did, 166, "VoiceDid")       X(data_did, 167, "DataDid")               \
    X(resync, 168, "Resync")            X(new_room_number, 169, "NewRoomNumber")  \
    X(unread_message_count, 171, "UnreadMessageCount") X(station_number, 174, "StationNumber") \
    X(room_number, 175, "RoomNumber")   X(inhibit, 177, "Inhibit")                \
    X(dmm, 178, "Dmm")                  X(password, 182, "Password")              \
    X(access_level, 183, "AccessLevel") X(rate, 200, "Rate")                      \
    X(vendor_specific_field, 201, "VendorSpecificField")
// clang-format on

enum uhll_field : int32_t {
// The enum and field_name both expand UHLL_FIELDS, so a new field needs one entry there. A
// repeated id does not compile, because it would be a duplicate case label.
#define UHLL_FIELD_ENUM(name, id, text) name = id,
    UHLL_FIELDS(UHLL_FIELD_ENUM)
#undef UHLL_FIELD_ENUM
};

const char* field_name(int32_t id) {
    switch (id) {
#define UHLL_FIELD_NAME(name, id, text) \
    case id:                            \
        return text;
        UHLL_FIELDS(UHLL_FIELD_NAME)
#undef UHLL_FIELD_NAME
    }
    return nullptr;
}

// A fixed list of value texts read from a number: a number outside the
// list gives the default entry.
struct value_table {
    // Only the pointer is kept, so the array must outlive the table; make_table takes the count
    // from the array's type, which keeps the two in step.
    const char* const* texts;
    int32_t count;
    int32_t default_index;

    const char* text(int32_t number) const { return texts[number >= 0 && number < count ? number : default_index]; }
};
template <int32_t N>
constexpr value_table make_table(const char* const (&texts)[N], int32_t default_index) {
    return {texts, N, default_index};
}
constexpr const char* language_texts[] = {"en", "sp", "fr", "it", "jp", "de"};
constexpr const char* restriction_texts[] = {"All Allowed", "All Restricted", "Toll Restricted", "Local Only",
                                             "Internal Only"};
constexpr const char* dnd_texts[] = {"false", "true"};
constexpr const char* inhibit_texts[] = {"allowed", "disallowed"};
constexpr const char* vip_texts[] = {"Not a VIP", "VIP"};
constexpr value_table pms_language = make_table(language_texts, 0);
constexpr value_table pms_restriction_level = make_table(restriction_texts, 0);
constexpr value_table pms_dnd_state = make_table(dnd_texts, 0);
constexpr value_table pms_inhibit = make_table(inhibit_texts, 0);
constexpr value_table pms_vip_status = make_table(vip_texts, 0);

bool three_digits(const str& list, int32_t at) {
    for (int32_t i = at; i < at + 3; ++i)
        if (list.at(i) < '0' || list.at(i) > '9') return false;
    return true;
}

// The field at `at`, moving `at` past it; false at the end of the list or
// at a head that is not two runs of three digits.
bool read_field(const str& list, int32_t& at, int32_t& id, str& value) {
    // The position may already lie past the end after a value that was cut short; the difference
    // is then negative and the walk stops here.
    if (list.length() - at < uhll_field_head || !three_digits(list, at) || !three_digits(list, at + 3)) return false;
    id = list.substr_shared(at, 3).to_int();
    int32_t length = list.substr_shared(at + 3, 3).to_int();
    value = list.substr(at + uhll_field_head, length);
    // Moves by the stated length, not by that of the value found. In 174003101 the id is 174, the
    // length 3 and the value 101, and the position goes from 0 to 9. The cut text 1740031 gives
    // the value 1 and the same 9, now past the end, which is how pms_fields_text notices the cut.
    at += uhll_field_head + length;
    return true;
}

// The last value of each field id of a message.
struct uhll_fields {
    std::map<int32_t, str> values;

    explicit uhll_fields(const str& list) {
        int32_t id = 0;
        str value;
        // Assigning through the index lets a later field replace an earlier one with the same id.
        for (int32_t at = 0; read_field(list, at, id, value);) values[id] = value;
    }
    str as_sent(int32_t id) const {
        auto it = values.find(id);
        return it == values.end() ? str() : it->second;
    }
    str text(int32_t id) const { return as_sent(id).trim_set(str(" \t\r\n")); }
    int32_t number(int32_t id) const { return as_sent(id).to_int(); }
    format_arg arg(int32_t id) const { return format_arg_str(text(id)); }
};

void log_bill(const pms_link& link, int level, const char* format_text, auto... args) {
    log_domain_message(log_category::bill, level, link.domain, format_text, args...);
}

void station_check_in(pms_link& link, const uhll_fields& f) {
    pms_check_in_station(link.domain, f.text(full_name), f.text(station_number));
    pms_set_access_level(link.domain, f.text(station_number), f.text(access_level));
}

void station_check_out(pms_link& link, const uhll_fields& f) {
    pms_check_out_station(link.domain, f.text(station_number), f.text(room_number));
}

void room_move(pms_link& link, const uhll_fields& f) {
    log_bill(link, 6, "PMS: room_move. Name=%s, account=%s, new station=%s, new room=%s, old station=%s, old room=%s",
             f.arg(full_name), f.arg(account_number), f.arg(new_station_number), f.arg(new_room_number),
             f.arg(station_number), f.arg(room_number));
    // Only the room numbers drive the move; the station numbers and the account number appear in
    // the log alone.
    pms_move_room(link.domain, f.text(full_name), f.text(room_number), f.text(new_room_number));
}

void station_dnd(pms_link& link, const uhll_fields& f) {
    // Any generic status other than 1 reads as false, so an unknown number switches DND off.
    str state(pms_dnd_state.text(f.number(generic_status)));
    log_bill(link, 6, "PMS: dnd %s on station %s", format_arg_str(state), f.arg(station_number));
    int32_t account = pms_station_account(link.domain, f.text(station_number));
    if (account != 0) set_extension_dnd(account, state, str(), str("eot"));
}

void directed_message(pms_link& link, const uhll_fields& f) {
    log_bill(link, 3, "PMS: Directed Message Text=%s, DMM=%s", f.arg(text_string), f.arg(dmm));
}

// Type 48 changes no account here: the check-in that does is type 14, in station_check_in. The
// same split holds between guest_check_out and station_check_out.
void guest_check_in(pms_link& link, const uhll_fields& f) {
    log_bill(link, 3, "PMS: Checking in guest %s account=%s to room %s station=%s", f.arg(full_name),
             f.arg(account_number), f.arg(station_number), f.arg(room_number));
}

void guest_check_out(pms_link& link, const uhll_fields& f) {
    log_bill(link, 3, "PMS: Checking out guest %s from room %s station=%s", f.arg(full_name), f.arg(station_number),
             f.arg(room_number));
}

void guest_swap(pms_link& link, const uhll_fields& f) {
    log_bill(link, 3, "PMS: swapped guest from room %s station=%s to room %s station %s", f.arg(station_number),
             f.arg(room_number), f.arg(new_station_number), f.arg(new_room_number));
}

void credit_limit(pms_link& link, const uhll_fields& f) {
    log_bill(link, 3, "PMS: station %s has %s as credit limit, inhibit = %s", f.arg(station_number),
             format_arg_str(f.as_sent(restriction_limit)), format_arg_cstr(pms_inhibit.text(f.number(inhibit))));
    // The limit is passed on as sent, without the trimming that the station number gets; the
    // inhibit value is only logged.
    pms_set_credit(link.domain, f.text(station_number), f.as_sent(restriction_limit));
}

// Logs the level without storing it; the access level that this code applies comes with the type
// 14 check-in.
void access_level_notice(pms_link& link, const uhll_fields& f) {
    log_bill(link, 3, "PMS: Access level %s has been set on extension %s",
             format_arg_cstr(pms_restriction_level.text(f.number(access_level))), f.arg(station_number));
}

// Audio languages by the PMS's language number; the PMS's Japanese (4)
// has no prompts here and falls back to English.
str audio_language(int32_t number) {
    switch (number) {
        case 1:
            return str("sp");
        case 2:
            return str("fr");
        case 3:
            return str("it");
        case 5:
            return str("de");
    }
    return str("en");
}

void station_language(pms_link& link, const uhll_fields& f) {
    int32_t number = f.number(language);
    // The log uses the full language table while the setting uses audio_language, so number 4 is
    // logged as jp but stored as en.
    log_bill(link, 3, "PMS: station %s is set to use language %s", f.arg(station_number),
             format_arg_cstr(pms_language.text(number)));
    int32_t account = pms_station_account(link.domain, f.text(station_number));
    if (account != 0) set_account_settings(account, str("lang_audio"), audio_language(number));
}

void station_status(pms_link& link, const uhll_fields& f) {
    log_bill(link, 3, "PMS: station %s is set to %s status", f.arg(station_number),
             format_arg_cstr(pms_vip_status.text(f.number(generic_status))));
}

struct uhll_handler_row {
    int32_t type;
    void (*handle)(pms_link& link, const uhll_fields& fields);
};
constexpr uhll_handler_row uhll_handlers[] = {
    {14, station_check_in}, {15, station_check_out},   {18, room_move},        {19, station_dnd},
    {47, directed_message}, {48, guest_check_in},      {49, guest_check_out},  {52, guest_swap},
    {54, credit_limit},     {60, access_level_notice}, {63, station_language}, {64, station_status},
};

}  // namespace

// Type 45, code zel, transaction 12 and sequence 9999 give 45zel0000129999. The code's length is
// checked because any other would shift the numbers away from their fixed positions.
str pms_header(const pms_link& link, int32_t type, int32_t transaction, int32_t sequence) {
    str dmm = link.dmm;
    if (dmm.length() != 3) {
        log_bill(link, 8, "PMS: DMM should be three characters. DMM = %s. Assigning 'zel'.", format_arg_str(dmm));
        dmm = str("zel");
    }
    return str("%02d%s00%04d%04d", format_arg_int(type), format_arg_str(dmm), format_arg_int(transaction),
               format_arg_int(sequence));
}

int32_t pms_next_transaction() {
    static int32_t counter = 0;
    // 9998 still counts up to 9999, and 9999 goes back to 1, so the number fits the header's four
    // digits and is never 0. The counter has no lock of its own and relies on the mutex its
    // callers hold.
    counter = counter > 9998 ? 1 : counter + 1;
    return counter;
}

// Id 174 with the value 101 gives 174003101. The value must not exceed 999 bytes, or its length no
// longer fits the three digits that read_field expects.
str pms_field(int32_t id, const str& value) {
    return str("%03d%03d", format_arg_int(id), format_arg_int(value.length())) + value;
}

bool pms_next_field(str& list, int32_t& id, str& value) {
    int32_t at = 0;
    bool taken = read_field(list, at, id, value);
    // Whatever follows a malformed head is dropped with it, so a caller looping on the result
    // comes to an end; id and value then keep their former contents.
    list = taken ? list.mid(at) : str();
    return taken;
}

str pms_fields_text(const str& list) {
    str text;
    int32_t id = 0;
    str value;
    // A field cut short by the end of the text is left out.
    for (int32_t at = 0; read_field(list, at, id, value) && at <= list.length();) {
        const char* name = field_name(id);
        text += name ? str(" %s=", format_arg_cstr(name)) : str(" %d=", format_arg_int(id));
        text += value;
        text += "\r\n";
    }
    return text;
}

void pms_receive(pms_link& link, const str& text) {
    int32_t type = text.left(2).to_int();
    // Acknowledgements are not answered, or two systems that both acknowledge would keep replying
    // to each other.
    if (type == uhll_acknowledge || type == uhll_not_processed) return;
    int32_t transaction = text.substr(7, 4).to_int();
    int32_t sequence = text.substr(11, 4).to_int();
    str list = text.length() > uhll_header_length ? text.mid(uhll_header_length) : str();
    // Also goes out for a type without a handler, so it confirms receipt, not that a change was
    // made.
    pms_send(link, pms_header(link, uhll_acknowledge, transaction, sequence));
    log_domain_message_lazy(log_category::bill, 8, link.domain, [&] {
        return str("PMS: Receive Type=%d Transaction=%d Sequence=%d%s", format_arg_int(type),
                   format_arg_int(transaction), format_arg_int(sequence), format_arg_str(pms_fields_text(list)));
    });
    for (const uhll_handler_row& row : uhll_handlers)
        if (row.type == type) {
            row.handle(link, uhll_fields(list));
            return;
        }
    log_bill(link, 5, "PMS: Unknown message type %d", format_arg_int(type));
}
