// Translation of row references: one rule row per reference column, chosen
// by the table's exact name, and the two directions per kind of reference.
#include "db/row_references.h"

#include "core/decimal.h"
#include "core/format.h"
#include "db/db_table.h"
#include "db/row_domain.h"
#include "db/schema.h"

namespace {

// Turns the reference columns of a table row into a form that another installation can read, and
// back again. The table name picks its entries in the rules array, and each entry's ref_kind
// selects the case that to_key or from_key runs, so a kind has to be handled in both directions.
// ids_to_keys drops domain columns and writes object ids or account names; keys_to_ids looks those
// up locally and fills in the receiving domain. apply_replicated_row translates a record first,
// then finds or creates the row by its object id and writes it.
enum class ref_kind : uint8_t {
    row,             // a row id of the target table <-> its object id
    row_or_star,     // as row, but "*" stays "*"
    domain,          // removed <-> the receiving domain
    domain_if_set,   // removed <-> the receiving domain when it is not 0
    account_list,    // blank-separated account ids <-> account names
    forwarding,      // "-N", "N" or a text <-> "- name", "+ name", "x text"
    trunk_or_other,  // a trunk row <-> "t " object id, else "o " value
    condition,       // a service flag account <-> "s " object id, else "o " value
    chat_party,      // "@N" <-> "@name"
    typed_row,       // users.id: a row of the table that users.type names
};

// One reference column and how to translate it. Kinds other than row and row_or_star carry a
// target that no case reads: trunk_or_other uses T::trunks by itself, and typed_row takes its
// table from the row's type text.
struct ref_rule {
    table_id table;
    const char* column;
    ref_kind kind;
    table_id target;  // for row and row_or_star
};

using T = table_id;
using K = ref_kind;
// Both directions walk the whole array and apply each entry whose table matches, reading from the
// untouched input, so the order of entries has no effect while a table and column pair occurs
// once. A column without an entry travels unchanged, so a new column that holds a local row id
// needs one here.
constexpr ref_rule rules[] = {
    {T::domains, "default_dialplan", K::row, T::dial_plan},
    {T::domains, "moh", K::row, T::mohs},
    {T::domains, "default_location", K::row, T::locations},
    {T::domains, "rb", K::row, T::audiofiles},
    {T::domains, "rbb", K::row, T::audiofiles},
    {T::domains, "cell_night", K::forwarding, T::users},
    {T::domains, "bill_plan", K::row, T::billcfg},
    {T::domain_alias, "domain", K::row, T::domains},
    {T::users, "alias", K::row, T::user_alias},
    {T::users, "domain", K::domain, T::users},
    {T::users, "id", K::typed_row, T::users},
    {T::users, "dial_plan", K::row, T::dial_plan},
    {T::users, "rf", K::row, T::audiofiles},
    {T::users, "rb", K::row, T::audiofiles},
    {T::users, "location", K::row, T::locations},
    {T::user_alias, "user", K::row, T::users},
    {T::user_alias, "domain", K::domain, T::users},
    {T::user_alias, "trunk", K::row, T::trunks},
    {T::groups, "domain", K::domain, T::users},
    {T::groups, "owner", K::row, T::users},
    {T::group_members, "ref", K::row, T::groups},
    {T::group_members, "user", K::row_or_star, T::users},
    {T::group_access, "ref", K::row, T::groups},
    {T::group_access, "user", K::row, T::users},
    {T::group_permissions, "ref", K::row, T::groups},
    {T::admins, "domain", K::domain_if_set, T::users},
    {T::extensions, "dial_plan", K::row, T::dial_plan},
    {T::extensions, "hunt_condition", K::condition, T::users},
    {T::extensions, "loggedout", K::account_list, T::users},
    {T::extensions, "cell_night", K::forwarding, T::users},
    {T::extensions, "moh", K::row, T::mohs},
    {T::apptokens, "user", K::row, T::users},
    {T::extlog, "u", K::row, T::users},
    {T::login, "e", K::row, T::users},
    {T::login, "g", K::row, T::users},
    {T::macs, "domain", K::domain, T::users},
    {T::macs, "user", K::account_list, T::users},
    {T::macs, "templ", K::row, T::btmpl},
    {T::srvflags, "page", K::row, T::users},
    {T::acds, "moh", K::row, T::mohs},
    {T::acds, "ringback", K::row, T::audiofiles},
    {T::attendants, "moh", K::row, T::mohs},
    {T::hunts, "moh", K::row, T::mohs},
    {T::conferences, "moh", K::row, T::mohs},
    {T::orbits, "moh", K::row, T::mohs},
    {T::schedules, "id", K::row, T::users},
    {T::schedules, "moderator", K::row, T::users},
    {T::registrations, "domain", K::domain, T::users},
    {T::registrations, "fuser", K::row, T::users},
    {T::registrations, "tuser", K::row, T::users},
    {T::fcmregs, "domain", K::domain, T::users},
    {T::fcmregs, "user", K::row, T::users},
    {T::syncedcontacts, "domain", K::domain, T::users},
    {T::syncedcontacts, "user", K::row, T::users},
    {T::adrbook, "domain", K::domain, T::users},
    {T::adrbook, "user", K::row, T::users},
    {T::pnp_parms, "domain", K::domain, T::users},
    {T::pnp_parms, "user", K::row, T::users},
    {T::webpages, "domain", K::domain, T::users},
    {T::webpages, "user", K::row, T::users},
    {T::images, "domain", K::domain, T::users},
    {T::images, "user", K::row, T::users},
    {T::dial_plan_entry, "id", K::row, T::dial_plan},
    {T::dial_plan_entry, "trunk", K::trunk_or_other, T::trunks},
    {T::messages, "user", K::row, T::users},
    {T::messages, "dest", K::row, T::users},
    {T::chat, "r", K::row, T::chist},
    {T::chist, "n", K::chat_party, T::users},
    {T::chist, "e", K::chat_party, T::users},
    {T::chist, "u", K::row, T::users},
    {T::chist, "l", K::row, T::users},
    {T::chist, "d", K::domain, T::users},
    {T::cdrt, "i", K::row, T::trunks},
    {T::cdrt, "x", K::row, T::users},
    {T::cdrt, "d", K::domain, T::users},
    {T::cdre, "u", K::row, T::users},
    {T::cdre, "d", K::domain, T::users},
    {T::cdri, "u", K::row, T::users},
    {T::cdri, "e", K::row, T::users},
    {T::cdri, "im", K::account_list, T::users},
    {T::cdri, "d", K::domain, T::users},
    {T::recs, "a", K::row, T::users},
    {T::recs, "e", K::row, T::users},
    {T::recs, "d", K::domain, T::users},
    {T::colines, "trunk", K::row, T::trunks},
    {T::colines, "user", K::row, T::users},
    {T::outbounds, "user", K::row, T::users},
    {T::gstatm, "group", K::row, T::users},
    {T::gstatw, "group", K::row, T::users},
    {T::gstatd, "group", K::row, T::users},
    {T::gstath, "group", K::row, T::users},
    {T::astatm, "agent", K::row, T::users},
    {T::astatm, "group", K::row, T::users},
    {T::astatw, "agent", K::row, T::users},
    {T::astatw, "group", K::row, T::users},
    {T::astatd, "agent", K::row, T::users},
    {T::astatd, "group", K::row, T::users},
    {T::astath, "agent", K::row, T::users},
    {T::astath, "group", K::row, T::users},
    {T::emails, "domain", K::domain, T::users},
    {T::weblogin, "domain", K::domain, T::users},
    {T::btmpl, "domain", K::domain, T::users},
    {T::wipers, "domain", K::domain, T::users},
    {T::dial_plan, "domain", K::domain, T::users},
    {T::trunks, "domain", K::domain, T::users},
    {T::mohs, "domain", K::domain, T::users},
    {T::audiofiles, "domain", K::domain, T::users},
    {T::locations, "domain", K::domain, T::users},
    {T::billdata, "domain", K::domain, T::users},
    {T::cdr, "d", K::domain, T::users},
    {T::billcdr, "d", K::domain, T::users},
};

// The kinds of account a users row's type may name, whose row its id holds.
constexpr table_id typed_tables[] = {
    T::extensions, T::attendants, T::callingcards, T::hunts,       T::hoots,  T::srvflags,
    T::ivrnodes,   T::alerts,     T::acds,         T::conferences, T::orbits, T::colines,
};

// Compares the name with every table of the schema, not with the shorter lists behind
// is_table_name. On false, out is left unset and must not be read; both callers then return their
// input unchanged.
bool find_table(const str& name, table_id& out) {
    for (int i = 0; i < table_count; ++i) {
        if (table_name(static_cast<table_id>(i)) == name) {
            out = static_cast<table_id>(i);
            return true;
        }
    }
    return false;
}

// Accepts the type text only when it equals the name of one of typed_tables. On false, out is left
// unset, and the typed_row cases hand back the value as it came.
bool typed_table(const str& type, table_id& out) {
    for (table_id t : typed_tables) {
        if (table_name(t) == type) {
            out = t;
            return true;
        }
    }
    return false;
}

// Plain decimal digits, nothing else.
bool all_digits(const str& v) {
    if (v.empty()) return false;
    for (char c : v.view())
        if (c < '0' || c > '9') return false;
    return true;
}


// A missing column and an empty one look the same to the callers: both give empty text.
str value_of(const row_record& r, const char* column) {
    auto it = r.find(str(column));
    return it == r.end() ? str() : it->second;
}

// The object id of a row of the target; empty for a missing row.
str object_id_of(table_id target, int32_t id) {
    // Ids start at 1, so a zero or negative reference means no row and becomes an empty key
    // without a table lookup.
    if (id <= 0) return str();
    // Disk tables and memory tables live in separate objects. Asking memory_table for a disk table
    // would return the nameless fallback, so the declaration has to decide first.
    if (is_disk(table_declaration(target))) return disk_table_of(target).object_id(id);
    return memory_table(target).object_id(id);
}

// The row of the target that owns the object id, in decimal; empty for
// none.
str row_of_key(table_id target, const str& key) {
    // An empty key stands for no reference, as object_id_of writes it, and is not searched for.
    if (key.empty()) return str();
    if (is_disk(table_declaration(target))) return disk_table_of(target).find_object_id(key);
    return memory_table(target).find_object_id(key);
}

// Gives empty text when the account service is not installed or the id is not positive, so callers
// can pass the result of a failed number conversion.
str name_of(int32_t account) {
    const db_account_services& a = db_accounts();
    return a.account_name && account > 0 ? a.account_name(account) : str();
}

// An account written by name: "name@domain" as an address, a name alone in
// the receiving domain.  0 when it is not found.
int32_t account_by_name(const str& name, int32_t receiving_domain) {
    // The receiving domain matters only for a name without "@"; an address carries its own domain.
    // A lookup service that is not installed counts as not found.
    const db_account_services& a = db_accounts();
    if (name.empty()) return 0;
    if (name.contains_char('@')) return a.find_account_by_address ? a.find_account_by_address(name) : 0;
    return a.find_account ? a.find_account(receiving_domain, name) : 0;
}

// The fields of a blank-separated list, empty fields skipped.
std::vector<str> fields(const str& value) {
    // Cuts at each blank and keeps only pieces with content. For "40  41" the pieces are 0 to 2,
    // an empty one at 3, and 4 to 6, giving "40" and "41". The start moves past the blank every
    // time, so it ends beyond the size and the loop stops.
    std::vector<str> out;
    std::string_view v = value.view();
    size_t start = 0;
    while (start <= v.size()) {
        size_t end = v.find(' ', start);
        if (end == std::string_view::npos) end = v.size();
        if (end > start) out.push_back(value.substr(static_cast<int>(start), static_cast<int>(end - start)));
        start = end + 1;
    }
    return out;
}

// Translates one local value for sending. The row id is needed by typed_row alone; the other cases
// work from the value. A reference whose row or account cannot be found does not stop the
// translation: it yields an empty key or an empty name.
str to_key(const ref_rule& r, const str& v, int32_t row, const row_record&) {
    switch (r.kind) {
        case K::row:
            return object_id_of(r.target, v.to_int());
        case K::row_or_star:
            // The star is not a row id, so it must pass before the number conversion and come back
            // from from_key as it was.
            return v == "*" ? v : object_id_of(r.target, v.to_int());
        case K::domain:
        case K::domain_if_set:
            return str();  // removed by the caller
        case K::account_list:
            return account_list_to_names(v, 0);
        case K::forwarding:
            return account_ref_to_key(v, 0);
        case K::trunk_or_other:
            // Counts as a trunk only if the text is the normal spelling of a number and that row
            // exists. With a trunk row 7, "7" becomes "t " and its object id, while "007" fails
            // the comparison with decimal(7) and is sent as "o 007". The prefix lets from_key tell
            // an object id from plain text.
            if (all_digits(v) && decimal(v.to_int()) == v && memory_table(T::trunks).exists(v.to_int()))
                return str("t %s", format_arg_str(memory_table(T::trunks).object_id(v.to_int())));
            return str("o %s", format_arg_str(v));
        case K::condition: {
            int32_t account = v.to_int();
            const db_account_services& a = db_accounts();
            // The key is the object id of the users row, not of the row its id column points to,
            // and from_key searches T::users to match. Without the service every value takes the
            // "o " form, and an empty value becomes "o " with nothing after it.
            if (account > 0 && a.account_is_service_flag && a.account_is_service_flag(account))
                return str("s %s", format_arg_str(memory_table(T::users).object_id(account)));
            return str("o %s", format_arg_str(v));
        }
        case K::chat_party:
            // Only a value that starts with "@" is an account reference: "@12" becomes "@" and the
            // name of account 12. Other text is passed on unchanged in both directions.
            if (v.left(1) == "@") return str("@%s", format_arg_str(name_of(v.mid(1).to_int())));
            return v;
        case K::typed_row: {
            // The type and id of the stored users row.
            db_table& users = memory_table(T::users);
            // The table and the id both come from the stored row, not from the columns passed in,
            // so the row must already be stored when its form is built. A type outside
            // typed_tables leaves the value as it is.
            table_id target;
            if (!typed_table(users.get(row, str("type")), target)) return v;
            return object_id_of(target, users.get(row, str("id")).to_int());
        }
    }
    return v;
}

// Undoes to_key with lookups in the local tables. A key that is not known here comes back as empty
// text, so a reference to a row that has not yet arrived is not kept for later. The whole record
// is passed because typed_row needs a second column.
str from_key(const ref_rule& r, const str& v, int32_t domain, const row_record& record) {
    switch (r.kind) {
        case K::row:
            return row_of_key(r.target, v);
        case K::row_or_star:
            return v == "*" ? v : row_of_key(r.target, v);
        case K::domain:
        case K::domain_if_set:
            return decimal(domain);
        case K::account_list:
            return account_list_from_names(v, domain);
        case K::forwarding:
            return account_ref_from_key(v, domain);
        case K::trunk_or_other:
            // The prefix is removed before use: "o 007" gives back "007", and "t " plus an object
            // id gives the local trunk row. Text with neither prefix is returned unchanged.
            if (v.left(2) == "t ") return row_of_key(T::trunks, v.mid(2));
            if (v.left(2) == "o ") return v.mid(2);
            return v;
        case K::condition:
            if (v.left(2) == "s ") {
                // The users row's object id; a name from elsewhere is
                // looked up in the receiving domain.
                str id = row_of_key(T::users, v.mid(2));
                // The object id is tried first because it names one row exactly; the name lookup
                // is reached only when no users row owns that key.
                if (!id.empty()) return id;
                int32_t account = account_by_name(v.mid(2), domain);
                return account ? decimal(account) : str();
            }
            // Removes the two-character prefix. "o 123" gives "123", and "o " with nothing after
            // it gives empty text, which is what to_key received.
            return v.length() > 2 ? v.mid(2) : str();
        case K::chat_party:
            if (v.left(1) == "@") {
                int32_t account = account_by_name(v.mid(1), domain);
                return account ? str("@%d", format_arg_int(account)) : str();
            }
            return v;
        case K::typed_row: {
            // The type of the record.
            table_id target;
            // The type is taken from the received record, unlike in to_key, because the local row
            // may not exist yet. The value is then looked up as an object id in the table of that
            // type.
            if (!typed_table(value_of(record, "type"), target)) return v;
            return row_of_key(target, v);
        }
    }
    return v;
}

}  // namespace

