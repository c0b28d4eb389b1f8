// Stand-in for the automatic recording of legs, until it is built: the
// flag lookup is real, the recording itself is not started.
#include "calls/leg_recording_stand_ins.h"

#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {
// The kind tables that carry recording flags.
struct flag_table {
    const char* type;  // the account's "type"
    table_id table;
};
constexpr flag_table flag_tables[] = {
    {"extensions", table_id::extensions}, {"acds", table_id::acds}, {"hunts", table_id::hunts}};
}  // namespace

bool account_type_flag(int32_t account, const str& column, int32_t domain, const str& domain_column) {
    if (account != 0) {
        db_table& users = memory_table(table_id::users);
        str type = users.get(account, str("type"));
        int32_t row = users.get(account, str("id")).to_int();
        for (const flag_table& t : flag_tables) {
            if (type != str(t.type)) continue;
            str value = memory_table(t.table).get(row, column);
            if (value == str("true")) return true;
            if (value == str("false")) return false;
        }
    }
    return memory_table(table_id::domains).get(domain, domain_column) == str("true");
}

void start_leg_recording(int32_t call, int32_t leg, int32_t account, const str& direction, int32_t, bool) {
    log_message(log_category::app, 7, "Call %d: Recording of leg %d for account %d (%s) is not available",
                format_arg_int(call), format_arg_int(leg), format_arg_int(account), format_arg_str(direction));
}
