/*
 * Builds the report by walking a table of member rows in enum order and letting each row's kind
 * decide where the value comes from: a counter read here, an installed source function, or a
 * database table. Each value arrives as finished JSON text and is pasted in unquoted. The enum,
 * the rows and the array of installed sources share one index, so a member's number finds its
 * entry in all three.
 */
#include "system/memory_report.h"

#include "core/callback.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/timer.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "system/device_syslog.h"

namespace {
enum class member_kind { builtin_integer, builtin_object, slot_integer, slot_object, slot_table, table, row_count };

struct member_row {
    const char* key;
    member_kind kind;
    const char* argument;  // the owner of a slot, the table of a table member
};

// Expanded from the same list as meminfo_member, so row i describes the member with value i: row 0
// is call_port_index, row 1 is ip_adr_cache. The index casts below depend on this.
constexpr member_row member_rows[] = {
#define CALVORN_MEMINFO_ROW(id, key, kind, owner) {key, member_kind::kind, owner},
    CALVORN_MEMINFO_MEMBERS(CALVORN_MEMINFO_ROW)
#undef CALVORN_MEMINFO_ROW
};
static_assert(sizeof member_rows / sizeof member_rows[0] == meminfo_member_count);

// Null means no source is installed; entries of members that are not slots stay null.
meminfo_source meminfo_sources[meminfo_member_count] = {};


// Without a default label the compiler can warn when a new kind is not sorted here.
bool is_meminfo_slot(member_kind kind) {
    switch (kind) {
        case member_kind::slot_integer:
        case member_kind::slot_object:
        case member_kind::slot_table:
            return true;
        case member_kind::builtin_integer:
        case member_kind::builtin_object:
        case member_kind::table:
        case member_kind::row_count:
            return false;
    }
    return false;
}

// A builtin row added to the list without a case here still compiles and reports 0 through the
// default.
str meminfo_builtin_value(meminfo_member member) {
    switch (member) {
        case meminfo_member::ip_adr_cache:
            return str(static_cast<int>(ip_adr_cache_size()), 0);
        case meminfo_member::log_entries: {
            named_lock lock(log_lock, "get_meminfo", 1);
            return str(static_cast<int>(log_entries_size()), 0);
        }
        case meminfo_member::sip_thread_queue:
            return str(static_cast<int>(sip_thread_queue.size()), 0);
        case meminfo_member::rtp_thread_queue:
            return str(static_cast<int>(rtp_thread_queue.size()), 0);
        case meminfo_member::http_thread_queue:
            return str(static_cast<int>(http_thread_queue.size()), 0);
        case meminfo_member::callback_objects:
            return callback_functions();
        case meminfo_member::timeout_objects:
            return str(static_cast<int>(timeout_objects()), 0);
        case meminfo_member::syslog:
            return device_syslog_stats();
        default:
            return str("0");
    }
}

// The name alone decides between the disk table and the in-memory lookup, whose statistics calls
// differ.
str meminfo_table_statistics(const char* name) {
    str table(name);
    if (is_disk_table_name(table)) return disk_table_by_name(table).index_statistics();
    return table_by_name(table).index_stats();
}

str meminfo_slot_value(meminfo_member member, member_kind kind) {
    meminfo_source source = meminfo_sources[static_cast<int32_t>(member)];
    if (source) {
        // Only this one source is called with the lock already held; a source for another member
        // that needs srv_run_mutex has to take it itself.
        if (member != meminfo_member::call_port_index) return source();
        named_lock lock(srv_run_mutex, "get_meminfo", 2);
        return source();
    }
    // The fallback keeps the JSON type of the kind, so a reader finds a number or an object
    // whether or not a source is installed.
    switch (kind) {
        case member_kind::slot_integer:
            return str("0");
        case member_kind::slot_object:
            return str("{}");
        case member_kind::slot_table:
            return fallback_table().index_stats();
        case member_kind::builtin_integer:
        case member_kind::builtin_object:
        case member_kind::table:
        case member_kind::row_count:
            break;
    }
    return str("0");
}

str meminfo_member_value(meminfo_member member) {
    const member_row& row = member_rows[static_cast<int32_t>(member)];
    switch (row.kind) {
        case member_kind::builtin_integer:
        case member_kind::builtin_object:
            return meminfo_builtin_value(member);
        case member_kind::slot_integer:
        case member_kind::slot_object:
        case member_kind::slot_table:
            return meminfo_slot_value(member, row.kind);
        case member_kind::table:
            return meminfo_table_statistics(row.argument);
        case member_kind::row_count:
            // The argument names the table, which can differ from the key: auto_callbacks counts
            // the rows of autocallback.
            return str(static_cast<int>(table_by_name(str(row.argument)).row_count()), 0);
    }
    return str("0");
}
}  // namespace

// Installing again replaces the earlier source, and a null source brings back the fallback value.
void set_meminfo_source(meminfo_member member, meminfo_source source) {
    if (is_meminfo_slot(member_rows[static_cast<int32_t>(member)].kind)) meminfo_sources[static_cast<int32_t>(member)] = source;
}

const char* meminfo_slot_owner(meminfo_member member) {
    const member_row& row = member_rows[static_cast<int32_t>(member)];
    return is_meminfo_slot(row.kind) ? row.argument : "";
}

bool meminfo_source_installed(meminfo_member member) { return meminfo_sources[static_cast<int32_t>(member)] != nullptr; }

str get_meminfo() {
    str out("{");
    for (int32_t i = 0; i < meminfo_member_count; ++i) {
        meminfo_member member = static_cast<meminfo_member>(i);
        if (i > 0) out += ',';
        // Nothing is escaped or checked here, so a source returning malformed JSON spoils the
        // whole report.
        out += str("\"%s\":%s", format_arg_cstr(member_rows[i].key), format_arg_str(meminfo_member_value(member)));
    }
    out += '}';
    return out;
}
