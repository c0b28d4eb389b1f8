#include "rest/trunk_list.h"

#include <vector>

#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

str trunks_json() {
    db_table& trunks = memory_table(table_id::trunks);
    auto flag = [&](int32_t row, const char* column) { return trunks.get(row, str(column)).to_lower() == "true"; };
    std::vector<str> members;
    for (int32_t row = trunks.first(); row > 0; row = trunks.next(row))
        members.push_back(str("\"%d\":{\"name\":%j,\"type\":%j,\"domain\":%j,\"disabled\":%j,\"global\":%j}",
                              format_arg_int(row), format_arg_str(trunks.get(row, str("name"))),
                              format_arg_str(trunks.get(row, str("type"))),
                              format_arg_int(trunks.get(row, str("domain")).to_int()),
                              format_arg_bool(flag(row, "dis")), format_arg_bool(flag(row, "global"))));
    return str("{%s}", format_arg_str(join(members, ',')));
}

}  // namespace

void rest_system_trunks(http_request& c, const str& method, const str&) {
    if (method == "GET") return rest_answer_json(c, trunks_json());
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for system admins");
    rest_answer_not_found(c);
}
