/*
 * Checks the host a request names and, in three separate steps, either sends a final reply or
 * leaves the request alone. Each step returns true once it has replied, so the caller must then
 * stop handling the request, and false when nothing was sent. The two redirects share
 * https_location, which gives up unless the host's domain is served over https.
 */
#include "web/host_redirects.h"

#include "accounts/account_lookup.h"
#include "accounts/web_links.h"
#include "system/registry.h"
#include "web/http_request.h"
#include "web/responses.h"
#include "web/uri_statistics.h"

namespace {

// The host and port of the redirect's Location when the host's domain is
// served over https; false otherwise.
bool https_location(const http_request& c, str& location) {
    str scheme, host, port;
    if (!domain_https_host(find_domain(c.host), scheme, host, port) || scheme != "https") return false;
    // The Location keeps the host the client asked for, cleaned for use in a header; only the port
    // comes from the domain lookup.
    location = header_safe(c.host);
    if (!port.empty()) location += str(":%s", format_arg_str(port));
    return true;
}
}  // namespace

bool refuse_unknown_host(http_request& c, const str& target) {
    if (!(ctrl_read_registry(setting_ignore_wrong_domain) == "true")) return false;
    str host = c.host.field(0, ':');
    // Besides the known domains, the configured system address passes, compared without regard to
    // case.
    if (find_domain_exact(host) != 0 || host.to_lower() == ctrl_read_registry(setting_sys_adr).to_lower()) return false;
    c.send_error_page(str("404 Not Found"), str("Not Found"), str("Please use a valid domain name."));
    count_http_uri(target);
    return true;
}

bool upgrade_insecure_request(http_request& c, const str& head) {
    if (c.is_tls || !(header_value(head, "Upgrade-Insecure-Requests", {}, ':', whitespace_str.view()) == "1")) return false;
    str location;
    if (!https_location(c, location)) return false;
    str hsts = header_safe(ctrl_read_registry(setting_hsts));
    str text = str("%s 307 Moved Temporarily\r\nLocation: https://%s\r\n", format_arg_str(c.reply_protocol),
                   format_arg_str(location));
    if (!hsts.empty()) text += str("Strict-Transport-Security: %s\r\n", format_arg_str(hsts));
    c.send(text + str("Vary: Upgrade-Insecure-Requests\r\nContent-Length: 0\r\n\r\n"));
    return true;
}

bool redirect_to_https(http_request& c, const str& target) {
    // An empty HSTS setting turns this redirect off altogether, whereas upgrade_insecure_request
    // then only omits the header.
    str hsts = header_safe(ctrl_read_registry(setting_hsts));
    if (c.is_tls || hsts.empty()) return false;
    str location;
    if (!https_location(c, location)) return false;
    c.send(str("%s 301 Moved Permanently\r\nLocation: https://%s%s\r\nStrict-Transport-Security: %s\r\n\r\n",
               format_arg_str(c.reply_protocol), format_arg_str(location), format_arg_str(header_safe(target)),
               format_arg_str(hsts)));
    return true;
}
