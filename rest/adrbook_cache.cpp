// The merged address-book lists of the users (see the header).
#include "rest/adrbook_cache.h"

#include <algorithm>
#include <list>
#include <unordered_map>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "system/email_services.h"
#include "system/registry.h"

namespace {

// Holds just what paging and searching need. The JSON is read from the tables at each request, so
// a changed cell shows at once, while the order and the search keys stay as they were when the
// entry was built.
struct adrbook_item {
    int32_t kind = 0;  // 0: an "adrbook" row; 1: an extension
    int32_t id = 0;
    bool write = false;
    std::vector<str> keys;  // lower-cased, non-empty
};

struct cache_entry {
    std::vector<adrbook_item> items;
    int32_t account = 0;
    int32_t domain = 0;
    // Stays valid while other accounts are added, moved or dropped, because std::list keeps
    // iterators to the elements it does not erase.
    std::list<int32_t>::iterator use;  // its place in the use order
};

// Every account in entries has exactly one place in uses, and items is the sum of the entries'
// item counts. Code that adds or removes an entry has to update all three together.
struct cache_state {
    std::unordered_map<int32_t, cache_entry> entries;
    std::list<int32_t> uses;  // most recently used first
    size_t items = 0;
    size_t limit = 0;  // 0: adrbook_cache_item_limit
};

cache_state& state() {
    static cache_state s;
    return s;
}

db_table& book() { return memory_table(table_id::adrbook); }

str domain_cell(int32_t domain, const char* column) {
    return memory_table(table_id::domains).get(domain, str(column));
}

const str blanks(" \t\r\n");

// An item and the key it sorts by.
struct sortable {
    // Needed only for sorting; it is thrown away when the items move into the cache entry.
    str key;
    adrbook_item item;
};

void add_key(adrbook_item& item, const str& lowered) {
    if (!lowered.empty()) item.keys.push_back(lowered);
}

// The trim removes the joining blank when one part is missing, so "ann" without a last name gives
// "ann", and two empty parts give an empty key. With last_first, "ann" and "lee" give "lee ann".
str name_key(const str& first, const str& last, bool last_first) {
    return (last_first ? last + str(" ") + first : first + str(" ") + last).trim_set(blanks);
}

// The write flag is the same for the whole row set, which is why shared and own rows are added by
// separate calls.
void add_rows(std::vector<sortable>& out, const id_set& rows, bool write, bool last_first) {
    for (int row : rows) {
        auto lowered = [&](const char* column) { return book().get(row, str(column)).to_lower(); };
        str first = lowered("first"), name = lowered("name"), company = lowered("company");
        sortable s;
        s.key = name_key(first, name, last_first);
        // Rows without a personal name sort by their company instead of gathering at the top with
        // an empty key.
        if (s.key.empty()) s.key = company;
        s.item.kind = 0;
        s.item.id = row;
        s.item.write = write;
        for (const str& key : {lowered("number"), lowered("mobile"), lowered("fax"), first, name, company,
                               lowered("category")})
            add_key(s.item, key);
        out.push_back(std::move(s));
    }
}

// Adds the domain's enabled extensions. They carry no write flag, and one without any name keeps
// an empty sort key, which sorts before the others.
void add_extensions(std::vector<sortable>& out, int32_t domain, bool last_first) {
    db_table& users = memory_table(table_id::users);
    for (int32_t account : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("extensions"))) {
        str first = get_account_setting(account, str("first_name")).to_lower();
        str name = get_account_setting(account, str("display_name")).to_lower();
        sortable s;
        s.key = name_key(first, name, last_first);
        s.item.kind = 1;
        s.item.id = account;
        for (const str& key : {account_name(account).to_lower(), first, name,
                               users.get(account, str("department")).to_lower()})
            add_key(s.item, key);
        out.push_back(std::move(s));
    }
}

// The user's own choice wins, and the domain's value applies only when that choice is empty. The
// "id" cell of the "users" row is the row number in the extensions table.
str preference(int32_t account, int32_t domain) {
    str own = memory_table(table_id::extensions)
                  .get(memory_table(table_id::users).get(account, str("id")).to_int(), str("adrbook_pref"));
    return own.empty() ? domain_cell(domain, "adrbook_pref") : own;
}

