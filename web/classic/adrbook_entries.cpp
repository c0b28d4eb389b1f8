// Address-book entries and their speed dials (see the header).
#include "web/classic/adrbook_entries.h"

#include <utility>

#include "accounts/account_change_services.h"
#include "accounts/deletion_services.h"
#include "accounts/number_form.h"
#include "accounts/value_checks.h"
#include "core/decimal.h"
#include "core/log.h"
#include "db/schema.h"
#include "web/classic/form_permissions.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// Stores one address-book entry in either the domain's shared book or an account's own, told apart
// by an empty or filled owner. The values are checked first, then the row is chosen or made,
// filled and written. Only after that are speed-dial clashes settled, since the claim functions
// need the entry's row number to leave it out. The cached books are dropped last, when the rows
// have their final contents.
db_table& book() { return memory_table(table_id::adrbook); }

// The row to write: a new one of the domain and owner for id 0, the row of
// that id when it is the domain's and the owner's, else 0.
int32_t entry_to_write(int32_t domain, const str& owner, const str& id) {
    int32_t entry = id.to_int();
    if (entry != 0) {
        // The owner is compared as text, so callers must pass the plain decimal form: "007" would
        // not match a row stored with "7". A row of another book gives 0, and the caller then
        // writes nothing.
        if (!book().exists(entry) || book().get(entry, str("domain")).to_int() != domain ||
            !(book().get(entry, str("user")) == owner))
            return 0;
        return entry;
    }
    // The new row holds just its domain and owner here. The caller fills the other columns and
    // writes the row.
    entry = book().new_row(false);
    book().set(entry, str("domain"), decimal(domain), db_write::none);
    book().set(entry, str("user"), owner, db_write::none);
    return entry;
}

// A shared entry concerns the whole domain, a personal one a single account. Both services are
// optional hooks, so each is tested before it is called.
void drop_cached_books(int32_t domain, const str& owner) {
    if (owner.empty()) {
        if (auto invalidate = deletion_services().adrbook_cache_invalidate_domain) invalidate(domain);
    } else if (auto invalidate = account_change_services_to_install().adrbook_cache_invalidate) {
        invalidate(owner.to_int());
    }
}

}  // namespace

void claim_domain_speed_dial(const str& domain, int32_t entry, const str& code) {
    // Entries without a speed dial hold an empty code, so searching for one would match them all
    // and log an erasure for each.
    if (code.empty()) return;
    for (int other : book().select2(str("domain"), domain, str("speed"), code)) {
        // The caller may have stored the code in this entry already, so the search can return the
        // entry itself. Without this test it would lose its own code.
        if (other == entry) continue;
        log_domain_message(log_category::webserver, 5, domain.to_int(),
                           "Setting speed dial number: %s is ambiguous, erasing old entry", format_arg_str(code));
        book().set(other, str("speed"), str(), db_write::notify);
    }
}

// The shared book is looked at before anything is erased, so a refusal leaves the owner's other
// entries as they were. True means the code was refused, and the caller must see that the entry
// does not hold it.
bool claim_user_speed_dial(const str& domain, const str& owner, int32_t entry, const str& code) {
    if (code.empty()) return false;
    if (!book().select3(str("domain"), domain, str("speed"), code, str("user"), str()).empty()) {
        log_domain_message(log_category::webserver, 5, domain.to_int(),
                           "Speed dial %s is already set under this domain. Don't overwrite it", format_arg_str(code));
        return true;
    }
    for (int other : book().select3(str("domain"), domain, str("speed"), code, str("user"), owner)) {
        if (other == entry) continue;
        log_domain_message(log_category::webserver, 5, domain.to_int(),
                           "Setting speed dial number: %s is already set, erasing old entry", format_arg_str(code));
        book().set(other, str("speed"), str(), db_write::notify);
    }
    return false;
}

bool store_adrbook_entry(int32_t domain, const str& owner, const str& id, const adrbook_entry_fields& fields,
                         adrbook_columns columns) {
    // A number or address of the wrong form stores nothing of the entry.
    for (const auto& [column, value] : {std::pair<const char*, const str*>{"number", &fields.number},
                                        {"mobile", &fields.mobile},
                                        {"fax", &fields.fax},
                                        {"email", &fields.email}})
        if (logged_refusal({refused_column_value(table_id::adrbook, str(column), *value), str(column)}, domain,
                           "Address book"))
            return false;
    // Runs after the checks because an id of 0 makes a row at once, and a refused value would
    // otherwise leave an empty entry behind.
    const int32_t entry = entry_to_write(domain, owner, id);
    if (entry == 0) return false;
    auto put = [&](const char* column, const str& value) { book().set(entry, str(column), value, db_write::none); };
    put("display_number", fields.number);
    put("number", normalize_number(domain, fields.number));
    put("display_mobile", fields.mobile);
    put("mobile", normalize_number(domain, fields.mobile));
    put("display_fax", fields.fax);
    put("fax", normalize_number(domain, fields.fax));
    put("first", fields.first);
    put("name", fields.name);
    put("type", fields.type);
    put("cmc", fields.cmc);
    put("comment", fields.comment);
    // With the classic form's columns, an existing entry keeps its stored e-mail, melody, company
    // and the rest. Writing them regardless would blank details that this form does not supply.
    if (columns == adrbook_columns::contact) {
        put("email", fields.email);
        put("melody", fields.melody);
        put("company", fields.company);
        put("category", fields.category);
        put("position", fields.position);
        put("dnc", str(fields.dnc ? "true" : "false"));
    }
    put("speed", fields.speed);
    book().write_row(entry, true);
    const str domain_text = decimal(domain);
    if (owner.empty()) {
        claim_domain_speed_dial(domain_text, entry, fields.speed);
    } else if (claim_user_speed_dial(domain_text, owner, entry, fields.speed)) {
        // Only the speed dial is taken back. The rest of the entry stays stored, and the function
        // still returns true.
        book().set(entry, str("speed"), str(), db_write::notify);
    }
    drop_cached_books(domain, owner);
    return true;
}

bool save_adrbook_entry(const http_request& c, int32_t domain, bool domain_wide, const str& id,
                        const adrbook_entry_fields& fields) {
    str owner;
    if (!domain_wide) {
        if (!c.has_session()) return false;
        owner = form_value(c.get_session().properties, "id");
        // An empty owner means the shared book further down, so a session without an account has
        // to stop here or its personal entry would be stored for the whole domain.
        if (owner.to_int() == 0) return false;
        // Brings the id to the plain decimal text that the owner comparison expects.
        owner = decimal(owner.to_int());
    }
    return store_adrbook_entry(domain, owner, id, fields, adrbook_columns::contact);
}
