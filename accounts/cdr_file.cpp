/*
 * Writes call records to text files, putting a header line in front when the file does not exist
 * yet.
 */
#include "accounts/cdr_file.h"

#include "core/file.h"
#include "system/registry.h"

namespace {
constexpr const char* header_columns[] = {"domain",  "primary_cid", "call_id", "from",    "to",     "dir",   "type",
                                          "start",   "connect",     "end",     "trunk",   "local",  "remote", "recloc",
                                          "cmc",     "ipadr",       "cqdr",    "ivr_ext", "ivr_user"};
static_assert(std::size(header_columns) == 19, "the CDR file header names 19 columns");
}  // namespace

str cdr_file_header() {
    str separator;
    ctrl_read_registry(setting_cdr_field_seperator, separator);
    str out;
    for (const char* column : header_columns) {
        // The text is empty only before the first column, so the separator goes between names and
        // not in front.
        if (!out.empty()) out += separator;
        out += column;
    }
    out += "\r\n";
    return out;
}

bool append_cdr_csv_line(const str& file_name, const str& line) {
    str name = file_name.trim_set(str(" \t\r\n"));
    if (name.empty()) return false;
    // A failed header write ends the call, so no record is written without its header.
    if (!file_exists(name) && !append_file(cdr_file_header(), name)) return false;
    return append_file(line, name);
}
