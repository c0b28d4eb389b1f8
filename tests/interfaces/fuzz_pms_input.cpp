// Fuzz target for the hotel PMS link's input: the frame splitter over the
// bytes in two reads (cut at the first byte's value), for both message
// variants, with the UHLL field reader and the link-record field reader
// over every frame; then the same bytes through the link's input handling
// of a domain with the rooms 101 and 102, once as UHLL messages and once
// as link records, whose handlers change the rooms (the link has no
// address, so nothing is sent).  Beyond not crashing: the splitter always
// shrinks the buffer when it takes a frame, the field walk always moves
// forward, and the input kept stays within its bound.
#include <cstdint>
#include <cstdlib>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/installs.h"
#include "interfaces/pms/pms_framing.h"
#include "interfaces/pms/pms_link.h"
#include "interfaces/pms/pms_link_records.h"
#include "interfaces/pms/uhll_messages.h"
#include "system/registry.h"

namespace {

void split(const str& all, int cut, bool link_records) {
    str buffer = all.left(cut);
    for (int round = 0; round < 2; ++round) {
        str frame;
        for (int before = buffer.length(); pms_take_frame(buffer, link_records, frame); before = buffer.length()) {
            if (buffer.length() >= before || frame.length() >= before) abort();
            pms_fields_text(frame);
            str list = frame;
            int32_t id = 0;
            str value;
            for (int left = list.length(); pms_next_field(list, id, value); left = list.length())
                if (list.length() >= left || id < 0 || id > 999) abort();
            for (const char* key : {"RN", "GF", "GN", "RO", "DN", "TI", "|"})
                if (pms_record_field(frame, key).length() >= frame.length() && !frame.empty()) abort();
        }
        buffer += all.mid(cut);
    }
}

int32_t hotel() {
    init_tables();
    init_settings();
    install_accounts();
    install_interfaces();
    create_domain({str("hotel.test")});
    int32_t domain = find_domain_exact(str("hotel.test"));
    for (const char* room : {"101", "102"}) {
        int32_t account = create_user(domain, 0, {str(room)}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    }
    return domain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int32_t domain = hotel();
    if (size == 0 || size > 1 << 20) return 0;
    str all(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    int cut = all.empty() ? 0 : data[0] % (all.length() + 1);
    split(all, cut, false);
    split(all, cut, true);
    for (const char* variant : {"", "gcpabx"}) {
        pms_link& link = pms_links()[domain];
        link.domain = domain;
        link.variant = str(variant);
        link.dmm = str("ABC");
        pms_on_input(domain, all.left(cut));
        pms_on_input(domain, all.mid(cut));
        if (find_pms_link(domain)->input.length() > pms_input_limit) abort();
        pms_links().clear();
    }
    return 0;
}
