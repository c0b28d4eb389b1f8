// The live call list of one agent group.
#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "apps/acd/acd_live_views.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// A group's calls are read from the in-memory call table and written out as one JSON object,
// stamped with the current time. Each call becomes a nested object, and its list of missed agents
// is turned from account ids into names, leaving out ids that are not extensions. Nothing is
// cached, so each request reflects the table as it stands.
str missed_extensions(const str& ids) {
    str out;
    for (const str& id : split(ids, ' ')) {
        int32_t account = id.to_int();
        if (id.empty() || !account_is_extension(account)) continue;
        if (!out.empty()) out += ',';
        out += str("%j", format_arg_str(account_name(account)));
    }
    return str("[%s]", format_arg_str(out));
}

str call_object(int32_t call) {
    db_table& c = memory_table(table_id::cobjs);
    auto column = [&](const char* name) { return c.get(call, str(name)); };
    int32_t agent = column("ia").to_int();
    // "missed" goes in with %s because it is already a JSON array; %j would encode it again. An
    // agent id of 0 gives an empty extension name.
    return str(
        "{\"id\":%j,\"pickup\":%j,\"from\":%j,\"to\":%j,\"start\":%j,\"ivr\":%j,\"ring\":%j,\"talk\":%j,\"state\":%j,"
        "\"lang\":%j,\"color\":%j,\"missed\":%s,\"extension\":%j}",
        format_arg_int(call), format_arg_int(column("leg").to_int()), format_arg_str(column("from")),
        format_arg_str(column("to")), format_arg_str(column("ss")), format_arg_str(column("dw")),
        format_arg_str(column("dr")), format_arg_str(column("dt")), format_arg_str(column("is")),
        format_arg_str(column("lang")), format_arg_str(column("i8").field(0, ' ')),
        format_arg_str(missed_extensions(column("missed"))), format_arg_str(agent == 0 ? str() : account_name(agent)));
}

}  // namespace

str acd_call_list_json(int32_t group) {
    db_table& cobjs = memory_table(table_id::cobjs);
    str calls;
    for (int32_t call : cobjs.select(str("iu"), str(group, 0))) {
        // Any non-empty "nolog" value keeps the call out of the list.
        if (!cobjs.get(call, str("nolog")).empty()) continue;
        if (!calls.empty()) calls += ',';
        calls += call_object(call);
    }
    return str("{\"name\":%j,\"now\":%j,\"calls\":[%s]}", format_arg_str(account_name(group)),
               format_arg_str(format_seconds_ms(now_ms())), format_arg_str(calls));
}
