// Fuzz target for the JSON parser and printer.  Beyond not crashing, the
// printed text must be a fixed point after one round: printing what was
// parsed from a printed value gives the same text again.  The complete
// reading builds the same value, and the printed text of a value is
// always complete.
#include <cstdint>
#include <cstdlib>

#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    str text(data, static_cast<int>(size));
    json_value v(text);
    str p1 = json_value::print(v);
    str p2 = json_value::print(json_value(p1));
    str p3 = json_value::print(json_value(p2));
    if (!(p2 == p3)) abort();
    str name("a");
    (void)v.get_string(name);
    (void)v.get_object(name).get_array(name).items().size();
    (void)v.get_int(name);
    (void)v.get_long(name);
    (void)v.get_bool(name);
    json_value copy = v;
    if (!(json_value::print(copy) == p1)) abort();
    json_value whole;
    json_value::parse_complete(text, whole);
    if (!(json_value::print(whole) == p1)) abort();
    if (v.type() != json_type::null && !json_value::parse_complete(p1, whole)) abort();
    return 0;
}
