// Fuzz target for the emergency locations, the DIDs and the phone binding:
// the first byte picks the resource and the caller (system or domain
// administrator), a line of query text may follow ("?...\n"), and the rest
// is the body, in a small world (two domains with extensions, a trunk).
// Beyond not crashing: every request gets exactly one answer, every DID row
// holds its number in its normal form, and every bound MAC is stored as 12
// upper-case hexadecimal digits.
#include <cstdint>
#include <cstdlib>

#include "accounts/number_form.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "fuzz_world.h"
#include "rest/did_numbers.h"
#include "rest/emergency_locations.h"
#include "rest/provisioned_phones.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

int32_t location_domain = 0;

void check_rows() {
    db_table& aliases = memory_table(table_id::user_alias);
    for (int32_t row : aliases.select(str("type"), str("did"))) {
        const str name = aliases.get(row, str("name"));
        const int32_t owner = aliases.get(row, str("domain")).to_int();
        if (name.empty() || !(normalize_number(owner, name) == name)) abort();
    }
    db_table& macs = memory_table(table_id::macs);
    for (int32_t row = macs.first(); row > 0; row = macs.next(row)) {
        const str adr = macs.get(row, str("adr"));
        if (adr.length() != 12) abort();
        for (int i = 0; i < 12; ++i)
            if (!((adr.at(i) >= '0' && adr.at(i) <= '9') || (adr.at(i) >= 'A' && adr.at(i) <= 'F'))) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        start_fuzz_world("number_location_request");
        location_domain = add_fuzz_domain("pbx.example");
        const int32_t other = add_fuzz_domain("other.example");
        for (const char* name : {"40", "41"})
            create_user(location_domain, 0, {str(name)}, str("extensions"), true, false);
        create_user(other, 0, {str("40")}, str("extensions"), true, false);
        db_table& trunks = memory_table(table_id::trunks);
        trunks.set(trunks.new_row(false), str("domain"), str(location_domain, 0), db_write::none);
        http_session admin;
        admin.level = session_level_system_admin;
        session_map()[str("system")] = admin;
        admin.level = session_level_domain_admin;
        admin.properties[str("domain")] = str(location_domain, 0);
        session_map()[str("domain")] = admin;
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 16384) return 0;
    str input(data + 1, static_cast<int>(size - 1));
    str query;
    if (input.length() > 0 && input.at(0) == '?') {
        const int end = input.find_char('\n');
        query = end < 0 ? input.mid(1) : input.substr(1, end - 1);
        input = end < 0 ? str() : input.mid(end + 1);
    }
    const char* methods[] = {"GET", "POST", "PUT", "DELETE"};
    const str method(methods[(data[0] >> 4) & 3]);
    http_request& c = fuzz_connection("POST /rest HTTP/1.1\r\nHost: pbx.example\r\n");
    c.set_session(str((data[0] & 0x40) != 0 ? "system" : "domain"));
    switch (data[0] & 7) {
        case 0:
            rest_domain_locations(c, location_domain, method, input, query);
            break;
        case 1:
            rest_domain_location(c, location_domain, method, input);
            break;
        case 2:
            rest_system_location(c, method, input, query);
            break;
        case 3:
            rest_system_did(c, method, input);
            break;
        case 4:
            rest_domain_did(c, location_domain, method, input);
            break;
        default:
            rest_system_prov_phones(c, method, input);
            break;
    }
    if (fuzz_status_lines(fuzz_sent_bytes()) != 1) abort();
    check_rows();
    connection_map().clear();
    return 0;
}
