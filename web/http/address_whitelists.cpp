// The address whitelists of the administrators' logins (see the header).
#include "web/http/address_whitelists.h"

#include "core/address_text.h"
#include "core/log.h"
#include "net/ip_adr.h"
#include "web/http_request.h"

namespace {
// Raw address bytes, not text; the zero bytes among them are why the length is passed explicitly
// where this is used.
const char loopback_v4[] = {127, 0, 0, 1};
}  // namespace

bool peer_on_whitelist(http_request& c, const str& whitelist) {
    if (whitelist_allows(whitelist, c.peer.address)) return true;
    log_domain_message(log_category::webserver, 4, c.domain_id, "Address %s in not on whitelist %s",
                       format_arg_str(ip_bytes_to_string(c.peer.address, true)), format_arg_str(whitelist));
    return false;
}

bool whitelist_allows(const str& whitelist, const str& address) {
    // A list of nothing but whitespace counts as empty and admits everyone, so it is settled
    // before the networks are matched.
    if (whitelist.trim_set(whitespace_str).empty()) return true;
    if (address == str(loopback_v4, 4)) return true;
    return address_in_networks(address, whitelist);
}
