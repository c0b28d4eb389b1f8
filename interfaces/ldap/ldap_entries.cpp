/*
 * Reads the attributes of directory entries from the in-memory tables and compares them with
 * search filters. An entry is an extension, an address book row or a synced contact, and one
 * function per kind maps an attribute to a table cell, an account setting or a fixed word.
 * Returned values and filter matches both pass through entry_value, which is told the side asked
 * for because a few attributes differ between the two. The code keeps no state, so each call sees
 * the tables as they are at that moment.
 */
#include "interfaces/ldap/ldap_entries.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "interfaces/email/email_addresses.h"
#include "provisioning/number_formats.h"
#include "system/registry.h"

namespace {

// Maps one spelling of an attribute to its enum value; several spellings may share a value, as
// "sn" and "surname" do.
struct attribute_name {
    const char* name;
    ldap_attribute attribute;
    bool returned;  // false: only filters may name it
};

constexpr attribute_name attribute_names[] = {
    {"cn", ldap_attribute::cn, true},
    {"commonname", ldap_attribute::cn, true},
    {"sn", ldap_attribute::sn, true},
    {"surname", ldap_attribute::sn, true},
    {"gn", ldap_attribute::gn, true},
    {"givenname", ldap_attribute::gn, true},
    {"telephonenumber", ldap_attribute::telephone_number, true},
    {"mobile", ldap_attribute::mobile, true},
    {"mobiletelephonenumber", ldap_attribute::mobile, true},
    {"fax", ldap_attribute::fax, true},
    {"jpegphoto", ldap_attribute::jpeg_photo, true},
    {"title", ldap_attribute::title, true},
    {"mail", ldap_attribute::mail, true},
    {"xmpp", ldap_attribute::xmpp, true},
    {"company", ldap_attribute::company, true},
    {"category", ldap_attribute::category, true},
    {"objectclass", ldap_attribute::object_class, true},
    {"objectcategory", ldap_attribute::object_category, true},
    {"department", ldap_attribute::department, false},
    {"building", ldap_attribute::building, false},
};

// Which view of a value is asked for.
enum class value_side { returned, filter };

// Borrowed from the table: a filter reads a few cells of every candidate
// row, and a copy of each cost more than the comparison.
const str& cell(table_id table, int32_t row, const char* column) {
    return memory_table(table).cell(row, str(column));
}

// An extension entry is known by its row in the users table, while its names stand in the
// extensions table; the "id" cell of the users row links the two. If account 17 has "5" there, its
// names come from extensions row 5.
int32_t extension_row_of(int32_t account) { return cell(table_id::users, account, "id").to_int(); }

str name_format(int32_t domain) {
    str format = cell(table_id::domains, domain, "display_format");
    // A domain without a format of its own uses the system-wide setting.
    return format.empty() ? ctrl_read_registry(setting_nameformat) : format;
}

// First and last name in the domain's format.
str formatted_name(int32_t domain, const str& first, const str& last) {
    // For first name Anna and last name Berg, "l_space_f" gives "Berg Anna", "f_comma_l" gives
    // "Anna, Berg" and "l_comma_f" gives "Berg, Anna". Every other format, the empty one included,
    // gives "Anna Berg".
    const str format = name_format(domain);
    if (format == "l_space_f") return last + str(" ") + first;
    if (format == "f_comma_l") return first + str(", ") + last;
    if (format == "l_comma_f") return last + str(", ") + first;
    return first + str(" ") + last;
}

// A person's display name: a name alone stands for itself.
str person_name(int32_t domain, const str& first, const str& last) {
    // Without these two checks a lone "Berg" would come out of "l_comma_f" as "Berg, " with a
    // dangling separator.
    if (first.empty()) return last;
    if (last.empty()) return first;
    return formatted_name(domain, first, last);
}

// Surname and given name of a first and last name: the first name is the
// surname when there is no last name.
void split_name(const str& first, const str& last, str& given_name, str& surname) {
    if (last.empty()) {
        // given_name is left as it was here, so callers must pass in an empty string.
        surname = first;
        return;
    }
    surname = last;
    given_name = first;
}

str localised(int32_t domain, table_id table, int32_t row, const char* column) {
    return to_local_number(domain, cell(table, row, column));
}

// The cell phone of the account when the domain shows cell phones.
str shown_cell_phone(int32_t domain, int32_t account) {
    // Any cell text other than exactly "true" hides the number, from filters as well as from
    // results, because both sides read it here.
    if (!(cell(table_id::domains, domain, "show_cell") == "true")) return str();
    const db_table& cells = memory_table(table_id::cells);
    return to_local_number(domain, cells.get(cells.find(str("user"), str(account, 0)), str("number")));
}

str picture(int32_t account) {
    const db_table& images = memory_table(table_id::images);
    int32_t row =
        images.find3(str("user"), str(account, 0), str("category"), str("picture"), str("resolution"), str("150x150"));
    return images.get(row, str("content"));
}

// The values of the three kinds: false when the kind has no such attribute
// (a filter then matches nothing; a search returns nothing).
bool extension_value(int32_t domain, ldap_attribute attribute, int32_t account, value_side side, str& out) {
    const int32_t row = extension_row_of(account);
    switch (attribute) {
        case ldap_attribute::cn:
            out = extension_display_name(domain, row);
            return true;
        case ldap_attribute::sn: {
            str given;
            // split_name fills both parts, so the one not asked for goes into a local that is
            // thrown away.
            extension_split_name(row, given, out);
            return true;
        }
        case ldap_attribute::gn: {
            str surname;
            extension_split_name(row, out, surname);
            return true;
        }
        case ldap_attribute::telephone_number:
            // The telephone number of an extension is its account name, passed on without
            // conversion to the local format.
            out = account_name(account);
            return true;
        case ldap_attribute::mobile:
            out = shown_cell_phone(domain, account);
            return true;
        case ldap_attribute::jpeg_photo:
            // Refused before the image is read, so no filter on the photo matches an extension,
            // not even a test for presence.
            if (side == value_side::filter) return false;
            out = picture(account);
            return true;
        case ldap_attribute::title:
            out = get_account_setting(account, str("position"));
            return true;
        case ldap_attribute::mail:
            // The setting may hold several addresses separated by semicolons; only the first that
            // parses is used.
            out = first_email_address(get_account_setting(account, str("email_address")));
            return true;
        case ldap_attribute::xmpp:
            out = get_account_setting(account, str("xmpp_adr"));
            return true;
        case ldap_attribute::company:
            // An extension's company is the display name of its domain.
            out = cell(table_id::domains, domain, "display");
            return true;
        case ldap_attribute::object_class:
            out = str("user");
            return true;
        case ldap_attribute::object_category:
            out = str("person");
            return true;
        case ldap_attribute::department:
            out = cell(table_id::users, account, "department");
            return true;
        case ldap_attribute::building:
            out = cell(table_id::users, account, "building");
            return true;
        case ldap_attribute::fax:
        // All attributes are listed and there is no default case, so a compiler that warns about
        // unhandled enum values points here when a new one is added.
        case ldap_attribute::category:
            return false;
    }
    return false;
}

// `row` is a row of the address book table itself, so unlike an extension it needs no second
// lookup.
bool adrbook_value(int32_t domain, ldap_attribute attribute, int32_t row, value_side side, str& out) {
    const table_id book = table_id::adrbook;
    switch (attribute) {
        case ldap_attribute::cn:
            out = adrbook_display_name(domain, row);
            return true;
        case ldap_attribute::sn: {
            str given;
            adrbook_split_name(row, given, out);
            return true;
        }
        case ldap_attribute::gn: {
            str surname;
            adrbook_split_name(row, out, surname);
            return true;
        }
        case ldap_attribute::telephone_number:
            out = localised(domain, book, row, "number");
            return true;
        case ldap_attribute::mobile:
            out = localised(domain, book, row, "mobile");
            return true;
        case ldap_attribute::fax:
            out = localised(domain, book, row, "fax");
            return true;
        case ldap_attribute::title:
            // Found by filters, never returned.
            if (side == value_side::filter) out = cell(book, row, "position");
            return true;
        case ldap_attribute::mail:
            // The cell is taken whole, without the list handling that an extension's address gets.
            out = cell(book, row, "email");
            return true;
        case ldap_attribute::company:
            out = cell(book, row, "company");
            return true;
        case ldap_attribute::category:
            out = cell(book, row, "category");
            return true;
        case ldap_attribute::object_class:
            out = str("contact");
            return true;
        case ldap_attribute::object_category:
            out = str("person");
            return true;
        case ldap_attribute::jpeg_photo:
        case ldap_attribute::xmpp:
        case ldap_attribute::department:
        case ldap_attribute::building:
            return false;
    }
    return false;
}

// A synced contact offers names, two numbers and the two object attributes; a filter on anything
// else finds no synced contact.
bool synced_contact_value(int32_t domain, ldap_attribute attribute, int32_t row, value_side side, str& out) {
    const table_id synced = table_id::syncedcontacts;
    switch (attribute) {
        case ldap_attribute::cn:
            out = synced_contact_display_name(domain, row);
            return true;
        case ldap_attribute::sn:
            // Here the surname is the "name" cell alone; split_name is not used, so a returned
            // contact with only a first name has an empty surname.
            out = cell(synced, row, "name");
            // A filter finds a contact with a first name only by its surname.
            if (side == value_side::filter && out.empty()) out = cell(synced, row, "first");
            return true;
        case ldap_attribute::gn:
            out = cell(synced, row, "first");
            return true;
        case ldap_attribute::telephone_number:
            // A filter is compared with the number in the domain's local format, while a search
            // returns it as stored. The mobile number below is localised on both sides.
            out = side == value_side::filter ? localised(domain, synced, row, "number") : cell(synced, row, "number");
            return true;
        case ldap_attribute::mobile:
            out = localised(domain, synced, row, "mobile");
            return true;
        case ldap_attribute::object_class:
            out = str("contact");
            return true;
        case ldap_attribute::object_category:
            out = str("person");
            return true;
        case ldap_attribute::fax:
        case ldap_attribute::jpeg_photo:
        case ldap_attribute::title:
        case ldap_attribute::mail:
        case ldap_attribute::xmpp:
        case ldap_attribute::company:
        case ldap_attribute::category:
        case ldap_attribute::department:
        case ldap_attribute::building:
            return false;
    }
    return false;
}

// The meaning of entry.row depends on the kind: an account for an extension, otherwise a row of
// that kind's own table.
bool entry_value(int32_t domain, ldap_attribute attribute, ldap_entry_ref entry, value_side side, str& out) {
    switch (entry.kind) {
        case ldap_entry_kind::extension:
            return extension_value(domain, attribute, entry.row, side, out);
        case ldap_entry_kind::address_book:
            return adrbook_value(domain, attribute, entry.row, side, out);
        case ldap_entry_kind::synced_contact:
            return synced_contact_value(domain, attribute, entry.row, side, out);
    }
    return false;
}

}  // namespace

