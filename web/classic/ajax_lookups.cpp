// The lookups of the classic pages' scripts (see the header).
#include "web/classic/ajax_lookups.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// Answers by reading the in-memory tables for one domain; nothing is kept between calls. The
// verify functions resolve typed names with find_account and wrap the outcome in status_answer,
// while the suggest functions collect <L> rows and wrap them in result_set. The five single-kind
// suggestions share suggest_kind, which selects and filters the accounts and leaves the shape of a
// row to a callback. Texts of an account are reached through two links in its users row: "alias"
// leads to its user_alias row and "id" to its row in the table of its kind.
const char* const xml_prologue = "<?xml version=\"1.0\"?>\r\n";

// Both texts go in as they stand: the explanation must be a fixed literal and extra must be
// finished mark-up, such as the result of element().
str status_answer(int32_t code, const char* explanation, const str& extra = str()) {
    return str("%s<params><code>%d</code><explanation>%s</explanation>%s</params>\r\n", format_arg_cstr(xml_prologue),
               format_arg_int(code), format_arg_cstr(explanation), format_arg_str(extra));
}

// The rows must already be mark-up with escaped texts. No rows at all still give a well-formed
// answer with an empty ResultSet.
str result_set(const str& rows) {
    return str("%s<ResultSet>%s</ResultSet>\r\n", format_arg_cstr(xml_prologue), format_arg_str(rows));
}

// One element with its escaped text.
str element(const char* name, const str& text) {
    str out("<");
    out += name;
    out += ">";
    out += xml_escape(text);
    out += "</";
    out += name;
    out += ">";
    return out;
}

// The first bytes of the text are the prefix (a shorter text never is).
bool begins_with(const str& text, const str& prefix) {
    // An empty prefix matches every text, so a single-kind suggestion with nothing typed lists all
    // enabled accounts of that kind.
    return text.length() >= prefix.length() && text.left(prefix.length()) == prefix;
}

// The prefix is lower-cased by the caller, once per request.
bool begins_with_nocase(const str& text, const str& lower_prefix) {
    const int32_t n = lower_prefix.length();
    if (text.length() < n) return false;
    for (int32_t i = 0; i < n; i++) {
        const int c = text.at(i);
        // Only A to Z are folded, by adding 32 ('A' is 65, 'a' is 97). Every other byte has to
        // match the prefix exactly.
        if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != lower_prefix.at(i)) return false;
    }
    return true;
}

// The primary alias row of an account.
int32_t primary_alias(int32_t account) { return memory_table(table_id::users).get(account, str("alias")).to_int(); }

str alias_cell(int32_t account, const char* column) {
    return memory_table(table_id::user_alias).get(primary_alias(account), str(column));
}

// The row of the account's own kind.
int32_t kind_row(int32_t account) { return memory_table(table_id::users).get(account, str("id")).to_int(); }

// The enabled accounts of one kind in the domain whose alias display
// begins with the prefix; each as the row that `make_row` gives.
template <typename F>
str suggest_kind(const str& prefix, const str& domain, const char* type, F make_row) {
    str rows;
    // The type must be spelled as the users table stores it, for example "srvflags" and not
    // "service_flags".
    for (int32_t account : select_enabled_accounts2(str("domain"), domain, str("type"), str(type))) {
        const str display = alias_cell(account, "display");
        if (begins_with(display, prefix)) rows += make_row(account, display);
    }
    return result_set(rows);
}

// The account number is unused but has to stay in the signature, because suggest_kind calls every
// make_row with both arguments.
str name_row(int32_t, const str& display) { return str("<L>%s</L>", format_arg_str(element("N", display))); }

}  // namespace

str ajax_verify_agents(const str& accounts, const str& domain) {
    for (const str& word : split_words(accounts, ' ')) {
        const str name = word.trim_set(whitespace_str);
        // Returns at the first name without an account, so a second missing name shows up only
        // once the first has been corrected.
        if (find_account(domain.to_int(), name) == 0)
            return status_answer(404, "Not Found", element("extension", name));
    }
    return status_answer(200, "Ok");
}

str ajax_verify_extension(const str& extension, const str& domain) {
    // Here 200 means that the name is taken. The kind of the account is not tested, unlike in
    // ajax_verify_service_flag.
    return find_account(domain.to_int(), extension.trim_set(whitespace_str)) != 0 ? status_answer(200, "Already Exists")
                                                                  : status_answer(404, "Not Found");
}

str ajax_verify_service_flag(const str& service_flag, const str& domain) {
    const int32_t account = find_account(domain.to_int(), service_flag.trim_set(whitespace_str));
    // The kind is asked only for a found account. A name that belongs to another kind of account
    // is answered just like a missing one.
    return account != 0 && account_is_service_flag(account) ? status_answer(200, "Ok")
                                                            : status_answer(404, "Not Found");
}

str ajax_suggest_extensions(const str& prefix, const str& domain) {
    return suggest_kind(prefix, domain, "extensions", [](int32_t account, const str& display) {
        const db_table& extensions = memory_table(table_id::extensions);
        // suggest_kind passes only accounts of type "extensions", so this row number is valid for
        // the extensions table; for another kind it would point into a different table.
        const int32_t row = kind_row(account);
        return str("<L>%s%s%s</L>", format_arg_str(element("N", display)),
                   format_arg_str(element("F", extensions.get(row, str("first_name")))),
                   format_arg_str(element("D", extensions.get(row, str("display_name")))));
    });
}

