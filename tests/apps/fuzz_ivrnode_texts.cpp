// Fuzz target for what outside web services send an IVR node and what
// administrators type into it: the "IVROutput" answer, the response
// patterns, control-list entries and parameter expansion.
// Input: the answer body, then after a line feed the pattern or entry text
// and after another the variable's value.
// Beyond not crashing: expansion without placeholders in the value is the
// form-decoding alone; every split pattern begins with its delimiter and
// holds it at least twice.
#include <cstdint>
#include <cstdlib>

#include "apps/ivr/ivrnode_texts.h"
#include "apps/soap_bodies.h"
#include "core/form_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    str input(data, static_cast<int>(size));
    str body = input.field(0, '\n');
    str entry = input.field(1, '\n');
    str value = input.field(2, '\n');

    parse_ivr_output(body);
    parse_ivr_output(input);
    for (const str& pattern : ivrnode_response_patterns(entry)) {
        char d = static_cast<char>(pattern.at(0));
        if (pattern.mid(1).find_char(d) < 0) std::abort();
    }
    if (ivrnode_is_action(entry)) parse_ivrnode_action(entry);
    variable_map variables{{str("input"), value}};
    str expanded = ivrnode_expand_parameter(entry, variables);
    str decoded = url_decode_form(entry, false);
    if (decoded.find_char('{') < 0 && !(expanded == decoded)) std::abort();
    soap_ivr_input_request(entry, value, body, entry, value);
    return 0;
}
