// Fuzz target for the XML reader and writer.  Beyond not crashing, any bytes
// written as an element's text and as an attribute value read back the same.
#include <cstdint>
#include <cstdlib>

#include "core/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    str text(data, static_cast<int>(size));
    xml_node document(text, 1);
    xml_node element(text, 0);
    str a("a"), b("b"), va, vb, ca;
    (void)element.attribute(a);
    (void)element.text();
    document.get_child_texts(a, va, b, vb);
    element.get_child_contents(a, ca);
    for (const str& attribute : document.attributes()) (void)document.attribute(attribute.field(0, '='));

    str buffer(text);
    while (!buffer.empty()) (void)xml_next_element(buffer);
    buffer = text;
    while (!buffer.empty()) (void)xml_next_plain_element(buffer);

    xml_node cell(str("v"), text);
    cell.add_attribute(str("k"), text);
    xml_node row(false);
    row.set_name(str("row"));
    row.add_child(cell);
    xml_node back(row.to_text(true), 1);
    str value;
    back.get_child_texts(str("v"), value);
    if (!(value == text)) abort();
    str content = back.content();
    xml_node cell_back(xml_next_element(content), 0);
    if (!(cell_back.attribute(str("k")) == text)) abort();
    return 0;
}
