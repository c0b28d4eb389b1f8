/*
 * Answers some requests early, judging by host name and encryption. Both redirects go through
 * https_location, which refuses when the host's domain is not served over https. On true the
 * answer has been sent and the caller must not send another.
 */
#include "web/http/host_redirects.h"

#include "accounts/account_lookup.h"
#include "accounts/web_links.h"
#include "system/registry.h"
#include "web/http/responses.h"
#include "web/http/uri_statistics.h"
#include "web/http_request.h"

namespace {

// The host and port of the redirect's Location when the host's domain is
// served over https; false otherwise.
bool https_location(const http_request& c, str& location) {
    str scheme, host, port;
    if (!domain_https_host(find_domain(c.host), scheme, host, port) || scheme != "https") return false;
    // The request's own host goes into the answer, not the one domain_https_host filled in, and
    // passes header_safe first because the client wrote it. With port "8443", "example.com"
    // becomes "example.com:8443".
    location = header_safe(c.host);
    if (!port.empty()) location += str(":%s", format_arg_str(port));
    return true;
}
}  // namespace

bool refuse_unknown_host(http_request& c, const str& target) {
    if (!(ctrl_read_registry(setting_ignore_wrong_domain) == "true")) return false;
    str host = c.host.field(0, ':');
    // The system's own address is let through although it need not be a domain.
    if (find_domain_exact(host) != 0 || host.to_lower() == ctrl_read_registry(setting_sys_adr).to_lower()) return false;
    c.send_error_page(str("404 Not Found"), str("Not Found"), str("Please use a valid domain name."));
    count_http_uri(target);
    return true;
}

bool upgrade_insecure_request(http_request& c, const str& head) {
    if (c.is_tls || !(header_value(head, "Upgrade-Insecure-Requests", {}, ':', whitespace_str.view()) == "1")) return false;
    str location;
    if (!https_location(c, location)) return false;
    // Here an empty `hsts` merely leaves the header out; in redirect_to_https it turns the
    // redirect off.
    str hsts = header_safe(ctrl_read_registry(setting_hsts));
    response_head answer(c, 307, "Moved Temporarily");
    answer.field("Location", str("https://") + location);
    if (!hsts.empty()) answer.field("Strict-Transport-Security", hsts);
    // Vary tells caches that this answer depends on the named request header.
    c.send(answer.lines("Vary: Upgrade-Insecure-Requests\r\n").length(0).finish());
    return true;
}

bool redirect_to_https(http_request& c, const str& target) {
    str hsts = header_safe(ctrl_read_registry(setting_hsts));
    if (c.is_tls || hsts.empty()) return false;
    str location;
    if (!https_location(c, location)) return false;
    response_head head(c, 301, "Moved Permanently");
    head.field("Location", str("https://") + location + target).field("Strict-Transport-Security", hsts);
    c.send(head.finish());
    return true;
}
