/*
 * Remembers which connections await a late answer; taking one removes its id, so a second take
 * gives null.
 */
#include "rest/deferred_answers.h"

#include <set>

#include "web/http_request.h"

namespace {

std::set<int32_t>& waiting() {
    static std::set<int32_t> ids;
    return ids;
}

}  // namespace

void expect_deferred_answer(const http_request& c) {
    std::set<int32_t>& ids = waiting();
    // Ids whose connection is gone are cleared out here, which keeps the set from growing.
    for (auto it = ids.begin(); it != ids.end();) it = find_connection(*it) ? std::next(it) : ids.erase(it);
    ids.insert(c.connection_id);
}

http_request* take_deferred_answer(int32_t connection_id) {
    if (waiting().erase(connection_id) == 0) return nullptr;
    return find_connection(connection_id);
}