// The item count and the use list are updated before the entry is erased, since both need data
// stored in it. The iterator must point to an existing entry.
void drop_entry(std::unordered_map<int32_t, cache_entry>::iterator it) {
    cache_state& s = state();
    s.items -= it->second.items.size();
    s.uses.erase(it->second.use);
    s.entries.erase(it);
}

// Returns the cached entry or builds it, and in both cases marks the account as most recently
// used. The reference is good only until the entry is dropped, so callers use it within the same
// request.
cache_entry& build_entry(int32_t account) {
    cache_state& s = state();
    auto found = s.entries.find(account);
    if (found != s.entries.end()) {
        // Splicing moves the list node itself, so the iterator stored in the entry remains
        // correct.
        s.uses.splice(s.uses.begin(), s.uses, found->second.use);
        return found->second;
    }
    const int32_t domain = account_domain(account);
    str format = domain_cell(domain, "display_format");
    if (format.empty()) format = ctrl_read_registry(setting_nameformat);
    const bool last_first = format == "l_space_f" || format == "l_comma_f";
    std::vector<sortable> list;
    // Shared entries are the domain's rows with an empty "user" cell. They are writable only with
    // the address book permission, while the user's own rows below are always writable.
    if (adrbook_takes_shared(account, domain))
        add_rows(list, book().select2(str("domain"), str(domain, 0), str("user"), str()),
                 has_permission(account, str(permission_word::adrbook)), last_first);
    add_rows(list, book().select(str("user"), str(account, 0)), true, last_first);
    str include_local = get_account_setting(account, str("include_local"));
    if (include_local.empty()) include_local = domain_cell(domain, "include_local");
    // Only the exact text "false" leaves the extensions out; an empty setting in both places
    // includes them.
    if (!(include_local == "false")) add_extensions(list, domain, last_first);
    // Keys compare byte by byte in lower case. Being stable, the sort keeps equal keys in the
    // order of adding: shared rows, own rows, then extensions, so a rebuilt list pages the same
    // way.
    std::stable_sort(list.begin(), list.end(),
                     [](const sortable& a, const sortable& b) { return a.key.view() < b.key.view(); });

    // Makes room before the new entry exists, so it can't evict itself. With a limit of 10,
    // entries of 5 and 3 items (the 3 used longest ago) and a new list of 6, 14 and then 11 are
    // too many, so both go. The test for an empty use list ends the loop when the new list alone
    // is over the limit.
    const size_t limit = s.limit ? s.limit : adrbook_cache_item_limit;
    while (!s.uses.empty() && s.items + list.size() > limit) drop_entry(s.entries.find(s.uses.back()));
    cache_entry& entry = s.entries[account];
    entry.account = account;
    entry.domain = domain;
    entry.items.reserve(list.size());
    for (sortable& item : list) entry.items.push_back(std::move(item.item));
    s.items += entry.items.size();
    s.uses.push_front(account);
    entry.use = s.uses.begin();
    return entry;
}

// The address of the first item of the e-mail setting; empty for none.
str first_email_address(int32_t account) {
    str first = get_account_setting(account, str("email_address")).field(0, ';').trim_set(blanks);
    str display, address;
    auto parse = email_hooks().parse_email_address;
    // Without an installed parser, or when the text does not parse, the address is simply empty
    // and the rest of the item is still sent.
    if (first.empty() || !parse || !parse(first, display, address)) return str();
    return address;
}

str extension_json(const cache_entry& entry, int32_t extension) {
    const str number = account_name(extension);
    // True only when the viewing account has the permission on this extension and the extension
    // has a row in the cells table. This is checked per request, so a change of permission needs
    // no invalidation.
    const bool cell = has_permission_on(entry.account, extension, str(permission_word::cell)) &&
                      memory_table(table_id::cells).find(str("user"), str(extension, 0)) != 0;
    return str("{\"number\":%j,\"first\":%j,\"name\":%j,\"company\":%j,\"category\":%j,\"email\":%j,\"position\":%j,"
               "\"type\":\"extension\",\"write\":false,\"display_number\":%j,\"cellphone\":%j}",
               format_arg_str(number), format_arg_str(get_account_setting(extension, str("first_name"))),
               format_arg_str(get_account_setting(extension, str("display_name"))),
               format_arg_str(domain_cell(entry.domain, "display")),
               format_arg_str(memory_table(table_id::users).get(extension, str("department"))),
               format_arg_str(first_email_address(extension)),
               format_arg_str(get_account_setting(extension, str("position"))), format_arg_str(number),
               format_arg_bool(cell));
}