// With returned_only set, "department" and "building" are treated as unknown. `attribute` is
// written only on success, so callers must check the result before reading it.
bool ldap_find_attribute(const str& name, bool returned_only, ldap_attribute& attribute) {
    // The names are ASCII, and no other letter lower-cases to ASCII.
    for (const attribute_name& row : attribute_names) {
        if (!name.equals_nocase(row.name) || (returned_only && !row.returned)) continue;
        attribute = row.attribute;
        return true;
    }
    return false;
}

// Takes a row of the extensions table, not an account; the last name is kept in the "display_name"
// column.
str extension_display_name(int32_t domain, int32_t extension_row) {
    const table_id t = table_id::extensions;
    return person_name(domain, cell(t, extension_row, "first_name"), cell(t, extension_row, "display_name"));
}

str adrbook_display_name(int32_t domain, int32_t adrbook_row) {
    const table_id t = table_id::adrbook;
    const str &first = cell(t, adrbook_row, "first"), &last = cell(t, adrbook_row, "name");
    // An entry for a company with no person is shown under the company's name.
    if (first.empty() && last.empty()) return cell(t, adrbook_row, "company");
    return person_name(domain, first, last);
}

str synced_contact_display_name(int32_t domain, int32_t synced_row) {
    const table_id t = table_id::syncedcontacts;
    return person_name(domain, cell(t, synced_row, "first"), cell(t, synced_row, "name"));
}

