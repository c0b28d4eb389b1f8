// The loops of the page templates (see the header).
#include "web/classic/template_loops.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "web/http_request.h"
#include "web/classic/form_permissions.h"
#include "web/http/web_sessions.h"

namespace {
// The keypad digit of each byte from 64 to 127.
constexpr const char keypad_table[] = "0222333444555666777788899990000002223334445556667777888999900000";
// 64 digits and the terminating zero: name_keypad_digits indexes the table with byte - 64, so a
// digit lost or added would shift the letters after it.
static_assert(sizeof keypad_table == 65);

// Ties the word of a loop tag to the letter that selects the call records: "dialed" finds "d",
// which expand_call_list looks up in the column "ct".
struct call_list {
    const char* type;
    const char* letter;  // "ct" of the call records
};
constexpr call_list call_lists[] = {{"missed", "m"}, {"dialed", "d"}, {"received", "r"}};

// Whether the first bytes of the name, as many as `match` has, give its
// digits.
bool name_matches(const str& name, const str& match) { return name_keypad_digits(name.left(match.length())) == match; }

// Joins the two names with a space only when both are present: "Ann" and "Smith" give "Ann Smith",
// "Ann" alone stays "Ann" without a trailing space.
str full_name(const str& first, const str& last) {
    if (first.empty() || last.empty()) return first.empty() ? last : first;
    return first + str(" ") + last;
}

// The map's key gives the page its order and removes duplicates. Ann Smith with number 101 is
// filed under "Smith Ann 101"; storing the same name and number again replaces the entry,
// including its display number.
void store(address_book_entries& entries, const str& first, const str& last, const str& number, const str& display) {
    entries[str("%s %s %s", format_arg_str(last), format_arg_str(first), format_arg_str(number))] =
        address_book_entry{first, last, full_name(first, last), number, display};
}

// A call record's time, empty when it holds none.
str call_time(int32_t domain, const str& start, const str& zone) {
    // Only a text that begins with a digit is taken for a time; anything else shows as empty
    // instead of reaching the formatter.
    if (start.empty() || start.at(0) < '0' || start.at(0) > '9') return str();
    return format_call_time(domain, start, zone, false, false);
}

// Selects the account's records of one kind and, for each one shown, overwrites the same three
// session properties before expanding the body. The body must therefore be expanded inside the
// loop, while the properties still hold its record.
void expand_call_list(http_request& c, const char* letter, int32_t account, const std::function<void()>& expand_body) {
    const int32_t domain = account_domain(account);
    const str zone = extension_timezone(account);
    disk_table& cdre = disk_table_of(table_id::cdre);
    const id_set rows = cdre.select2(str("u"), str(account, 0), str("ct"), str(letter));
    std::map<str, str>& properties = c.get_session().properties;
    int32_t left = call_list_entries;
    for (auto it = rows.rbegin(); it != rows.rend() && left > 0; --it, --left) {
        const name_addr party(cdre.get(*it, str("f")));
        const str user = party.uri().get_user();
        // A caller without a display name is listed under the user part of the address, so name
        // and number are then the same text.
        properties[str("name")] = party.display_name().empty() ? user : party.display_name();
        properties[str("number")] = user;
        properties[str("time")] = call_time(domain, cdre.get(*it, str("s")), zone);
        expand_body();
    }
}

// An extension setting, else the domain's.
str extension_or_domain(int32_t extension_row, int32_t domain, const char* column) {
    str value = memory_table(table_id::extensions).get(extension_row, str(column));
    return value.empty() ? memory_table(table_id::domains).get(domain, str(column)) : value;
}

// Adds the domain's enabled extensions as address book entries, with the account name as both
// number and display number. No maximum applies here; expand_address_book cuts the merged list
// afterwards.
void add_local_extensions(address_book_entries& entries, int32_t domain, const str& match) {
    db_table& users = memory_table(table_id::users);
    db_table& extensions = memory_table(table_id::extensions);
    for (int32_t account : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("extensions"))) {
        // The column "id" of a user row holds the row number in the table of its type, here
        // "extensions", where the names are kept.
        const int32_t row = users.get(account, str("id")).to_int();
        const str first = extensions.get(row, str("first_name")), last = extensions.get(row, str("display_name"));
        if (first.empty() && last.empty()) continue;
        // One matching name is enough. For the digits "26" both "Bob" (262) and "Ann Cole" (2653
        // for the last name) are taken, while a name shorter than the digits cannot match.
        if (!name_matches(first, match) && !name_matches(last, match)) continue;
        const str number = account_name(account);
        store(entries, first, last, number, number);
    }
}

