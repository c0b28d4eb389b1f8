// Fuzz target for the texts a caller controls in the text CDR lines: the
// input's lines are the From, the To and the leg's stored snapshot
// ("cdrinfo"); the whole input is also a format string.
// Beyond not crashing: the CSV line is one record (every CR and LF inside
// a quoted field, ended by its one CR LF) and a format-string line holds
// no CR or LF from a value.
#include <cstdint>
#include <cstdlib>

#include "billing/call_snapshot.h"
#include "billing/cdr_format.h"
#include "billing/cdr_lines.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// One record: CR and LF only inside double quotes, and at the end.
bool one_csv_record(const str& line) {
    if (line.length() < 2 || line.at(line.length() - 2) != '\r' || line.at(line.length() - 1) != '\n') return false;
    bool quoted = false;
    for (int i = 0; i < line.length() - 2; ++i) {
        int c = line.at(i);
        if (c == '"') quoted = !quoted;
        if ((c == '\r' || c == '\n') && !quoted) return false;
    }
    return !quoted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static bool ready = [] {
        init_tables();
        init_settings();
        db_table& domains = memory_table(table_id::domains);
        domains.set(domains.new_row(false), str("name"), str("sales"), db_write::none);
        return true;
    }();
    (void)ready;
    str input(data, static_cast<int>(size));
    json_value snapshot(input.field(2, '\n'));
    leg_cdr r;
    r.domain = 1;
    r.from = input.field(0, '\n');
    r.to = input.field(1, '\n');
    r.primary_call_id = cdr_value(snapshot, 0, str("cdrid"));
    r.cmc = cdr_value(snapshot, 0, str("cmc"));
    r.direction_word = str("in");
    r.start = str("1709813000.250");
    r.end = str("1709813109.000");
    if (!one_csv_record(cdr_csv_line(r))) abort();
    str line = expand_cdr_format(str("$f|$t|$F|$T|$c|$(primary_call_id)|$M|$5(calling)"), r);
    if (line.contains_char('\r') || line.contains_char('\n')) abort();
    expand_cdr_format(input, r);
    return 0;
}
