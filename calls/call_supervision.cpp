// Call supervision: the expired-leg sweep and the services beside it.
#include "calls/call_supervision.h"

#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/database_services.h"
#include "system/registry.h"

namespace {

db_table& su_cobjs() { return memory_table(table_id::cobjs); }
db_table& su_legs() { return memory_table(table_id::legs); }

// The status text's lines: label and leg column, in order.
struct status_line {
    const char* label;
    const char* column;
};
// Array order is output order, and the labels end up both in the log and in the expired-leg file.
// Another leg column is reported by adding a row here.
constexpr status_line status_lines[] = {
    {"reference", "ref"},
    {"call_id", "id"},
    {"extension", "ext"},
    {"trunk", "trunk"},
    {"registration", "reg"},
    {"inbound", "inbound"},
    {"from", "from"},
    {"to", "to"},
    {"state", "state"},
    {"start", "start"},
    {"connect", "connect"},
    {"dtmf_stamp", "stamp"},
    {"charge_user", "cu"},
    {"charge_local_party", "cl"},
    {"charge_remote_party", "cr"},
    {"charge_price", "cp"},
    {"charge_duration", "cd"},
    {"charge_cost", "cc"},
    {"secure", "sec"},
    {"codec", "codec"},
    {"tap", "tap"},
    {"listener", "listener"},
    {"source", "source"},
    {"rec_info", "reci"},
    {"rec_modes", "rm"},
    {"dp_prio", "prio"},
};

// Seconds a leg may live in the domain of its call.
int64_t leg_lifetime_s(int32_t leg) {
    // Goes from the leg to its call and on to the call's domain. A longest call of 3600 s gives
    // 4200 s, so a leg gets ten minutes of grace before the sweep takes it; with no limit it is
    // 28800 s, eight hours.
    int32_t call = su_legs().cell(leg, str("ref")).to_int();
    int32_t domain = su_cobjs().cell(call, str("domain")).to_int();
    int32_t longest = get_max_call_duration(domain);
    return longest > 0 ? int64_t{longest} + 600 : 28800;
}

// A dial-plan reference: the first row of the table whose column holds the
// id, and how it is named.
enum class dial_plan_holder : uint8_t { domain, rooms, user, acd, trunk };
struct dial_plan_reference {
    table_id table;
    const char* column;
    dial_plan_holder holder;
};
// The order is the priority of the answer, since `dial_plan_users` stops at the first hit: a plan
// that is a domain's default and also set on a trunk is reported as the domain's.
constexpr dial_plan_reference dial_plan_references[] = {
    {table_id::domains, "default_dialplan", dial_plan_holder::domain},
    {table_id::domains, "roomdp0", dial_plan_holder::rooms},
    {table_id::domains, "roomdp1", dial_plan_holder::rooms},
    {table_id::users, "dial_plan", dial_plan_holder::user},
    {table_id::acds, "callback_dialplan", dial_plan_holder::acd},
    {table_id::trunks, "dialplan", dial_plan_holder::trunk},
};

// Gives the empty text while the address service is not installed, so a user or agent group is
// then named by its kind alone.
str account_address_of(int32_t account) {
    const database_start_services& s = database_services();
    return s.account_address ? s.account_address(account) : str();
}

str dial_plan_holder_text(const dial_plan_reference& r, int32_t row) {
    switch (r.holder) {
        case dial_plan_holder::domain:
            return str("domain %s", format_arg_str(memory_table(table_id::domains).get(row, str("name"))));
        case dial_plan_holder::rooms:
            return str("rooms %s", format_arg_str(memory_table(table_id::domains).get(row, str("name"))));
        case dial_plan_holder::user:
            return str("user %s", format_arg_str(account_address_of(row)));
        case dial_plan_holder::acd: {
            // The agent group's account: the users row whose kind row is it.
            int32_t account = memory_table(table_id::users).find2(str("type"), str("acds"), str("id"), str(row, 0));
            return str("acd %s", format_arg_str(account_address_of(account)));
        }
        case dial_plan_holder::trunk:
            return str("trunk %s", format_arg_str(memory_table(table_id::trunks).get(row, str("name"))));
    }
    // Every listed holder returns inside the switch; this covers a value outside the enum and
    // gives the function a result on all paths.
    return str();
}

}  // namespace