str ldap_display_name(int32_t domain, ldap_entry_ref entry) {
    switch (entry.kind) {
        case ldap_entry_kind::extension:
            // The entry holds an account, so it is turned into its extensions row first.
            return extension_display_name(domain, extension_row_of(entry.row));
        case ldap_entry_kind::address_book:
            return adrbook_display_name(domain, entry.row);
        case ldap_entry_kind::synced_contact:
            return synced_contact_display_name(domain, entry.row);
    }
    return str();
}

// given_name must come in empty, because it is not written when the extension has no last name.
void extension_split_name(int32_t extension_row, str& given_name, str& surname) {
    const table_id t = table_id::extensions;
    split_name(cell(t, extension_row, "first_name"), cell(t, extension_row, "display_name"), given_name, surname);
}

void adrbook_split_name(int32_t adrbook_row, str& given_name, str& surname) {
    const table_id t = table_id::adrbook;
    split_name(cell(t, adrbook_row, "first"), cell(t, adrbook_row, "name"), given_name, surname);
}

// Pieces that do not parse are skipped: if the first of three fails and the second is valid, the
// second is returned. The result is empty when none parses.
str first_email_address(const str& list) {
    for (const str& piece : split_words(list, ';')) {
        str display_name, address;
        if (parse_email_address(normalize_email_address(piece), display_name, address)) return address;
    }
    return str();
}

