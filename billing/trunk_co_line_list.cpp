// Stand-in for the CO-line list of a trunk.
#include "billing/trunk_co_line_list.h"

#include "core/format.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/schema.h"

void sync_trunk_co_line_list(int32_t trunk, const str& list, http_session*) {
    log_message(log_category::trunk, 8, "CO lines of trunk %d kept as they are (list \"%s\" not applied)",
                format_arg_int(trunk), format_arg_str(list));
}

str trunk_co_line_list(int32_t trunk) {
    const db_table& users = memory_table(table_id::users);
    str text;
    for (int line : memory_table(table_id::colines).select(str("trunk"), str(trunk, 0))) {
        // The account belonging to a line is the user row of type "colines" whose `id` holds the
        // line's row number.
        int account = users.find2(str("type"), str("colines"), str("id"), str(line, 0));
        if (account == 0) continue;
        // The blank goes in only once a name is about to follow, so skipped lines leave no gaps:
        // accounts 71 without a type and 72 with type x give "71 72:x".
        if (!text.empty()) text += ' ';
        text += users.get(account, str("name"));
        str type = memory_table(table_id::colines).get(line, str("type"));
        if (!type.empty()) text += str(":%s", format_arg_str(type));
    }
    return text;
}
