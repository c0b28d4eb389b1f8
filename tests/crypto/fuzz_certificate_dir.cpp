// Fuzz target for the check of the files in "certs": the PEM block reader
// and the DER walk.  Beyond not crashing: the walk ends on any input, and
// reading the same element twice from the front gives the same result.
#include <cstdint>
#include <cstdlib>

#include "core/str.h"
#include "crypto/certificate_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    walk_certificate_data(certificate_file_data(text));
    walk_certificate_data(text);
    str a = text, b = text;
    int tag_a = 0, tag_b = 0;
    str value_a, value_b;
    bool ok_a = der_read_element(a, tag_a, value_a);
    bool ok_b = der_read_element(b, tag_b, value_b);
    if (ok_a != ok_b || tag_a != tag_b || !(value_a == value_b) || !(a == b)) abort();
    if (ok_a && value_a.length() + a.length() + 2 > text.length()) abort();
    return 0;
}