// Works on a copy, and a name outside the schema returns that copy untranslated. Values are read
// from columns and written to form, so one translation never feeds another.
row_record ids_to_keys(const str& table, int32_t id, const row_record& columns) {
    row_record form = columns;
    table_id t;
    if (!find_table(table, t)) return form;
    for (const ref_rule& r : rules) {
        if (r.table != t) continue;
        str column(r.column);
        if (r.kind == K::domain || r.kind == K::domain_if_set) {
            // The column is removed rather than emptied, since a domain id has no meaning at the
            // receiver, which supplies its own.
            form.erase(column);
            continue;
        }
        // Assigning also creates the column, so the form holds every non-domain reference column
        // of the table, even one that columns lacked.
        form[column] = to_key(r, value_of(columns, r.column), id, columns);
    }
    return form;
}

// Inverse of ids_to_keys for a whole record. Columns without a rule, among them "_id", keep the
// received text.
row_record keys_to_ids(const str& table, int32_t receiving_domain, const row_record& record) {
    row_record out = record;
    table_id t;
    if (!find_table(table, t)) return out;
    for (const ref_rule& r : rules) {
        if (r.table != t) continue;
        // Without a receiving domain the column stays exactly as the record has it, instead of
        // being set to "0".
        if (r.kind == K::domain_if_set && receiving_domain == 0) continue;
        // Each remaining rule writes its column whether or not the record had it. That is how the
        // dropped domain columns come back, and it also means that a reference the record lacks
        // comes out as empty text.
        out[str(r.column)] = from_key(r, value_of(record, r.column), receiving_domain, record);
    }
    return out;
}

