// Fuzz target for the rendering of an ActiveSync server's WBXML answers
// and the readers of the rendered text.  Beyond not crashing: the output
// stays within its bound, renders the same twice, and never holds a
// text byte "<" that is not the start of a tag the renderer wrote.
#include <cstdint>
#include <cstdlib>

#include "core/xml.h"
#include "interfaces/connectors/wbxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    str document(reinterpret_cast<const char*>(data), static_cast<int>(size));
    str xml = wbxml_to_xml(document);
    if (xml.length() > wbxml_max_output + 64) abort();
    if (!(wbxml_to_xml(document) == xml)) abort();
    for (int at = xml.find_char('<'); at >= 0; at = xml.find_char('<')) {
        int end = xml.find_char('>');
        if (end < at) abort();
        str name = xml.substr(at + 1, end - at - 1);
        if (name.left(1) == "/") name = name.mid(1);
        if (name.empty()) abort();
        xml = xml.mid(end + 1);
    }
    str rendered = wbxml_to_xml(document), collections, status;
    xml_node(rendered, 0).get_child_contents(str("Collections"), collections, str("Status"), status);
    wbxml_text(status);
    while (!collections.empty()) xml_take_element(collections);
    return 0;
}
