// Address-book lists and contact synchronisation (see
// address_book_entries.h).
#include "trunks/address_book_entries.h"

#include <map>
#include <utility>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/number_form.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/db_table.h"
#include "db/schema.h"

namespace {

// The form shown to users wins; the stored form stands in when nothing was entered for display.
str either(const str& shown, const str& stored) { return shown.empty() ? stored : shown; }

// Tests one row against a filter that the caller has already lower-cased. The main number is tried
// both as displayed and as stored, while mobile and fax are tried as displayed, their stored form
// counting only when the display column is empty.
bool row_matches(const db_table& book, int row, const str& filter) {
    if (filter.empty()) return true;
    auto get = [&](const char* column) { return book.get(row, str(column)); };
    const str values[] = {either(get("display_number"), get("number")),
                          get("number"),
                          either(get("display_mobile"), get("mobile")),
                          either(get("display_fax"), get("fax")),
                          get("first"),
                          get("name"),
                          get("cmc"),
                          get("speed"),
                          get("email"),
                          get("position"),
                          get("company"),
                          get("category")};
    for (const str& v : values)
        if (filter_matches(filter, v)) return true;
    return false;
}

// The values are matched to the format by position, so a new field needs its key and its argument
// at the same place. The column "name" goes out as "last", and "dnc" becomes a bare boolean: any
// value but "true" reads as false.
str entry_json(const db_table& book, int row) {
    auto get = [&](const char* column) { return format_arg_str(book.get(row, str(column))); };
    return str("{\"id\":%d,\"number\":%j,\"mobile\":%j,\"fax\":%j,\"first\":%j,\"last\":%j,\"company\":%j,"
               "\"position\":%j,\"cmc\":%j,\"speed\":%j,\"email\":%j,\"type\":%j,\"dnc\":%s,\"melody\":%j,"
               "\"category\":%j}",
               format_arg_int(row), get("number"), get("mobile"), get("fax"), get("first"), get("name"),
               get("company"), get("position"), get("cmc"), get("speed"), get("email"), get("type"),
               format_arg_cstr(book.get(row, str("dnc")) == "true" ? "true" : "false"), get("melody"),
               get("category"));
}

}  // namespace

// Lowers the text but not the filter, so a caller must pass the filter in lower case: "ann" is
// found in "Joanna", "Ann" would not be.
bool filter_matches(const str& filter, const str& text) { return filter.empty() || text.to_lower().find(filter) >= 0; }

str address_book_entry_json(int32_t domain, int32_t account, const str& filter, int32_t page_size, int32_t page,
                            bool domain_book) {
    // Lowered once here, because filter_matches leaves the filter as it is.
    str search = filter.to_lower();
    if (page_size < 1) page_size = 10;
    if (page < 0) page = 0;
    const db_table& book = memory_table(table_id::adrbook);
    id_set rows = domain_book ? book.select2(str("domain"), decimal(domain), str("user"), str())
                              : book.select(str("user"), decimal(account));
    // Equal keys keep ascending row ids: rows are visited in id order.
    std::multimap<str, int> sorted;
    for (int row : rows) {
        if (!row_matches(book, row, search)) continue;
        // The trim lets an entry without a first name sort by its last name: "" and "Smith" give "
        // Smith", which becomes "Smith" instead of sorting under the blank.
        str key = str("%s %s", format_arg_str(book.get(row, str("first"))), format_arg_str(book.get(row, str("name"))));
        sorted.emplace(key.trim_set(str(" \t\r\n")), row);
    }
    // Widened before the multiplication, so a large page number cannot overflow 32 bits.
    int64_t from = static_cast<int64_t>(page_size) * page;
    int64_t to = from + page_size;
    std::vector<str> printed;
    int64_t c = 0;
    // Counts through the sorted matches and builds JSON for the requested page alone. With a page
    // size of 10 and page 2, from is 20 and to is 30: entries 20 to 29 are printed and the loop
    // stops at c = 30. A page past the end prints no entries.
    for (const auto& [key, row] : sorted) {
        if (c >= to) break;
        if (c++ >= from) printed.push_back(entry_json(book, row));
    }
    return str("[%s]", format_arg_str(join(printed, ',')));
}

namespace {
// The account's entry of these names: the last in id order; 0 for none.
int32_t synced_entry(const str& domain, const str& account, const str& first, const str& last) {
    db_table& book = memory_table(table_id::adrbook);
    int32_t entry = 0;
    for (int row : book.select2(str("domain"), domain, str("user"), account))
        if (book.get(row, str("first")) == first && book.get(row, str("name")) == last) entry = row;
    return entry;
}
}  // namespace

void sync_address_book_contact(const str& domain, const str& account, const str& first, const str& last,
                               const str& number, const str& /*further*/, const str& mobile) {
    db_table& book = memory_table(table_id::adrbook);
    int32_t entry = synced_entry(domain, account, first, last);
    if (entry == 0) {
        // The owner and the names are set on creation because synced_entry finds the row by them
        // at the next synchronisation; without them each run would add another entry.
        entry = book.new_row(true);
        if (entry == 0) return;
        book.set(entry, str("domain"), domain, db_write::none);
        book.set(entry, str("user"), account, db_write::none);
        book.set(entry, str("first"), first, db_write::none);
        book.set(entry, str("name"), last, db_write::none);
        // The slot may be empty, so it is tested before the call. It is called for a new entry,
        // not for an update of an existing one.
        if (auto drop = account_change_services_to_install().adrbook_cache_invalidate) drop(account.to_int());
    }
    // With an empty number and mobile "555", "555" goes into display_number as it is and into
    // number in normalized form, and mobile is filled from it too.
    str shown = number.empty() ? mobile : number;
    int32_t d = domain.to_int();
    book.set(entry, str("display_number"), shown, db_write::none);
    book.set(entry, str("number"), normalize_number(d, shown), db_write::none);
    book.set(entry, str("mobile"), normalize_number(d, mobile), db_write::none);
    // The set calls above pass db_write::none; this one call then writes the finished row.
    book.write_row(entry, true);
}

void remove_synced_address_book_contact(const str& domain, const str& account, const str& first, const str& last) {
    int32_t entry = synced_entry(domain, account, first, last);
    // Without a matching entry nothing is deleted and the cache callback is not called.
    if (entry == 0) return;
    memory_table(table_id::adrbook).delete_row(entry);
    if (auto drop = account_change_services_to_install().adrbook_cache_invalidate) drop(account.to_int());
}
