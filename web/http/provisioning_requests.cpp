/*
 * Answers a device's request for a provisioning file. The file name is matched to a definition
 * first, which gives the template, the MAC and whether a login is needed; then the accounts are
 * found, by the MAC, the connection's login or the credentials sent. That outcome is reported to
 * the address filter or as a failed authentication, and only then are the template's parameters
 * filled in and the content made. The parameter map is shared by all these steps, so their order
 * matters: values are put in before the call that uses them and read back after it.
 */
#include "web/http/provisioning_requests.h"

#include <algorithm>

#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/log.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/new_devices.h"
#include "provisioning/pnp_loading.h"
#include "provisioning/pnp_requests.h"
#include "provisioning/pnp_users.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/http/http_authentication.h"
#include "web/http/stored_file_policy.h"
#include "web/http_request.h"

namespace {

const str no_mac("000000000000");

str authorization_of(const str& text) {
    return header_value(text, str("Authorization"), ':', str(" \t\r\n"));
}

// The request text with its Authorization value replaced by '*'.
str masked_request(const str& text) {
    str value = authorization_of(text);
    if (value.empty()) return text;
    int at = text.find(value);
    return at < 0 ? text : text.left(at) + str('*', value.length()) + text.mid(at + value.length());
}

str peer_text(const http_request& c) { return ip_bytes_to_string(c.peer.address, true); }

// A domain that is not known (0 or less) is logged as 0.
void log_prov(int level, int32_t domain, const char* format, const str& a, const str& b) {
    log_domain_message(log_category::prov, level, domain > 0 ? domain : 0, format, format_arg_str(a),
                       format_arg_str(b));
}

void count_failure(http_request& c) {
    report_failed_authentication(clock_ns(), c.peer, 1, ipfilter_transport::http, str("PROV"), c.request);
}

void challenge(http_request& c, const std::map<str, str>& parameters, bool digest) {
    auto host = parameters.find(str("host"));
    send_challenge(c, ctrl_read_registry(setting_app_product),
                   get_dos_score(host == parameters.end() ? str() : host->second), digest);
}

str param(const std::map<str, str>& parameters, const char* key) {
    auto it = parameters.find(str(key));
    return it == parameters.end() ? str() : it->second;
}

// An empty MAC and no_mac both count as no device: neither is remembered as new, nor used to look
// up bound accounts after an account login.
bool valid_mac(const str& mac) { return !mac.empty() && mac != no_mac; }

// Whether the account is one of those the device's "macs" row lists.
bool bound_to_device(const str& users, int32_t account) {
    // Cuts the list at blanks and compares whole numbers, so account 4 is not found in "41 57".
    // With two blanks in a row, as in "41  57", the piece between them is empty and `end > i`
    // skips it.
    for (int i = 0, end = 0; i < users.length(); i = end + 1) {
        end = i;
        while (end < users.length() && users.at(end) != ' ') ++end;
        if (end > i && users.substr(i, end - i).to_int() == account) return true;
    }
    return false;
}

}  // namespace

