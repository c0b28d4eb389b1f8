// Edit-form properties of trunks, music on hold and address-book entries
// (see the header).
#include "trunks/edit_form_fills.h"

#include "db/db_table.h"
#include "db/schema.h"
#include "trunks/trunk_form_fields.h"

namespace {

// A form property and the column it shows (null: the property's name).
struct form_property {
    const char* property;
    // Null saves repeating the name: "speed" reads column "speed", while "last" reads column
    // "name".
    const char* column;
};
constexpr form_property moh_form[] = {
    {"moh_name", "name"},
    {"moh_type", "type"},
    {"moh_file", "file"},
    {"moh_domain", "domain"},
};
constexpr form_property adrbook_form[] = {
    {"first", nullptr}, {"last", "name"}, {"speed", nullptr}, {"type", nullptr}, {"cmc", nullptr}, {"comment", nullptr},
};
// Address-book numbers: the form shows the number as the user typed it,
// else the stored global form.
constexpr form_property adrbook_numbers[] = {
    {"number", "display_number"},
    {"mobile", "display_mobile"},
    {"fax", "display_fax"},
};

// The array is taken by reference so that its length N is deduced and the tables need no end
// marker.
template <size_t N>
void fill(std::map<str, str>& properties, table_id table, int id, const form_property (&form)[N]) {
    const db_table& rows = memory_table(table);
    for (const form_property& p : form)
        properties[str(p.property)] = rows.get(id, str(p.column ? p.column : p.property));
}

}  // namespace

// The id is parsed only to read the row; the property keeps the text exactly as it was given.
void fill_trunk_form(std::map<str, str>& properties, const str& trunk) {
    const db_table& trunks = memory_table(table_id::trunks);
    int id = trunk.to_int();
    properties[str("trunk")] = trunk;
    properties[str("tname")] = trunks.get(id, str("name"));
    // A field without a shown name goes under its column name.
    for (const trunk_form_field& f : trunk_form_fields)
        properties[str(f.shown ? f.shown : f.column)] = trunks.get(id, str(f.column));
}

void fill_moh_form(std::map<str, str>& properties, int32_t entry) {
    properties[str("moh_id")] = entry == 0 ? str() : str(entry, 0);
    // The properties are set to empty rather than left out, because the map may still hold the
    // values of an entry shown before.
    if (entry == 0) {
        for (const form_property& p : moh_form) properties[str(p.property)] = str();
        return;
    }
    fill(properties, table_id::mohs, entry, moh_form);
}

void fill_adrbook_form(std::map<str, str>& properties, const str& entry) {
    const db_table& book = memory_table(table_id::adrbook);
    int id = entry.to_int();
    properties[str("adrbook")] = entry;
    // The number columns are left to the loop below, since they need a fallback that the plain
    // table copy does not have.
    fill(properties, table_id::adrbook, id, adrbook_form);
    for (const form_property& p : adrbook_numbers) {
        str shown = book.get(id, str(p.column));
        // With "display_number" empty and "number" filled, the form shows "number"; the same holds
        // for the other two.
        properties[str(p.property)] = shown.empty() ? book.get(id, str(p.property)) : shown;
    }
}
