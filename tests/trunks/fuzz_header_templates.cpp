// Fuzz target for trunk header templates over caller-controlled values: the
// first line of the input is the template, the rest the value of the
// variables "v" and "from-display" (a display name or From user as a caller
// sends it).  The expansion is read as a name-addr, as the From, To and
// identity headers are.
#include <cstdint>
#include <cstring>

#include "sip/name_addr.h"
#include "trunks/header_templates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 14)) return 0;
    const void* nl = memchr(data, '\n', size);
    size_t n = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) : size;
    str tmpl(data, static_cast<int>(n));
    size_t rest = n < size ? n + 1 : n;
    str value(data + rest, static_cast<int>(size - rest));
    header_variables variables{{str("v"), value},         {str("from-display"), value}, {str("clip"), str("true")},
                               {str("empty"), str()},     {str("open"), str("{")},      {str("close"), str("}")}};
    str out = expand_header_template(variables, tmpl);
    // Every tag takes at least two bytes of the template and gives at most
    // the escaped value or the tag itself.
    int64_t bound = tmpl.length() + (tmpl.length() / 2 + 1) * (2 * static_cast<int64_t>(value.length()) + 1);
    if (out.length() > bound) __builtin_trap();
    bool template_breaks = tmpl.contains_char('\r') || tmpl.contains_char('\n');
    bool value_breaks = value.contains_char('\r') || value.contains_char('\n');
    if (!template_breaks && !value_breaks && (out.contains_char('\r') || out.contains_char('\n'))) __builtin_trap();
    name_addr header(out);
    (void)header.format();
    (void)escape_quoted(value);
    return 0;
}