str ldap_returned_value(int32_t domain, ldap_attribute attribute, ldap_entry_ref entry) {
    str value;
    // The result is ignored on purpose: an attribute the kind lacks and one without a value both
    // come back as an empty string.
    entry_value(domain, attribute, entry, value_side::returned, value);
    return value;
}

// An unknown attribute, or one the entry's kind lacks, is no match whatever the kind of
// comparison. The entry is read in the domain the connection is bound to.
bool ldap_attribute_matches(const http_request& connection, ldap_match_kind kind, const str& attribute,
                            const str& value, ldap_entry_ref entry) {
    ldap_attribute known;
    if (!ldap_find_attribute(attribute, false, known)) return false;
    // The users table row may belong to an account of another type, which must not show up as an
    // extension.
    if (entry.kind == ldap_entry_kind::extension && !account_is_extension(entry.row)) return false;
    str entry_side;
    if (!entry_value(connection.domain_id, known, entry, value_side::filter, entry_side)) return false;
    return ldap_compare_value(kind, entry_side, value);
}

bool ldap_compare_value(ldap_match_kind kind, const str& entry_value, const str& filter_value) {
    // Both sides are lower-cased, so every comparison below ignores case.
    const str a = filter_value.to_lower();
    switch (kind) {
        case ldap_match_kind::initial:
            // For the filter value "Be" and the entry "Berg", the first two characters "Be" become
            // "be" and match. Only the piece that is compared gets lower-cased.
            return entry_value.left(a.length()).to_lower() == a;
        case ldap_match_kind::any:
            // A hit at position 0 counts too, hence >= 0.
            return entry_value.to_lower().find(a) >= 0;
        case ldap_match_kind::final:
            return entry_value.right(a.length()).to_lower() == a;
        case ldap_match_kind::equality:
            return entry_value.to_lower() == a;
        case ldap_match_kind::greater_or_equal:
            // Both sides stay strings here, so numbers are not ordered by their numeric value.
            return entry_value.to_lower() >= a;
        case ldap_match_kind::less_or_equal:
            return entry_value.to_lower() <= a;
        case ldap_match_kind::present:
            // The filter value plays no part; an attribute the kind has but that is empty counts
            // as absent.
            return !entry_value.empty();
    }
    return false;
}