str ajax_suggest_attendants(const str& prefix, const str& domain) {
    return suggest_kind(prefix, domain, "attendants", name_row);
}

str ajax_suggest_conferences(const str& prefix, const str& domain) {
    return suggest_kind(prefix, domain, "conferences", name_row);
}

str ajax_suggest_service_flags(const str& prefix, const str& domain) {
    return suggest_kind(prefix, domain, "srvflags", [](int32_t account, const str& display) {
        return str(
            "<L>%s%s</L>", format_arg_str(element("N", display)),
            format_arg_str(element("D", memory_table(table_id::srvflags).get(kind_row(account), str("display")))));
    });
}

str ajax_suggest_ivr_nodes(const str& prefix, const str& domain) {
    return suggest_kind(prefix, domain, "ivrnodes", name_row);
}

str ajax_suggest_speed_codes(const str& prefix, const str& domain) {
    const db_table& book = memory_table(table_id::adrbook);
    // Only a lone "8" is translated. "8" lists codes such as "*70", while "80" looks for codes
    // that really begin with "80".
    const str wanted = prefix == "8" ? str("*") : prefix;
    // This heading row goes out before any match, so the answer has one row even when no code
    // fits.
    str rows = str("<L>%s</L>", format_arg_str(element("code", str("Codes in Use"))));
    for (int32_t row : book.select(str("domain"), domain)) {
        const str code = book.get(row, str("speed"));
        if (begins_with(code, wanted)) rows += str("<L>%s</L>", format_arg_str(element("code", code)));
    }
    return result_set(rows);
}

str ajax_suggest_address_book(const str& prefix, const str& domain, const str& account) {
    const db_table& book = memory_table(table_id::adrbook);
    // Address-book entries are tied to their owner by the "user" text of the account's primary
    // alias row, so that text is fetched first and used as the selection key.
    const str owner = memory_table(table_id::user_alias).get(primary_alias(account.to_int()), str("user"));
    const str lower = prefix.to_lower();
    str rows;
    for (int32_t row : book.select2(str("domain"), domain, str("user"), owner)) {
        const str first = book.get(row, str("first")), name = book.get(row, str("name"));
        if (!begins_with_nocase(first, lower) && !begins_with_nocase(name, lower)) continue;
        // Each filled number gets a row of its own: an entry with both a number and a mobile
        // number appears twice with the same names, and one with neither does not appear.
        for (const char* column : {"number", "mobile"}) {
            const str number = book.get(row, str(column));
            if (number.empty()) continue;
            rows += str("<L>%s%s%s</L>", format_arg_str(element("N", number)), format_arg_str(element("F", first)),
                        format_arg_str(element("D", name)));
        }
    }
    return result_set(rows);
}

str ajax_suggest_accounts(const str& prefix, const str& domain) {
    // begins_with_nocase accepts everything for an empty prefix, so without this return the answer
    // would hold every enabled account of the domain.
    if (prefix.empty()) return result_set(str());
    const db_table& users = memory_table(table_id::users);
    const db_table& extensions = memory_table(table_id::extensions);
    const str lower = prefix.to_lower();
    str rows;
    for (int32_t account : select_enabled_accounts(str("domain"), domain)) {
        const str name = alias_cell(account, "name"), type = users.get(account, str("type"));
        str first, display;
        if (type == "extensions") {
            first = extensions.get(kind_row(account), str("first_name"));
            display = extensions.get(kind_row(account), str("display_name"));
        } else {
            // Other kinds have no separate first name. It stays empty, which cannot match since
            // the prefix is not empty here, and goes out as an empty F element.
            display = call_object_display_name(kind_row(account), type);
        }
        if (!begins_with_nocase(first, lower) && !begins_with_nocase(display, lower) &&
            !begins_with_nocase(name, lower))
            continue;
        rows += str("<L>%s%s%s%s</L>", format_arg_str(element("N", name)), format_arg_str(element("F", first)),
                    format_arg_str(element("D", display)), format_arg_str(element("T", type)));
    }
    return result_set(rows);
}

str ajax_get_user_id(const str& domain, const str& user) {
    const db_table& aliases = memory_table(table_id::user_alias);
    // The result is the "user" field of the alias row, which is the account's id, and not the
    // number of the alias row itself.
    return aliases.get(aliases.find2(str("domain"), domain, str("name"), user), str("user"));
}

str ajax_get_user_type(const str& domain, const str& user) {
    return memory_table(table_id::users).get(ajax_get_user_id(domain, user).to_int(), str("type"));
}

// The row is one of the kind's own table, as kind_row gives it, not an account id. The type
// doubles as the table name for table_cell, so it is passed on only after it has matched one of
// the listed kinds; a new kind must be added to the list whose column holds its text.
str call_object_display_name(int32_t row, const str& type) {
    for (const char* kind : {"attendants", "acds", "hunts", "ivrnodes", "srvflags", "hoots"})
        if (type == kind) return table_cell(type, row, str("display"));
    for (const char* kind : {"alerts", "conferences", "orbits"})
        if (type == kind) return table_cell(type, row, str("name"));
    return str();
}
