// Fuzz target for placeholder expansion and HTML titles over outside text
// (action URLs, templates, names).  The input's first line holds "name=value"
// pairs separated by ';', the rest is the text.  Beyond not crashing: a text
// without '{' comes back unchanged, an empty map changes nothing, and a title
// is a piece of the document.
#include <cstdint>
#include <cstdlib>

#include "core/variable_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str input(data, static_cast<int>(size));
    int line_end = input.find_char('\n');
    str head = line_end < 0 ? str() : input.left(line_end);
    str text = line_end < 0 ? input : input.mid(line_end + 1);
    variable_map variables;
    for (int n = 0; n < 16; ++n) {
        str pair = head.field(n, ';');
        if (pair.empty()) break;
        int eq = pair.find_char('=');
        if (eq < 0)
            variables[pair] = str();
        else
            variables[pair.left(eq)] = pair.mid(eq + 1);
    }
    str out = expand_variables(text, variables);
    if (!text.contains_char('{') && !(out == text)) abort();
    if (!(expand_variables(text, variable_map()) == text)) abort();
    str title = html_title(text);
    if (!title.empty() && text.find(title) < 0) abort();
    return 0;
}
