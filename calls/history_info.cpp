/*
 * Builds each new entry from the last one in the list, so the order of the list carries the chain
 * of indexes. Splitting and joining convert between this list and the text kept in the leg's row.
 */
#include "calls/history_info.h"

#include "core/split_join.h"
#include "db/schema.h"

void history_split(const str& text, std::vector<str>& list) {
    list.clear();
    for (const str& entry : split_words(text, ' ')) list.push_back(entry);
}

str history_join(const std::vector<str>& list) {
    str joined;
    for (const str& entry : list) {
        if (!joined.empty()) joined += ' ';
        joined += entry;
    }
    return joined;
}

name_addr history_entry(const std::vector<str>& list, const sip_uri& uri, int32_t n) {
    // With a last index of "1.2" and n = 3 the result is "1.2.3"; with an empty list it is "3".
    str index(n, 0);
    if (!list.empty()) {
        str last = name_addr(list.back()).get_parameter(str("index"));
        if (!last.empty()) index = last + str(".") + index;
    }
    name_addr entry = name_addr::from_uri(uri);
    entry.set_parameter(str("index"), index);
    return entry;
}

void history_append(std::vector<str>& list, const sip_uri& uri, int32_t n) {
    list.push_back(history_entry(list, uri, n).format());
}

void history_add_request_uri(std::vector<str>& list, const sip_uri& request_uri) {
    // Only the last entry is compared, so a target that appears earlier in the chain is added
    // again.
    if (!list.empty() && name_addr(list.back()).uri().equals(request_uri)) return;
    history_append(list, request_uri, 1);
}

void history_add_target(int32_t call, const sip_uri& target, std::vector<str>& list) {
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t leg = cobjs.get(call, str("leg")).to_int();
    history_split(leg > 0 ? memory_table(table_id::legs).get(leg, str("history")) : str(), list);
    // With a stored entry of index 1, the first attempt becomes 1.1 and the next 1.2, because the
    // leg's own list is not changed here.
    int32_t n = cobjs.get(call, str("history")).to_int() + 1;
    cobjs.set(call, str("history"), str(n, 0), db_write::none);
    history_append(list, target, n);
}
