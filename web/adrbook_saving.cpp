// Stand-in for storing one address-book entry from the forms and the REST
#include "web/adrbook_saving.h"

#include "accounts/deletion_services.h"
#include "accounts/number_form.h"
#include "core/decimal.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

db_table& book() { return memory_table(table_id::adrbook); }

// Every other shared entry of the domain with the code loses it.
void claim_domain_speed_dial(int32_t domain, int32_t entry, const str& code) {
    // An entry saved without a speed dial claims nothing, so the loop never selects on an empty
    // code.
    if (code.empty()) return;
    for (int other : book().select2(str("domain"), decimal(domain), str("speed"), code)) {
        // The entry being saved can be among the matches and must keep its code. A row with a
        // non-empty user is personal, and its speed dial may equal a shared one.
        if (other == entry || !book().get(other, str("user")).empty()) continue;
        log_domain_message(log_category::webserver, 5, domain,
                           "Setting speed dial number: %s is ambiguous, erasing old entry", format_arg_str(code));
        book().set(other, str("speed"), str(), db_write::silent);
    }
}

}  // namespace

// All checks come before the first write, so a rejected id leaves the table as it was.
void save_adrbook_entry(int32_t domain, bool domain_wide, const str& id, const adrbook_entry_fields& fields) {
    if (!domain_wide) return;
    int32_t entry = id.to_int();
    if (entry != 0 && (!book().exists(entry) || book().get(entry, str("domain")).to_int() != domain ||
                       !book().get(entry, str("user")).empty()))
        return;
    if (entry == 0) {
        // Domain and user are set on creation alone; for an existing row the check above has
        // already found both to fit.
        entry = book().new_row(false);
        book().set(entry, str("domain"), decimal(domain), db_write::none);
        book().set(entry, str("user"), str(), db_write::none);
    }
    // Each column is set with db_write::none, leaving the storing to the one write_row after the
    // last column.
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
    put("email", fields.email);
    put("melody", fields.melody);
    put("company", fields.company);
    put("category", fields.category);
    put("position", fields.position);
    put("dnc", str(fields.dnc ? "true" : "false"));
    put("speed", fields.speed);
    book().write_row(entry, true);
    // Runs after the row is written and needs the final id: for a new entry that is the one
    // new_row gave, not the 0 passed in.
    claim_domain_speed_dial(domain, entry, fields.speed);
    if (auto invalidate = deletion_services().adrbook_cache_invalidate_domain) invalidate(domain);
}
