// Fuzz target for the readers of stored row files (XML and TLVB forms) and
// next-id files.  Beyond not crashing: a TLVB file that the check calls
// whole is exactly its items written again, and the items of a whole XML
// row file written again as a row read back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/xml.h"
#include "db/row_file.h"

namespace {
bool same_items(const std::vector<row_file_item>& a, const std::vector<row_file_item>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].name == b[i].name) || !(a[i].value == b[i].value) || a[i].enciphered != b[i].enciphered)
            return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    if (next_id_of_text(text) < 0) abort();
    std::vector<row_file_item> items;
    read_row_file_items(text, items);
    (void)parse_row_file(text);
    str problem = row_file_problem(text);
    if (!problem.empty()) return 0;

    if (is_tlvb_text(text)) {
        str again("TLVB");
        for (const row_file_item& item : items) append_tlvb_item(again, item.name, item.value, item.enciphered);
        if (!(again == text)) abort();
        return 0;
    }
    // Names the writer can write as element names; the reader gives no others.
    xml_node row(false);
    row.set_name(str("row"));
    for (const row_file_item& item : items) {
        xml_node cell(item.name, item.value);
        if (item.enciphered) cell.add_attribute(str("encrypted"), str("true"));
        row.add_child(cell);
    }
    str written = row.to_text(true);
    if (!row_file_problem(written).empty()) abort();
    std::vector<row_file_item> back;
    read_row_file_items(written, back);
    if (!same_items(items, back)) abort();
    return 0;
}
