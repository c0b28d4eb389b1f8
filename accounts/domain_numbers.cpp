/*
 * Brings a domain's stored numbers in line with its current number settings. Aliases come first,
 * then the address book and the cell phones, and trunks are set up last and on request. The alias
 * and address-book steps pass the displayed text through normalize_number and leave the stored
 * value alone when the result is empty.
 */
#include "accounts/domain_numbers.h"

#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/deletion_services.h"
#include "accounts/number_form.h"
#include "accounts/user_creation.h"
#include "core/decimal.h"
#include "db/schema.h"

namespace {

void normalize_aliases(int32_t domain, const str& id) {
    db_table& aliases = memory_table(table_id::user_alias);
    for (int alias : aliases.select(str("domain"), id)) {
        str global = normalize_number(domain, aliases.get(alias, str("display")));
        if (global.empty()) continue;
        // The search covers this alias too, so one that already has its global form is skipped. If
        // aliases 4 and 8 both give "+49301", 4 takes it and 8 then finds it in use and keeps its
        // old name.
        if (global.at(0) == '+' && aliases.find(str("name"), global) != 0) continue;
        aliases.set(alias, str("name"), global, db_write::notify);
    }
}

// (display column, global column) of an address-book entry.
constexpr const char* entry_numbers[][2] = {
    {"display_number", "number"}, {"display_mobile", "mobile"}, {"display_fax", "fax"}};

void normalize_address_book(int32_t domain, const str& id) {
    db_table& entries = memory_table(table_id::adrbook);
    for (int entry : entries.select(str("domain"), id)) {
        bool changed = false;
        for (const auto& [display, global] : entry_numbers) {
            str number = normalize_number(domain, entries.get(entry, str(display)));
            if (number.empty() || number == entries.get(entry, str(global))) continue;
            // Stored without a write of its own; the one write_row below covers all changed
            // columns of the entry.
            entries.set(entry, str(global), number, db_write::none);
            changed = true;
        }
        if (changed) entries.write_row(entry, true);
    }
    if (auto invalidate = deletion_services().adrbook_cache_invalidate_domain) invalidate(domain);
}

void build_cell_rows(const str& id) {
    const db_table& cells = memory_table(table_id::cells);
    for (int account : memory_table(table_id::users).select2(str("domain"), id, str("type"), str("extensions"))) {
        // Tested once per account, before both columns, so rows built by storing "cell_dis" do not
        // keep "cell_in" from being stored.
        if (cells.find(str("user"), decimal(account)) != 0) continue;
        for (const char* column : {"cell_dis", "cell_in"}) {
            str number = get_account_setting(account, str(column));
            if (!number.empty()) set_account_settings(account, str(column), number);
        }
    }
}
}  // namespace

void normalize_domain_numbers(int32_t domain, bool with_trunks) {
    str id = decimal(domain);
    normalize_aliases(domain, id);
    normalize_address_book(domain, id);
    build_cell_rows(id);
    if (with_trunks) setup_domain_trunks(domain);
}
