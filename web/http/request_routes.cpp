/*
 * Holds the process's one route table, created on first use, and hands it out writable for
 * installing entries and read-only for calling them.
 */
#include "web/http/request_routes.h"

#include "core/no_destroy.h"

namespace {
request_routes& routes() {
    static no_destroy<request_routes> r;
    return r.value;
}
}  // namespace

request_routes& request_routes_to_install() { return routes(); }
const request_routes& web_request_routes() { return routes(); }

bool second_factor_passes(int32_t account) {
    return !routes().check_second_factor || routes().check_second_factor(account, str());
}
