/*
 * Turns the identifier of a request into a live value, or into the next identifier of a walk.
 * snmp_get_value has the whole identifier checked, then reads sub-identifiers off its front to
 * choose the system group or the enterprise subtree, and appends a binding once the value is
 * found. snmp_next_oid works on the bytes alone and reads no value, so a walk needs both: one to
 * step, one to read. Values are fetched from tables, settings and counters at each call; what
 * stays in memory here is the constant prefix and its encoded form.
 */
#include "interfaces/snmp/snmp_objects.h"

#include <limits>

#include "accounts/account_registrations.h"
#include "calls/call_totals.h"
#include "channel/ctrl_notices.h"
#include "core/ber.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/str_pool.h"
#include "db/schema.h"
#include "interfaces/email/email_client.h"
#include "interfaces/snmp/snmp_ber.h"
#include "sip/receive_path.h"
#include "sip/send_packet.h"
#include "system/performance_probe.h"
#include "system/process.h"
#include "system/registry.h"

namespace {

// The contents of ENT: 1.3.6.1.4.1, the enterprise number, 1.
constexpr uint8_t enterprise_contents[] = {43, 6, 1, 4, 1, 0x81, 0xfd, 0x59, 1};
// Ties the three hand-encoded bytes to the constant: 1 * 16384 + 125 * 128 + 89 = 32473. Changing
// the number alone stops the build, because requests are matched against both forms.
static_assert(((0x81 & 0x7f) << 14 | (0xfd & 0x7f) << 7 | 0x59) == snmp_enterprise_number);

const str& enterprise_prefix() {
    static no_destroy<str> s(enterprise_contents, static_cast<int>(sizeof enterprise_contents));
    return s.value;
}

// Leaves the contents just behind the arcs on success. On a mismatch they are partly consumed, so
// the caller has to give up. Contents that end early read as 0, which matches none of the arcs
// asked for here, as none of them is 0.
bool read_expected(str& contents, std::initializer_list<int64_t> arcs) {
    for (int64_t arc : arcs)
        if (snmp_read_subid(contents) != arc) return false;
    return true;
}

int32_t rows(table_id id) { return static_cast<int32_t>(memory_table(id).row_count()); }

// The first ";"-separated entry of the performance e-mail list, trimmed.
str sys_contact() {
    return ctrl_read_registry(setting_email_list_performance).field(0, ';').trim_set(str(" \t\r\n"));
}

// The system group's object v: false when it is not served.
bool system_value(int64_t v, const str& identifier, str& bindings) {
    switch (v) {
        case 1:
            snmp_append_string_binding(bindings, identifier, str(product_banner()));
            return true;
        case 2:
            // The value is already a complete element (an object identifier), so the binding is
            // put together here instead of by the integer or string helper.
            bindings += ber_write_tlv(ber_sequence, identifier + snmp_enterprise_oid());
            return true;
        case 4:
            snmp_append_string_binding(bindings, identifier, sys_contact());
            return true;
        case 5:
            snmp_append_string_binding(bindings, identifier, ctrl_read_registry(setting_sys_name));
            return true;
        case 6:
            snmp_append_string_binding(bindings, identifier, ctrl_read_registry(setting_sys_adr));
            return true;
        default:
            return false;
    }
}

// The trunk row of the index for ENT.v.t, or 0 after logging it invalid.
int32_t indexed_trunk(int64_t t, int64_t v) {
    // A sub-identifier can hold 35 bits, so the range is tested before the cast: 4294967297 would
    // otherwise become 1 and select trunk 1. A missing index reads as 0 and is refused too.
    if (t > 0 && t <= std::numeric_limits<int32_t>::max() && memory_table(table_id::trunks).exists(static_cast<int32_t>(t)))
        return static_cast<int32_t>(t);
    log_message(log_category::snmp, 8, "SNMP: Invalid trunk %d for SNMP id %d", format_arg_int64(t),
                format_arg_int64(v));
    return 0;
}

// Counts the registrations whose "event" is empty, so object 19 is at most object 2, which counts
// every row. It scans the whole table on each request.
int32_t registration_bindings() {
    const db_table& table = memory_table(table_id::registrations);
    int32_t n = 0;
    for (int id = table.first(); id != 0; id = table.next(id))
        if (table.get(id, str("event")).empty()) ++n;
    return n;
}

// The enterprise object v (index t for 14, 15 and 20) into `value`: false
// when it is not served.
bool enterprise_value(int64_t v, int64_t t, int32_t& value) {
    switch (v) {
        case 1: value = rows(table_id::cobjs); return true;
        case 2: value = rows(table_id::registrations); return true;
        case 3: value = rows(table_id::messages); return true;
        case 4: value = read_call_totals().attempted; return true;
        case 5: value = read_call_totals().completed; return true;
        case 6: value = latest_load_sample(); return true;
        case 7: value = emails_sent(); return true;
        case 8: value = emails_dropped(); return true;
        case 9: value = 0; return true;  // administrator e-mail alerts: no event raises one
        // 3000000000 packets read as -1294967296.
        case 10: value = snmp_counter_value(sip_packets_received()); return true;
        case 11: value = snmp_counter_value(sip_packets_sent()); return true;
        case 12: value = string_memory_bytes(); return true;
        case 13: value = rows(table_id::legs); return true;
        case 14: {
            int32_t trunk = indexed_trunk(t, v);
            if (trunk == 0) return false;
            // The column is compared as text, hence the trunk number turned into a string.
            value = memory_table(table_id::legs).count(str("trunk"), str(trunk, 0));
            return true;
        }
        case 15: {
            int32_t trunk = indexed_trunk(t, v);
            if (trunk == 0) return false;
            const db_table& trunks = memory_table(table_id::trunks);
            str type = trunks.get(trunk, str("type"));
            // Trunks of other types give no status at all, not a zero.
            if (type != "register" && type != "options") {
                log_message(log_category::snmp, 8, "SNMP: Invalid trunk type for SNMP id %d", format_arg_int64(v));
                return false;
            }
            value = trunks.get(trunk, str("status")).to_int();
            return true;
        }
        // Adding half a second before the division rounds to the nearest second: 2.6 s gives 3,
        // 2.4 s gives 2.
        case 16: value = static_cast<int32_t>((clock_ns() - process_start_ns + 500'000'000) / 1'000'000'000); return true;
        case 17: value = static_cast<int32_t>(rtp_timeout_notices()); return true;
        case 18: value = static_cast<int32_t>(call_timeout_notices()); return true;
        case 19: value = registration_bindings(); return true;
        case 20:
            // Unlike objects 14 and 15, an index out of range is still answered, with the value 0.
            value = t > 0 && t <= std::numeric_limits<int32_t>::max()
                        ? static_cast<int32_t>(update_registered_time(static_cast<int32_t>(t)))
                        : 0;
            return true;
        case 21: value = read_call_totals().duration; return true;
        default:
            log_message(log_category::snmp, 8, "SNMP: Unknown ID %d", format_arg_int64(v));
            return false;
    }
}

}  // namespace

const str& snmp_enterprise_oid() {
    static no_destroy<str> s(ber_write_tlv(snmp_tag_oid, enterprise_prefix()));
    return s.value;
}

bool snmp_get_value(const str& identifier, str& bindings) {
    str contents;
    // The check covers the identifier to its end, so the reads below cannot meet a malformed
    // sub-identifier; they can still run out of contents and get 0.
    if (!snmp_oid_contents(identifier, contents) || !read_expected(contents, {43, 6, 1})) return false;
    switch (snmp_read_subid(contents)) {
        case 2:
            return read_expected(contents, {1, 1}) && system_value(snmp_read_subid(contents), identifier, bindings);
        case 4: {
            if (!read_expected(contents, {1, snmp_enterprise_number, 1})) return false;
            int64_t v = snmp_read_subid(contents);
            // Just the three indexed objects read on: ENT.14.3 gives v = 14 and t = 3, while
            // ENT.13.3 is answered like ENT.13.
            int64_t t = v == 14 || v == 15 || v == 20 ? snmp_read_subid(contents) : 0;
            int32_t value = 0;
            if (!enterprise_value(v, t, value)) return false;
            snmp_append_int_binding(bindings, identifier, value);
            return true;
        }
        default:
            return false;
    }
}

str snmp_next_oid(const str& identifier) {
    str contents;
    // The prefix ends with a whole sub-identifier, so comparing bytes cannot match in the middle
    // of a number.
    if (!snmp_oid_contents(identifier, contents) || contents.left(enterprise_prefix().length()) != enterprise_prefix()) return str();
    str rest = contents.mid(enterprise_prefix().length());
    // For the bare prefix nothing is left, which reads as 0 and so leads to object 1.
    int64_t v = snmp_read_subid(rest);
    // Besides ending the walk, this keeps the next number at 21 or below, so that it fits the
    // single byte written at the end.
    if (v >= snmp_last_object) return str();
    // A walk from the prefix visits 1 to 13, 16 to 19 and 21. The objects left out need an index
    // that the walk does not supply.
    int64_t next = v == 13 ? 16 : v == 19 ? 21 : v + 1;
    return ber_write_tlv(snmp_tag_oid, enterprise_prefix() + str(static_cast<char>(next), 1));
}
