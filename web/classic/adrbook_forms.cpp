// The address-book forms (see the header).
#include "web/classic/adrbook_forms.h"

#include "accounts/account_change_services.h"
#include "accounts/deletion_services.h"
#include "accounts/number_form.h"
#include "core/csv_text.h"
#include "core/decimal.h"
#include "core/log.h"
#include "db/schema.h"
#include "web/classic/adrbook_entries.h"
#include "web/classic/form_permissions.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// Handles the classic pages' address-book forms. An import picks the shared or the personal book,
// tests the right to it, and then reads the CSV text record by record, updating or adding entries
// in the table directly. A single entry from the form is instead handed to store_adrbook_entry.
// Both ways settle speed dials with the same claim functions, so a code is kept unambiguous
// however it arrives.
db_table& book() { return memory_table(table_id::adrbook); }

// One imported record's fields, in file order.
struct import_record {
    str first, last, number, speed, cmc, mobile, fax;
};

// The record is a copy because csv_next_field takes each field off its front. The order of the
// pointers is the column order of the file. A personal record stops after five fields, so its
// mobile and fax stay empty.
import_record read_record(str record, char separator, bool shared) {
    import_record r;
    str* fields[] = {&r.first, &r.last, &r.number, &r.speed, &r.cmc, &r.mobile, &r.fax};
    const int count = shared ? 7 : 5;
    for (int i = 0; i < count; ++i) *fields[i] = csv_next_field(record, separator);
    return r;
}

// Empties the book and imports every usable record of the CSV text into
// the shared book (`owner` empty) or the owner's book.
void import_book(int32_t domain, const str& owner, const str& csv, bool clear) {
    const str domain_text = decimal(domain);
    // The owner is part of the search, and it is empty for the shared book, so clearing one book
    // leaves the domain's others alone.
    if (clear) book().delete_rows(book().select2(str("domain"), domain_text, str("user"), owner));
    const bool shared = owner.empty();
    const char separator = csv_detect_separator(csv);
    // A working copy that csv_next_record shortens with each record. The loop ends when nothing is
    // left.
    str text = csv;
    while (!text.empty()) {
        const import_record r = read_record(csv_next_record(text), separator, shared);
        const str number = normalize_number(domain, r.number);
        if ((r.first.empty() && r.last.empty()) || number.empty()) continue;
        // Matching uses the normalised number, so two spellings of one number meet in the same
        // entry. A later record of the same file with that number updates the entry that the
        // earlier one made.
        const id_set found = book().select3(str("domain"), domain_text, str("user"), owner, str("number"), number);
        int32_t entry = found.empty() ? 0 : *found.begin();
        auto put = [&](const char* column, const str& value) {
            book().set(entry, str(column), value, db_write::none);
        };
        if (entry == 0) {
            entry = book().new_row(false);
            put("domain", domain_text);
            put("user", owner);
            // Set for new rows only, as a row that was found holds this number already.
            put("number", number);
        }
        put("display_number", r.number);
        put("cmc", r.cmc);
        put("first", r.first);
        put("name", r.last);
        // The personal layout has no mobile or fax columns, so an updated personal entry keeps the
        // ones it has.
        if (shared) {
            put("mobile", normalize_number(domain, r.mobile));
            put("display_mobile", r.mobile);
            put("fax", normalize_number(domain, r.fax));
            put("display_fax", r.fax);
        }
        book().write_row(entry, true);
        // A record without a "*" code leaves the speed dial of an updated entry as it was. It does
        // not clear it.
        if (!(r.speed.left(1) == "*")) continue;
        if (shared) {
            // A shared entry always gets its code, and the others then lose it. A personal entry
            // must ask first: if a shared entry holds the code, the new one is not stored and the
            // entry keeps its earlier speed dial.
            book().set(entry, str("speed"), r.speed, db_write::notify);
            claim_domain_speed_dial(domain_text, entry, r.speed);
        } else if (!claim_user_speed_dial(domain_text, owner, entry, r.speed)) {
            book().set(entry, str("speed"), r.speed, db_write::notify);
        }
    }
}

}  // namespace

void import_address_book(http_request& c) {
    const bool clear = form_value(c.params, "clear") == "true";
    const str csv = form_value(c.params, "csv");
    if (form_value(c.params, "mode") == "domain") {
        // Tested before the book is touched, since an import with "clear" begins by deleting rows.
        if (!is_domain_admin_request(c)) {
            log_domain_message(log_category::webserver, 3, c.domain_id, "Address book: shared import refused");
            return;
        }
        if (auto invalidate = deletion_services().adrbook_cache_invalidate_domain) invalidate(c.domain_id);
        return import_book(c.domain_id, str(), csv, clear);
    }
    const int32_t owner = form_value(c.get_session().properties, "id").to_int();
    // Without an account the records would be filed under the owner "0".
    if (owner == 0) return;
    if (auto invalidate = account_change_services_to_install().adrbook_cache_invalidate) invalidate(owner);
    import_book(c.domain_id, decimal(owner), csv, clear);
}

void keep_address_book_search(std::map<str, str>& properties, const std::map<str, str>& params) {
    // Both properties are overwritten each time, so a new search does not run with the previous
    // length.
    properties[str("search")] = form_value(params, "search");
    properties[str("maxlen")] = form_value(params, "maxlen");
}

void add_adrbook_entry(const std::map<str, str>& params, const str& domain, const str& user) {
    if (user.to_int() == 0) return;
    auto field = [&](const char* name) { return form_value(params, name); };
    adrbook_entry_fields fields;
    fields.number = field("number");
    fields.mobile = field("mobile");
    fields.fax = field("fax");
    fields.first = field("first");
    // The form calls the last name "last", while the entry and its table column call it "name".
    fields.name = field("last");
    fields.type = field("type");
    fields.cmc = field("cmc");
    fields.comment = field("comment");
    fields.speed = field("speed");
    // The account goes in as plain decimal text, so "0042" becomes "42" and matches the stored
    // owner. The e-mail and other contact details are not read from this form, and the chosen
    // column set leaves them unchanged.
    store_adrbook_entry(domain.to_int(), decimal(user.to_int()), field("adrbook"), fields, adrbook_columns::form);
}