// "-12" becomes "- " and the name of account 12, "12" becomes "+ " and the name, and anything else
// is sent as text: "abc" gives "x abc". A lone "-" has no digits after it and is text too. The
// second parameter is not used.
str account_ref_to_key(const str& value, int32_t) {
    if (value.empty()) return value;
    if (value.left(1) == "-" && all_digits(value.mid(1)))
        return str("- %s", format_arg_str(name_of(value.mid(1).to_int())));
    if (all_digits(value)) return str("+ %s", format_arg_str(name_of(value.to_int())));
    return str("x %s", format_arg_str(value));
}

str account_ref_from_key(const str& value, int32_t receiving_domain) {
    str kind = value.left(2);
    if (kind == "x ") return value.mid(2);
    if (kind == "- " || kind == "+ ") {
        int32_t account = account_by_name(value.mid(2), receiving_domain);
        // An unknown account empties the whole reference; carrying on would write "-0" or "0" as
        // if it were an account.
        if (!account) return str();
        return kind == "- " ? str("-%d", format_arg_int(account)) : decimal(account);
    }
    return str();
}

// Uses a flag, not the length of out, to place the blanks, so an account without a name still
// leaves its separator. If 41 has no name, "40 41 42" gives two names with two blanks between
// them, and fields skips the gap on the way back.
str account_list_to_names(const str& value, int32_t) {
    str out;
    bool first = true;
    for (const str& f : fields(value)) {
        if (!first) out += ' ';
        first = false;
        out += name_of(f.to_int());
    }
    return out;
}

