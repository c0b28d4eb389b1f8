/*
 * Finds or creates the address book entry of a caller, sweeps out entries whose date has passed,
 * and makes client matter codes. An entry belongs either to one account or, with an empty "user",
 * to the whole domain, and lookups and cache drops follow that split. Each change to the entries
 * made here is followed by dropping the cached books it affects. Dates are compared as text, which
 * works because their eight digits run from year to day.
 */
#include "calls/caller_address_book.h"

#include <cstdlib>
#include <vector>

#include "calls/call_account_services.h"
#include "calls/leg_recording.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

constexpr int sweep_budget = 10;
constexpr int random_code_tries = 20;
constexpr int32_t longest_code = 32;  // digits of a made code

db_table& book() { return memory_table(table_id::adrbook); }

str date_after_days(int64_t days) {
    int64_t now_s = static_cast<int64_t>(now_ms() / 1000) + days * 86400;
    return format_local_date(static_cast<uint32_t>(now_s), system_timezone());
}

// An account's entry concerns that account's cached book alone, while a domain entry shows in the
// book of every extension, so all of the domain's extensions are dropped.
void drop_cached_book(int32_t account, int32_t domain) {
    if (account != 0) {
        call_drop_address_book_cache(account);
        return;
    }
    db_table& users = memory_table(table_id::users);
    for (int user : users.select2(str("domain"), str(domain, 0), str("type"), str("extensions")))
        call_drop_address_book_cache(user);
}

// The entry of the owner (`user` text, empty for the domain's) whose
// number, mobile or fax is the number; 0 when none.
int find_entry(int32_t domain, const str& user, const str& number) {
    db_table& b = book();
    // The columns are tried in this order over all owners' entries, so a match on "number" wins
    // over another entry's "mobile" or "fax". Owner and domain are then checked for each hit.
    for (const char* column : {"number", "mobile", "fax"})
        for (int entry : b.select(str(column), number))
            if (b.get(entry, str("user")) == user && b.get(entry, str("domain")) == str(domain, 0)) return entry;
    return 0;
}

str digits(int32_t count) {
    str out;
    for (int32_t i = 0; i < count; ++i) out += static_cast<char>('0' + std::rand() % 10);
    return out;
}

}  // namespace

void expire_address_book_entries(str& today, int32_t account, int32_t domain) {
    today = date_after_days(0);
    db_table& b = book();
    id_set owned = account != 0 ? b.select(str("user"), str(account, 0)) : b.select(str("domain"), str(domain, 0));
    // The ids are copied first, so that deleting rows does not disturb the walk.
    std::vector<int> entries;
    for (int entry : owned) entries.push_back(entry);
    int deleted = 0;
    for (int entry : entries) {
        if (deleted >= sweep_budget) break;
        str expires = b.get(entry, str("expires"));
        // An entry without a date never expires; it is passed over and does not end the sweep.
        if (expires.empty()) continue;
        if (expires < today) {
            b.delete_row(entry);
            ++deleted;
        } else if (expires > today) {
            // Entries that expire today are neither deleted nor a reason to stop; a later date
            // ends the walk.
            break;
        }
    }
    if (deleted > 0) drop_cached_book(account, domain);
}

int32_t add_caller_to_address_book(int32_t call, int32_t account, int32_t domain, int32_t days) {
    name_addr from(memory_table(table_id::cobjs).get(call, str("from")));
    str number = from.uri().get_user();
    if (number.empty()) return 0;
    // Entries are searched and stored by the global form, so that the same caller is found again
    // however the number was dialled in; the form received is kept as "display_number".
    str global = call_to_global_number(domain, number);
    if (account != 0) {
        int entry = find_entry(domain, str(account, 0), global);
        if (entry > 0) return entry;
    }
    // Reached for account 0 as well, and for an account without an entry of its own: a shared
    // domain entry then serves and no private copy is made.
    int entry = find_entry(domain, str(), global);
    if (entry > 0) return entry;
    db_table& b = book();
    entry = b.new_row(false);
    b.set(entry, str("domain"), str(domain, 0), db_write::none);
    if (account != 0) b.set(entry, str("user"), str(account, 0), db_write::none);
    b.set(entry, str("number"), global, db_write::none);
    b.set(entry, str("display_number"), number, db_write::none);
    std::vector<str> words;
    for (const str& w : split_words(from.display_name(), ' ')) words.push_back(w);
    // The last word becomes the name and the rest the first name: "Front Desk North" gives "Front
    // Desk" and "North". A single word, or no display name, goes into "name" as it is.
    if (words.size() < 2) {
        b.set(entry, str("name"), from.display_name(), db_write::none);
    } else {
        str first;
        for (size_t i = 0; i + 1 < words.size(); ++i) {
            if (!first.empty()) first += ' ';
            first += words[i];
        }
        b.set(entry, str("first"), first, db_write::none);
        b.set(entry, str("name"), words.back(), db_write::none);
    }
    if (days > 0) b.set(entry, str("expires"), date_after_days(days), db_write::none);
    // The row is filled with `none` writes and finished by this `silent` one, so further columns
    // belong above it.
    b.set(entry, str("cmc"), str(), db_write::silent);
    drop_cached_book(account, domain);
    return entry;
}

str make_client_matter_code(int32_t call, int32_t domain, const str& pattern) {
    str code;
    if (pattern.empty()) return code;
    // The digits after the letter give the length, held between 0 and 32.
    int32_t length = pattern.mid(1).to_int();
    if (length < 0) length = 0;
    if (length > longest_code) length = longest_code;
    if (pattern.at(0) == 'R') {
        // A code already used in the domain is drawn again; after the last try the loop ends with
        // whatever code it holds, so a short, crowded length cannot block the call.
        for (int i = 0; i < random_code_tries; ++i) {
            code = digits(length);
            if (book().find2(str("domain"), str(domain, 0), str("cmc"), code) <= 0) break;
        }
    } else if (pattern.at(0) == 'A') {
        db_table& domains = memory_table(table_id::domains);
        // With "last_cmc" at 41, "A4" gives 0042. The padded text is stored back and reads as 42
        // next time; a counter that outgrows the length just gets longer.
        code = str(domains.get(domain, str("last_cmc")).to_int64() + 1, length);
        domains.set(domain, str("last_cmc"), code, db_write::silent);
    }
    // Another first letter arrives here with an empty code, which is given to the call too; an
    // empty pattern returned earlier and leaves the call's code alone.
    set_client_matter_code(call, code);
    return code;
}
