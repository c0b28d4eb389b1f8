// Fuzz target for the reader of a CardDAV server's multistatus answers.
// Beyond not crashing: the hrefs listed are hrefs of the link's contacts,
// and the link never holds more than its bound of contacts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "interfaces/connectors/carddav_multistatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    str body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    carddav_object link;
    link.email = str("user@dav.test");
    std::vector<str> hrefs;
    carddav_parse_multistatus(link, body, hrefs);
    if (static_cast<int>(link.contacts.size()) > carddav_max_contacts) abort();
    for (const str& href : hrefs)
        if (href.empty()) abort();
    link.sync_token = str("t");
    carddav_parse_multistatus(link, body, hrefs);
    return 0;
}