// Merges up to three sources into one sorted map and then shows its first entries. The order of
// the calls matters for equal keys: a personal entry replaces the domain's, and a local extension
// replaces both.
void expand_address_book(http_request& c, const str& type, int32_t account, const std::function<void()>& expand_body) {
    auto param = c.params.find(str("match"));
    // A "match" parameter that is present wins even when it is empty, and an empty one lists every
    // name; the session's "search" counts only when the request has no such parameter.
    const str match = param != c.params.end() ? param->second : form_value(c.get_session().properties, "search");
    // The number follows the word in the loop type: "adrbook 30" gives 30, while "adrbook" alone
    // gives 0 and so the default.
    int32_t maximum = type.field(1, ' ').to_int();
    if (maximum == 0) maximum = address_book_default_entries;
    db_table& users = memory_table(table_id::users);
    const int32_t row = users.get(account, str("id")).to_int();
    if (!(users.get(account, str("type")) == "extensions") || row == 0) return;
    const int32_t domain = account_domain(account);
    address_book_entries entries;
    const str preference = extension_or_domain(row, domain, "adrbook_pref");
    // The two tests exclude rather than select: "personal" leaves out the shared book, "domain"
    // leaves out the user's own, and any other value, also an empty one, takes both.
    if (!(preference == "personal")) add_domain_address_book(entries, str(domain, 0), match, maximum);
    if (!(preference == "domain")) add_personal_address_book(entries, str(account, 0), match, maximum);
    if (!(extension_or_domain(row, domain, "include_local") == "false")) add_local_extensions(entries, domain, match);
    std::map<str, str>& properties = c.get_session().properties;
    int32_t shown = 0;
    for (const auto& [key, entry] : entries) {
        // The maximum applied to each book separately, so the merged map can be longer. With
        // "adrbook 5", five shared and five personal entries plus the extensions may be collected,
        // of which the first five by key are shown.
        if (shown++ == maximum) break;
        properties[str("first_name")] = entry.first_name;
        properties[str("last_name")] = entry.last_name;
        properties[str("name")] = entry.full_name;
        properties[str("number")] = entry.number;
        properties[str("display")] = entry.display_number;
        expand_body();
    }
}
// The user's scheduled conferences in id order.
void expand_schedules(http_request& c, int32_t account, const std::function<void()>& expand_body) {
    const int32_t domain = account_domain(account);
    const str zone = extension_timezone(account);
    db_table& schedules = memory_table(table_id::schedules);
    std::map<str, str>& properties = c.get_session().properties;
    for (int32_t row : schedules.select(str("moderator"), str(account, 0))) {
        // The conference goes under "schedule" because the property "id" holds the session's
        // account; overwriting that would make later loops and forms act for another account.
        properties[str("schedule")] = str(row, 0);
        properties[str("name")] = schedules.get(row, str("name"));
        properties[str("room")] = account_name(schedules.get(row, str("id")).to_int());
        properties[str("time")] = call_time(domain, schedules.get(row, str("start")), zone);
        expand_body();
    }
}
}  // namespace

// Splits the loop type at the blank, takes the account from the session property "id" and passes
// both to the function for the first word. That function calls `expand_body` itself, once per
// entry, after filling the properties.
void expand_template_loop(http_request& c, const str& type, const std::function<void()>& expand_body) {
    if (!c.has_session()) return;
    auto id = c.get_session().properties.find(str("id"));
    const int32_t account = id == c.get_session().properties.end() ? 0 : id->second.to_int();
    const str word = type.field(0, ' ');
    for (const call_list& list : call_lists)
        if (word == list.type) return expand_call_list(c, list.letter, account, expand_body);
    if (word == "adrbook") return expand_address_book(c, type, account, expand_body);
    if (word == "schedules" && account != 0) return expand_schedules(c, account, expand_body);
    // Also reached by "schedules" when the session has no account.
    log_domain_message(log_category::webserver, 3, c.domain_id, "Unknown loop type %s", format_arg_str(word));
}

// Translates byte by byte, so the result is as long as the text and its first digits belong to the
// first bytes, which the prefix comparison relies on. "Bob" gives "262"; a letter of two bytes in
// UTF-8 gives "00".
str name_keypad_digits(const str& text) {
    str digits;
    digits.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        const int byte = text.at(i);
        // Both bounds are needed to keep the index between 0 and 63, whether a byte above 127
        // arrives as a large or as a negative number.
        digits += byte >= 64 && byte < 128 ? keypad_table[byte - 64] : '0';
    }
    return digits;
}

void add_domain_address_book(address_book_entries& entries, const str& domain, const str& match, int32_t maximum) {
    collect_address_book_entries(
        entries, memory_table(table_id::adrbook).select2(str("domain"), domain, str("user"), str()), match, maximum);
}

void add_personal_address_book(address_book_entries& entries, const str& account, const str& match, int32_t maximum) {
    collect_address_book_entries(entries, memory_table(table_id::adrbook).select(str("user"), account), match, maximum);
}

// Walks the rows in id order and stops once `maximum` entries have been stored, so the limit keeps
// the lowest matching ids, not the first names of the alphabet.
void collect_address_book_entries(address_book_entries& entries, const id_set& rows, const str& match,
                                  int32_t maximum) {
    db_table& book = memory_table(table_id::adrbook);
    for (auto it = rows.begin(); it != rows.end() && maximum > 0; ++it) {
        const str first = book.get(*it, str("first")), last = book.get(*it, str("name"));
        if (first.empty() && last.empty()) continue;
        if (!name_matches(first, match) && !name_matches(last, match)) continue;
        const str number = book.get(*it, str("number"));
        if (number.empty()) continue;
        store(entries, first, last, number, book.get(*it, str("display_number")));
        // Only stored rows count; a row skipped for a missing name, a missing number or a mismatch
        // leaves the limit untouched.
        --maximum;
    }
}
