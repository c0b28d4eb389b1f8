/*
 * Turns two caches into JSON listings through one shared helper, which takes the listing as a
 * plain function and calls it only for a GET.
 */
#include "rest/cache_views.h"

#include "core/log.h"
#include "media/audio_cache.h"
#include "net/dns_resolver.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// A GET of a system administrator answered with the listing.
void answer_listing(http_request& c, const str& method, str (*listing)()) {
    if (method == "GET") return rest_answer_json(c, listing());
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}

// Wraps the member call in a plain function, since the pointer that answer_listing takes carries
// no object.
str dns_listing() { return server_dns_resolver.json_stringify(); }

}  // namespace

void rest_system_dns(http_request& c, const str& method, const str&) { answer_listing(c, method, dns_listing); }

void rest_system_audiocache(http_request& c, const str& method, const str&) {
    answer_listing(c, method, get_cache_filenames);
}