// Looks up each name in the receiving domain and leaves out those not found, so the list may get
// shorter. Separators depend on out being non-empty, because only found accounts are added: if the
// first of two names is unknown, the result is just the second id.
str account_list_from_names(const str& value, int32_t receiving_domain) {
    const db_account_services& a = db_accounts();
    str out;
    for (const str& f : fields(value)) {
        int32_t account = a.find_account ? a.find_account(receiving_domain, f) : 0;
        if (!account) continue;
        if (!out.empty()) out += ' ';
        out += decimal(account);
    }
    return out;
}

void replicate_row(const str& table, int id, const str&, const row_record& columns) {
    // Built for the replication server; nothing transfers them yet.
    (void)row_domain(table, id);
    (void)ids_to_keys(table, id, columns);
}

void replicate_deleted_row(const str& table, int id, const str&) { (void)row_domain(table, id); }

// Does nothing for a table in neither name list, such as groups. References are resolved against
// the rows present at the time of the call, so the rows a record points to should be applied
// before it.
void apply_replicated_row(int32_t receiving_domain, const str& table, const row_record& record) {
    row_record copy = keys_to_ids(table, receiving_domain, record);
    str object_id = value_of(copy, "_id");
    if (is_table_name(table)) {
        db_table& t = table_by_name(table);
        // A record without an object id cannot be matched, so it takes the path of a new row every
        // time.
        int id = object_id.empty() ? 0 : t.find_object_id(object_id).to_int();
        if (id == 0) {
            // A new row takes the record's object id, so that the same
            // record received again updates it instead of adding another.
            id = t.new_row(false);
            // Row id 0 means that no row could be made; the record is then dropped before anything
            // is mapped or written.
            if (id == 0) return;
            if (!object_id.empty()) t.map_object_id(id, object_id);
            t.mark_dirty(id);
        }
        t.set_row(id, copy, false);
        t.write_row(id, true);
    } else if (is_disk_table_name(table)) {
        disk_table& t = disk_table_by_name(table);
        int id = object_id.empty() ? 0 : t.find_object_id(object_id).to_int();
        if (id == 0) {
            id = t.new_row(false);
            if (id == 0) return;
            if (!object_id.empty()) t.set_object_id(id, object_id);
        }
        // Columns that the local table does not have are passed over, so a record with extra
        // columns can still be stored. The row is written once, after all its values are set.
        for (const auto& [column, value] : copy)
            if (t.column_index(column) >= 0) t.set(id, column, value, false);
        t.write_row(id);
    }
}

void apply_replicated_record(int32_t receiving_domain, const str& table, const row_record& record) {
    // Tests only that the column is present. An "_id" with empty text passes and leads to a new
    // row.
    if (record.count(str("_id"))) apply_replicated_row(receiving_domain, table, record);
}

void file_stored_hook(int32_t, const str&) {}
void file_deleted_hook(int32_t, const str&) {}
