// Fuzz target for search filters: the first byte is a filter element's tag,
// the rest its value, evaluated over the three kinds of entries of a small
// directory (an extension "Anna Berg", an address-book row, a synced
// contact) and written as log text.  Beyond not crashing: an evaluation
// gives the same answer twice, and the text grows at most a few characters
// per byte of filter.
#include <cstdint>
#include <cstdlib>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "interfaces/ldap/ldap_filter.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"

namespace {
int32_t new_row(table_id t, std::initializer_list<std::pair<const char*, str>> cells) {
    db_table& table = memory_table(t);
    int32_t id = table.new_row(false);
    for (const auto& [column, value] : cells) table.set(id, str(column), value, db_write::none);
    return id;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static http_request connection;
    static ldap_entry_ref entries[3];
    static bool ready = [] {
        enter_fuzz_scratch("ldap_filter");
        init_settings();
        init_tables();
        create_domain({str("pbx.example")});
        int32_t domain = find_domain_exact(str("pbx.example"));
        str d(domain, 0);
        int32_t account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        int32_t row = new_row(
            table_id::extensions,
            {{"first_name", str("Anna")}, {"display_name", str("Berg")}, {"email_address", str("anna@example.com")}});
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        new_row(table_id::cells, {{"user", str(account, 0)}, {"number", str("0170")}});
        memory_table(table_id::domains).set(domain, str("show_cell"), str("true"), db_write::none);
        int32_t book = new_row(table_id::adrbook, {{"domain", d},
                                                   {"first", str("Max")},
                                                   {"name", str("Miller")},
                                                   {"fax", str("911")},
                                                   {"position", str("Engineer")}});
        int32_t synced = new_row(table_id::syncedcontacts, {{"user", str(account, 0)}, {"first", str("Annika")}});
        connection.user_id = account;
        connection.domain_id = domain;
        entries[0] = {ldap_entry_kind::extension, account};
        entries[1] = {ldap_entry_kind::address_book, book};
        entries[2] = {ldap_entry_kind::synced_contact, synced};
        return true;
    }();
    (void)ready;
    if (size == 0 || size > 4096) return 0;
    const int32_t tag = data[0];
    str value(data + 1, static_cast<int>(size - 1));
    for (ldap_entry_ref entry : entries)
        if (ldap_filter_matches(connection, tag, value, entry) != ldap_filter_matches(connection, tag, value, entry))
            abort();
    if (ldap_filter_text(tag, value).length() > 4 * static_cast<int>(size) + 8) abort();
    return 0;
}