void serve_provisioning(http_request& c, const str& file_name, std::map<str, str>& parameters) {
    const str& text = c.request;
    log_attached_lazy(log_category::prov, 8, [&] {
        return log_attached_line{str("HTTP: Received request for file %s from %s", format_arg_str(file_name),
                                     format_arg_str(peer_text(c))),
                                 masked_request(text)};
    });
    // Stored before the match, since pnp_serve_http is given this map.
    parameters[str("authorization")] = authorization_of(c.request);
    pnp_http_match match;
    str user_agent = param(parameters, "user-agent");
    if (!pnp_serve_http(c.domain_id, file_name, str(c.is_tls ? "https" : "http"), user_agent, parameters, match)) {
        c.send_error_page(str("404 Not Found"), str("Not Found"), str("File ") + file_name + str(" not found"));
        log_prov(7, c.domain_id, "HTTP: Error finding %s, Send back 404 Not Found to %s", file_name, peer_text(c));
        count_failure(c);
        return;
    }
    if (parameters.contains(str("curr_user"))) c.user_id = param(parameters, "curr_user").to_int();
    const db_table& macs = memory_table(table_id::macs);
    int row = match.mac.empty() ? 0 : macs.find(str("adr"), match.mac);
    // A MAC without a row in "macs" is remembered with its user agent and address;
    // new_device_lookup asks for it by the same MAC when the parameters are filled in below.
    if (!row && valid_mac(match.mac)) remember_new_device(match.mac, user_agent, c.peer.address);
    std::vector<int32_t> accounts;
    if (!match.mac.empty()) {
        log_prov(8, c.domain_id, "Provisioning file %s looking for MAC %s", file_name, match.mac);
        // A connection that logged in as some other account proves nothing
        // about this device; its credentials then go through the check below.
        bool proven = c.user_id != 0 && row && bound_to_device(macs.get(row, str("user")), c.user_id);
        accounts = pnp_users_for_mac(c.domain_id, match.mac, c.peer.address, proven, user_agent);
    } else if (c.user_id != 0) {
        accounts.push_back(c.user_id);
    }
    bool macauth = false;
    // Accounts found so far need no further check. Without auth_required the list may stay empty,
    // and the file is then made with "auth" set to "false".
    if (accounts.empty() && match.auth_required) {
        str credentials = authorization_of(text);
        // Differs from the header only if the map's value has changed since it was stored above.
        if (credentials.empty()) credentials = param(parameters, "authorization");
        int32_t account = 0, domain = 0;
        if (!check_digest(c, text, credentials, account, domain, macauth)) {
            challenge(c, parameters, match.digest);
            return;
        }
        // A passed check can name an account, only a domain, or neither, and each case has its own
        // branch.
        if (account != 0) {
            if (valid_mac(match.mac)) {
                // The login counts as proof for the device, but the bound accounts are used only
                // if the logged-in one is among them. With 41 and 57 bound, a login as 57 yields
                // both; a login as 60 yields none, and the request goes on without an account.
                std::vector<int32_t> bound = pnp_users_for_mac(c.domain_id, match.mac, c.peer.address, true, user_agent);
                if (std::find(bound.begin(), bound.end(), account) != bound.end()) accounts = bound;
            } else {
                accounts.push_back(account);
            }
        } else if (domain != 0) {
            // A domain login names no account, so the accounts can come only from a "mac"
            // parameter; without one the list stays empty.
            str mac = param(parameters, "mac");
            if (!mac.empty()) {
                accounts = pnp_users_for_mac(c.domain_id, mac, c.peer.address, c.user_id != 0, user_agent);
                log_domain_message(log_category::prov, 9, c.domain_id > 0 ? c.domain_id : 0,
                                   "HTTP: Found %d users for domain authenticated account with explicit mac %s",
                                   format_arg_int(static_cast<int32_t>(accounts.size())), format_arg_str(mac));
            }
        } else {
            c.send_error_page(str("400 Check Authorization"), str("Check Authorization"),
                              str("Check the password settings on your device"));
            count_failure(c);
            return;
        }
    }
    // An empty list is counted as a failure but does not end the request: a file may still be made
    // for it.
    if (accounts.empty()) {
        count_failure(c);
    } else {
        // The length in bytes times 8 covers the whole address and no neighbours: 4 bytes give 32
        // bits, 16 give 128.
        ipfilter_add_address(ip_adr::from_bytes(c.peer.address, 0), c.peer.address.length() * 8, true,
                             ipfilter_transport::http, 10,
                             str("PROV %s", format_arg_str(account_address(accounts.front()))));
    }
    // These are the address bytes as the connection holds them, not the readable form that
    // peer_text makes.
    parameters[str("ip")] = c.peer.address;
    if (valid_mac(match.mac)) {
        parameters[str("mac")] = match.mac;
        // Stays "false" when check_digest was not called, for instance when the accounts were
        // already known.
        parameters[str("macauth")] = str(macauth ? "true" : "false");
        // The device's own account and domain only for a device that proved
        // itself or paired: a request that ends without an account must not
        // receive the bound account's values nor leave the connection
        // authenticated as it.
        if (row && !accounts.empty()) {
            str rps = macs.get(row, str("rps"));
            if (!rps.empty()) parameters[str("rps")] = rps;
            for (const char* column : {"vendor", "model", "version"})
                parameters[str(column)] = macs.get(row, str(column));
            // Must precede pnp_load_file, which is given the connection's domain and user.
            c.domain_id = macs.get(row, str("domain")).to_int();
            c.user_id = macs.get(row, str("user")).to_int();
        } else if (!row) {
            // Only for a MAC without a row. A device that has a row but ended without accounts
            // takes neither branch, so none of its stored values are added.
            str vendor, model, version;
            if (new_device_lookup(match.mac, vendor, model, version)) {
                parameters[str("vendor")] = vendor;
                parameters[str("model")] = model;
                parameters[str("version")] = version;
            }
        }
    }
    parameters[str("match")] = match.capture;
    parameters[str("filename")] = file_name;
    parameters[str("content-type")] = str("text/plain");
    parameters[str("auth")] = str(accounts.empty() ? "false" : "true");
    parameters[str("https")] = str(c.is_tls ? "true" : "false");
    // "http" is "true" over TLS as well, so a template can tell the two apart only by "https".
    parameters[str("http")] = str("true");
    parameters[str("header")] = c.request;
    str content = pnp_load_file(c.domain_id, c.user_id, accounts, match.template_name, parameters);
    if (!content.empty()) {
        // Made from stored templates and descriptions: in a browser that
        // opens its address the file runs nothing.
        const str type = param(parameters, "content-type");
        c.send_file_response(content, type, str(), true,
                             stored_file_lines({true, access_tier::anyone}, file_name, type));
        log_domain_message(log_category::prov, 8, c.domain_id > 0 ? c.domain_id : 0,
                           "HTTP: file %s based on template %s is sent to %s", format_arg_str(file_name),
                           format_arg_str(match.template_name), format_arg_str(peer_text(c)));
    } else if (param(parameters, "challenge") == "true") {
        // No content, but the map asks for a login: the device gets a challenge instead of a 404.
        challenge(c, parameters, match.digest);
    } else {
        // No failure is counted here, because a request without accounts was already counted
        // above.
        c.send_error_page(str("404 Not Found"), str("Not Found"), str("File ") + file_name + str(" is empty"));
        log_prov(7, c.domain_id, "HTTP: Error generating or finding %s, Send back 404 Not Found to %s",
                 match.template_name, peer_text(c));
    }
}
