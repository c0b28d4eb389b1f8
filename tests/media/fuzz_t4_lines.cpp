// Fuzz target for the received T.4 line checker and the PDF pages built
// from it: the first octet chooses the coding (K) and resolution, the rest
// is the received bit stream, split into pages at every 0xFF 0x00 pair.
// Beyond not crashing: every page's image data stays within what its
// accepted lines can hold, and the PDF ends with its trailer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/fax/fax_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    fax_document doc;
    int32_t k = (data[0] & 1) ? 4 : 0;
    bool fine = (data[0] & 2) != 0;
    int32_t columns = (data[0] & 4) ? 1728 : 64;
    doc.start_page(1, 0, k, columns, fine);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) {
            doc.write_pdf_page();
            ++i;
            continue;
        }
        for (int b = 7; b >= 0; --b) doc.add_bit((data[i] >> b) & 1);
        // One accepted line keeps at most 8 bits per pixel plus 64.
        if (static_cast<uint64_t>(doc.image_data().length()) * 8 >
            static_cast<uint64_t>(doc.rows()) * (8u * static_cast<uint32_t>(columns) + 64u) + 8)
            abort();
    }
    doc.write_pdf_page();
    doc.finish_pdf();
    str pdf = doc.pdf_text();
    std::string_view v = pdf.view();
    if (v.substr(0, 9) != "%PDF-1.3\n" || v.size() < 6 || v.substr(v.size() - 6) != "%%EOF\n") abort();
    return 0;
}
