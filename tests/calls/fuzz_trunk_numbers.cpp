// Fuzz target for what a trunk's caller controls on the way into the call
// routing: the called and calling numbers and addresses (number formats, an
// address put into context) and their match against destination rules
// (the rules text comes from the input too, as an administrator could write
// anything).  Input: rules, a line feed, then the number or address.
// Beyond not crashing: a converted number is the input itself, its digits,
// or "+" followed by digits only.
#include <cstdint>
#include <cstdlib>

#include "calls/number_formats.h"
#include "calls/trunk_destination.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

bool plus_digits(const str& text) {
    if (text.at(0) != '+') return false;
    for (int i = 1; i < text.length(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    return true;
}

bool only_digits(const str& text) {
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static int32_t trunk = [] {
        init_tables();
        ctrl_write_registry(setting_fill_chars, str(". -()/"), false);
        db_table& domains = memory_table(table_id::domains);
        int domain = domains.new_row(false);
        domains.set(domain, str("outbound_chars"), str("9"), db_write::none);
        db_table& trunks = memory_table(table_id::trunks);
        int id = trunks.new_row(false);
        trunks.set(id, str("domain"), str(domain, 0), db_write::none);
        trunks.set(id, str("glob"), str("row"), db_write::none);
        trunks.set(id, str("country_code"), str("44"), db_write::none);
        trunks.set(id, str("interoffice"), str("true"), db_write::none);
        return id;
    }();
    str input(data, static_cast<int>(size));
    int cut = input.find_char('\n');
    str rules = cut < 0 ? str() : input.left(cut);
    str number = cut < 0 ? input : input.mid(cut + 1);

    static const char* const formats[] = {"nanpa", "nanpa2", "aus", "row", "row2", "noplus", "no0", ""};
    for (const char* format : formats) {
        str out = format_number(0, number, str(format), str("44"), str("20"));
        if (!(out == number || plus_digits(out) || only_digits(out))) abort();
    }

    name_addr address(number);
    name_addr in_context = number_in_context(1, trunk, address);
    (void)in_context.to_string();
    (void)number_in_context(1, 0, address).to_string();

    memory_table(table_id::trunks).set(trunk, str("dial_extension"), rules, db_write::none);
    sip_uri called(str("sip:") + number.left(64) + "@gw");
    trunk_destination d = find_trunk_destination(trunk, called, address, address, address);
    if (d.account != 0 || d.alias != 0) abort();  // no accounts exist
    if (!d.destination.empty() && d.domain != 1) abort();
    return 0;
}
