// The query parameters of REST requests and the paging of account lists.
//
// A handler receives the query (the text after the first "?" or "&" of the
// request target) as one text and reads its parameters by name: pieces
// separated by "&", each "name=value", both percent-encoded ("+" stays a
// plus).  An output is only written when its name occurs, so a caller
// presets it to give a default; the last occurrence of a name wins.  The
// forms with a found flag tell an absent parameter from an empty one.
//
// `rest_list_page` is the one paging step of every account list: the
// selected accounts by name (text order: "100" < "20" < "3"; the order is
// kept while the names are, rest/name_order.h), and the slice that the
// parameters "page", "size" and "account" ask for.
//
// Pure functions of their arguments and the account tables; main thread,
// under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

// One parameter asked for: its name (empty: unused), where its value goes,
// and optionally where "found" goes.
struct query_param_request {
    str name;
    str* value = nullptr;
    bool* found = nullptr;
};
constexpr int query_param_slots = 6;

void get_query_params(const str& query, const query_param_request (&requests)[query_param_slots]);

void get_query_param(const str& query, const str& name, str& value);
void get_query_params2(const str& query, const str& name1, str& value1, const str& name2, str& value2);
void get_query_params3(const str& query, const str& name1, str& value1, const str& name2, str& value2, const str& name3,
                       str& value3);
void get_query_params4(const str& query, const str& name1, str& value1, const str& name2, str& value2, const str& name3,
                       str& value3, const str& name4, str& value4);
void get_query_params5(const str& query, const str& name1, str& value1, const str& name2, str& value2, const str& name3,
                       str& value3, const str& name4, str& value4, const str& name5, str& value5);
void get_query_params6(const str& query, const str& name1, str& value1, const str& name2, str& value2, const str& name3,
                       str& value3, const str& name4, str& value4, const str& name5, str& value5, const str& name6,
                       str& value6);
void get_query_param_found(const str& query, const str& name, str& value, bool& found);
void get_query_params2_found(const str& query, const str& name1, str& value1, bool& found1, const str& name2,
                             str& value2, bool& found2);
void get_query_params3_found(const str& query, const str& name1, str& value1, bool& found1, const str& name2,
                             str& value2, bool& found2, const str& name3, str& value3, bool& found3);

// The accounts of a list in name order, one per name (the highest id of a
// name that several share), each name borrowed from its cell or from the
// kept order (rest/name_order.h): valid while the tables stay unchanged and
// until the next `rest_list_page`, as they are while a request is answered.
using rest_page_names = std::vector<std::pair<const str*, int32_t>>;

// Fills `names` with the accounts of the page, and
// sets the page index and size (preset by the caller, normally to 0).  True
// when the caller answers only the count, which is then `size`:
//  - "size=0": the count of `ids`, whatever else the query says;
//  - "account=NAME": that account alone when `ids` holds it (page 0, size
//    0 or 1); with an empty `ids` the presets stay;
//  - otherwise every account, page "page" - 1 (0 without it), size "size"
//    (all without it; a size that is no number is 0).
bool rest_list_page(const str& query, const id_set& ids, rest_page_names& names, int32_t& page, int32_t& size);
// Calls `f(name, id)` for the entries of a page, in name order from
// `page` x `size` on (a negative product skips nothing), at most `size` of
// them (a negative size sets no limit).
template <class F>
void rest_page_walk(const rest_page_names& names, int32_t page, int32_t size, F&& f) {
    int64_t index = 0, first = static_cast<int64_t>(page) * size, produced = 0;
    for (const auto& [name, id] : names) {
        if (size >= 0 && produced >= size) break;
        if (index++ < first) continue;
        ++produced;
        f(*name, id);
    }
}
// The list answer of a page: the items of its entries joined by ","
// inside "[...]".  `item` prints one entry.
template <class F>
str rest_page_items(const rest_page_names& names, int32_t page, int32_t size, F&& item) {
    str out("[");
    bool first = true;
    rest_page_walk(names, page, size, [&](const str& name, int32_t id) {
        if (!first) out += ',';
        first = false;
        out += item(name, id);
    });
    out += ']';
    return out;
}
