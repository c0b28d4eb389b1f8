/*
 * Turns one JSON call record into rows of the call record tables and answers "true", or answers
 * not found before anything is written. rest_domain_demo checks the request, write_record writes
 * the call's own row and then one row for each element of the leg arrays, and both go through
 * write_row. The call id, read once from "i", is the link cell that ties these rows together. An
 * element whose row cannot be made is skipped, and the answer stays the same.
 */
#include "rest/demo_records.h"

#include <initializer_list>

#include "core/clock.h"
#include "core/date_text.h"
#include "core/json.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

using column_list = std::initializer_list<const char*>;

// One leg or recording array of the body: its table, its columns and the
// column that links its rows to the call.
struct leg_array {
    const char* member;
    table_id table;
    column_list columns;
    const char* link;
};

// write_record walks this table, so another leg array needs only a row here. Note that "recs"
// links by "c" where the others use "cid".
const leg_array leg_arrays[] = {
    {"ext", table_id::cdre, {"i",  "f",  "t", "o",  "u",  "r",   "idle", "s", "sd", "c", "e",
                             "p",  "vq", "ct", "rd", "dl", "ua", "cmc", "dtmf", "y", "xc"}, "cid"},
    {"ivr", table_id::cdri, {"y", "u", "e", "f", "t", "l", "s", "di", "dr", "dt", "dh", "dl", "r", "ic"}, "cid"},
    {"trunk", table_id::cdrt, {"f", "t", "o", "r", "l", "i", "u", "s", "c", "e", "k", "p", "vq", "cmc", "dtmf", "y",
                               "x", "tc", "mos"}, "cid"},
    {"recs", table_id::recs, {"t", "f", "a", "e", "s"}, "c"},
};

// A new row of the table: "d", the element's string members of the
// columns (`after` adds cells behind one of them), the link last, which
// writes the row.
template <class F>
void write_row(table_id id, int32_t domain, const json_value& element, column_list columns, const char* link,
               const str& call_id, F&& after) {
    disk_table& t = disk_table_of(id);
    const int row = t.new_row(false);
    // Row 0 means the table gave no row; nothing is set, and the caller goes on with the next
    // element.
    if (row == 0) return;
    t.set(row, str("d"), str(domain, 0), false);
    // An element that is no object still gets a row, holding just "d" and the link.
    const bool object = element.type() == json_type::object;
    for (const char* column : columns) {
        // A member given as a JSON number is passed over like a missing one: "u": 5 leaves the
        // cell unset, "u": "5" fills it.
        if (object && element.has_string(str(column))) t.set(row, str(column), element.get_string(str(column)), false);
        after(t, row, column);
    }
    t.set(row, str(link), call_id, true);
}

void write_record(int32_t domain, const json_value& record) {
    const str call_id = record.get_string(str("i"));
    write_row(table_id::cdr, domain, record, {"f", "t", "w", "r", "t0", "t1", "t2", "calledback"}, "i", call_id,
              [&](disk_table& t, int row, const char* column) {
                  // The hook runs behind each column, present or not, so it has to pick out "t0"
                  // itself and check that the record has one.
                  if (str(column) != "t0" || !record.has_string(str("t0"))) return;
                  // Milliseconds become whole seconds, the fraction dropped: 1700000000750 gives
                  // 1700000000.
                  const uint64_t start_s = parse_seconds_ms(record.get_string(str("t0"))) / 1000;
                  t.set(row, str("y"), format_local_date(static_cast<uint32_t>(start_s), domain_timezone(domain)),
                        false);
              });
    for (const leg_array& legs : leg_arrays)
        for (const json_value& element : record.get_array(str(legs.member)).items())
            write_row(legs.table, domain, element, legs.columns, legs.link, call_id, [](disk_table&, int, const char*) {});
}

}  // namespace

void rest_domain_demo(http_request& c, int32_t domain, const str& method, const str& body, const str& segment) {
    const json_value record(body);
    if (method != "POST" || segment != "cdr" || !record.has_string(str("i"))) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call");
        return rest_answer_not_found(c);
    }
    write_record(domain, record);
    rest_answer_json(c, str("true"));
}