// Starts from the system setting and lets the domain override it with a value above 0. With a
// system value of 7200, a domain value of 3600 gives 3600, but a domain value of 0 gives 7200: a
// domain cannot lift the system's limit by storing 0.
int32_t get_max_call_duration(int32_t domain) {
    str setting;
    ctrl_read_registry(setting_max_call_duration, setting);
    int32_t seconds = setting.to_int();
    db_table& domains = memory_table(table_id::domains);
    if (domain > 0 && domains.exists(domain)) {
        int32_t own = domains.get(domain, str("max_call_duration")).to_int();
        if (own > 0) seconds = own;
    }
    return seconds;
}

// Reads the live row, so it has to be called before the leg is removed. Every label is written,
// also when its column is empty.
str leg_status_text(int32_t leg) {
    str text;
    for (const status_line& line : status_lines)
        text += str("%s: %s\r\n", format_arg_cstr(line.label), format_arg_str(su_legs().get(leg, str(line.column))));
    return text;
}

// Each round looks its leg up afresh, because `remove_leg` in an earlier round can have taken
// other legs of the snapshot with it, through the nested sweep.
void remove_expired_legs() {
    id_set ids = su_legs().all_rows();
    // Every destroyed call walks every leg: the cells are read in place.
    for (int32_t leg : ids) {
        // This is a reference into the table's row, not a copy. It is used up by the parse below,
        // before anything in this round removes a row.
        const str& start = su_legs().cell(leg, str("start"));
        if (start.empty()) continue;  // gone, or never started
        uint64_t started_ms = parse_seconds_ms(start);
        int64_t limit_ms = leg_lifetime_s(leg) * 1000;
        int64_t now = static_cast<int64_t>(now_ms());
        // The age must exceed the limit: with a limit of 4200000 ms, a leg started at 1000000 ms
        // stays at 5200000 and goes at 5200001. The signed subtraction keeps the test right even
        // if the limit were larger than the clock.
        if (!(now - limit_ms > static_cast<int64_t>(started_ms))) continue;

        // Call, domain and status text are gathered before `remove_leg`, after which the leg's
        // columns, and perhaps the call, are no longer there to read.
        int32_t call = su_legs().get(leg, str("ref")).to_int();
        int32_t domain = su_cobjs().get(call, str("domain")).to_int();
        str status = leg_status_text(leg);
        // The system log and the domain's log have separate levels, so each is asked and written
        // on its own; a leg without a domain reaches the system log at most.
        bool global = log_enabled(log_category::general, 0);
        bool own = domain > 0 && log_enabled_domain(log_category::general, 0, domain);
        if (global) log_add_message_global(log_category::general, 0, domain, str("Removing expired call"), status);
        if (own) log_add_message_domain(log_category::general, 0, domain, str("Removing expired call"), status);
        remove_leg(call, leg, str());
        // Written from the text taken earlier, as the leg itself has been removed by now.
        write_file(status, str("expired-%d.txt", format_arg_int(leg)));
    }
}

bool is_connected_state(const str& state) {
    return state == str("connected") || state == str("holding") || state == str("onhold");
}

str call_object_counters_json() {
    return str("{\"hangup_timeouts\":%d,\"obj_callbacks\":%d}", format_arg_int(pending_call_destructions()),
               format_arg_int(call_object_callback_count()));
}

// Names one user of the plan, not all of them. An empty result means that none of the columns in
// `dial_plan_references` holds the id.
str dial_plan_users(int32_t dial_plan) {
    str id(dial_plan, 0);
    for (const dial_plan_reference& r : dial_plan_references) {
        int32_t row = memory_table(r.table).find(str(r.column), id);
        if (row > 0) return dial_plan_holder_text(r, row);
    }
    return str();
}