str item_json(const cache_entry& entry, const adrbook_item& item) {
    return item.kind == 0 ? adrbook_entry_json(item.id, item.write) : extension_json(entry, item.id);
}

// The filter must already be lower-cased, as the keys are. It has to lie within one key: "ann lee"
// is not found through a first name "ann" and a name "lee", which are separate keys.
bool matches(const adrbook_item& item, const str& filter) {
    for (const str& key : item.keys)
        if (key.view().find(filter.view()) != std::string_view::npos) return true;
    return false;
}

}  // namespace

str adrbook_cache_search(int32_t account, int32_t page, int32_t size, const str& filter) {
    const cache_entry& entry = build_entry(account);
    const int64_t n = static_cast<int64_t>(entry.items.size());
    // Clamps the page size to between 1 and the number of items; for an empty list it becomes 0
    // and no page has data. The 64-bit arithmetic keeps a large page number times the size from
    // overflowing.
    const int64_t s = std::min<int64_t>(std::max(size, 1), n);
    const int64_t first = static_cast<int64_t>(std::max(page, 0)) * s;
    const str lowered = filter.to_lower();
    std::vector<str> data;
    int64_t total = n;
    if (lowered.empty()) {
        for (int64_t i = first; i < std::min(n, first + s); ++i) data.push_back(item_json(entry, entry.items[i]));
    } else {
        total = 0;
        for (const adrbook_item& item : entry.items) {
            if (!matches(item, lowered)) continue;
            // Counts every match but keeps only those of the page. With s = 2 and page 1, first is
            // 2, so the matches numbered 2 and 3 are kept, and the scan goes on to the end because
            // the total is needed.
            if (total++ >= first && static_cast<int64_t>(data.size()) < s) data.push_back(item_json(entry, item));
        }
    }
    return str("{\"total\":%d,\"data\":[%s]}", format_arg_int(static_cast<int32_t>(total)),
               format_arg_str(join(data, ',')));
}

str adrbook_entry_json(int32_t row, bool write) {
    auto cell = [&](const char* column) { return format_arg_str(book().get(row, str(column))); };
    return str("{\"id\":%d,\"number\":%j,\"mobile\":%j,\"fax\":%j,\"first\":%j,\"name\":%j,\"company\":%j,"
               "\"category\":%j,\"email\":%j,\"position\":%j,\"speed\":%j,\"type\":%j,\"dnc\":%j,\"write\":%j,"
               "\"display_number\":%j,\"display_mobile\":%j,\"display_fax\":%j,\"cmc\":%j,\"tag\":%j,\"comment\":%j,"
               "\"expires\":%j,\"agent\":%j,\"melody\":%j}",
               format_arg_int(row), cell("number"), cell("mobile"), cell("fax"), cell("first"), cell("name"),
               cell("company"), cell("category"), cell("email"), cell("position"), cell("speed"), cell("type"),
               format_arg_bool(book().get(row, str("dnc")) == "true"), format_arg_bool(write), cell("display_number"),
               cell("display_mobile"), cell("display_fax"), cell("cmc"), cell("tag"), cell("comment"),
               cell("expires"), cell("agent"), cell("melody"));
}

// Any preference other than empty, "both" or "domain" leaves the shared rows out.
bool adrbook_takes_shared(int32_t account, int32_t domain) {
    str p = preference(account, domain);
    return p.empty() || p == "both" || p == "domain";
}

// Does nothing for an account without an entry; otherwise its next list request builds the list
// anew.
void adrbook_cache_invalidate(int32_t account) {
    auto it = state().entries.find(account);
    if (it != state().entries.end()) drop_entry(it);
}

void adrbook_cache_invalidate_domain(int32_t domain) {
    for (int32_t account : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("extensions")))
        adrbook_cache_invalidate(account);
}

size_t adrbook_cache_entries() { return state().entries.size(); }
size_t adrbook_cache_items() { return state().items; }
bool adrbook_cache_holds(int32_t account) { return state().entries.contains(account); }
// Drops nothing by itself; the new limit takes effect when the next entry is built.
void set_adrbook_cache_limit_for_test(size_t items) { state().limit = items; }
// Also sets the limit back to 0, so the constant applies again.
void reset_adrbook_cache_for_test() { state() = cache_state(); }
