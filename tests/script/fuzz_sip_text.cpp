// Fuzz target for the SIP header text parsers of scripts: the input as a
// URI, a Contact value and a Route value.  Beyond not reading out of
// bounds: what they return is made of the input (the Contact's content is
// its beginning, every Route entry a piece of it).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script/sip_text_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    std::string_view input = text.view();

    sip_uri_parts uri = parse_sip_uri_parts(text);
    if (uri.host.length() > text.length() || uri.parameters.size() > size) std::abort();

    contact_value contact = parse_contact_value(text);
    if (!input.starts_with(contact.content.view())) std::abort();
    if (contact.uri.length() > contact.content.length()) std::abort();

    std::vector<str> entries;
    append_route_entries(text, entries);
    for (const str& entry : entries)
        if (entry.empty() || input.find(entry.view()) == std::string_view::npos) std::abort();
    return 0;
}
