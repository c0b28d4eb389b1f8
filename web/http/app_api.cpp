/*
 * Identifies a device by the MAC address in its User-Agent, checks its credentials and relays the
 * request to the script hook. The checks run in a fixed order, and the first failure sends an
 * empty reply and ends the call, so the hook sees only requests that passed them. The device row
 * found first supplies the account, and through it the domain, as well as the password to compare.
 */
#include "web/http/app_api.h"

#include "accounts/account_names.h"
#include "core/encoding.h"
#include "core/log.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "web/http/responses.h"
#include "web/http/script_hooks.h"
#include "web/http_request.h"

namespace {
constexpr int mac_digits = 12;

// The first run of exactly 12 hexadecimal digits, with `separator` (0 for
// none) allowed between them.
str mac_run(const str& text, char separator) {
    char digits[mac_digits];
    int count = 0;
    for (int i = 0; i <= text.length(); ++i) {
        // The loop runs one step past the end, where -1 stands for no character, so a run that
        // reaches the end of the text is still judged.
        int byte = i < text.length() ? text.at(i) : -1;
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F')) {
            // Digits beyond the twelfth are counted but not stored: the buffer cannot overflow,
            // and a run of 13 fails the exact comparison below.
            if (count < mac_digits) digits[count] = static_cast<char>(byte);
            ++count;
            continue;
        }
        if (separator != 0 && byte == separator && count > 0) continue;
        if (count == mac_digits) return str(static_cast<const void*>(digits), mac_digits).to_upper();
        count = 0;
    }
    return str();
}

void send_empty(http_request& c, const char* status, const str& extra) {
    response_head head(c, str(status));
    c.send(head.lines(extra).lines("Cache-Control: no-cache\r\n").length(0).finish());
}
}  // namespace

str user_agent_mac(const str& user_agent) {
    // The plain form goes first because a separator can join a stray letter to the address: in
    // "Phone-001122aabbcc" the '-' pass would take the "e" as a digit and count 13, while the
    // plain pass finds 001122AABBCC.
    for (char separator : {'\0', ':', '-'}) {
        str mac = mac_run(user_agent, separator);
        if (!mac.empty()) return mac;
    }
    return str();
}

void call_app_api(http_request& c, const str& method, const str& target, const str& body, const str& content_type,
                  const str& host, const str& user_agent, const str& authorization) {
    str mac = user_agent_mac(user_agent);
    db_table& macs = memory_table(table_id::macs);
    int32_t device = mac.empty() ? 0 : macs.find(str("adr"), mac);
    if (device == 0) {
        send_empty(c, "404 Not Found", str());
        return;
    }
    int32_t account = macs.get(device, str("user")).to_int();
    int32_t domain = account_domain(account);
    if (!(authorization.field(0, ' ') == "Basic") || authorization.field(1, ' ').empty()) {
        str realm = memory_table(table_id::domains).get(domain, str("name"));
        send_empty(c, "401 Unauthorized", str("WWW-Authenticate: Basic realm=\"%s\"\r\n", format_arg_str(realm)));
        return;
    }
    str credentials = base64_decode(authorization.field(1, ' '));
    int colon = credentials.find_char(':');
    str pass = macs.get(device, str("pass"));
    // Both checks run whatever the first gave, so the time tells nothing.
    bool password_ok = colon >= 0 && secret_equals(credentials.mid(colon + 1).field(0, ':'), pass);
    // The user name must be the MAC address from the User-Agent, so one device's credentials do
    // not work with another's address.
    bool user_ok = colon >= 0 && credentials.left(colon).to_upper() == mac;
    if (!password_ok || !user_ok) {
        send_empty(c, "403 Forbidden", str());
        return;
    }
    app_script_reply reply;
    // Without a hook the reply keeps its initial values and is sent all the same.
    if (const auto& hooks = web_script_hooks(); hooks.js_app_request)
        hooks.js_app_request(domain, account, device, method,
                             str("%s%s", format_arg_cstr(c.is_tls ? "https://" : "http://"), format_arg_str(host)),
                             target, body, content_type, reply);
    str status(reply.status, 0);
    log_attached_lazy(log_category::script, 8, [&] {
        return log_attached_line{str("Return code %s", format_arg_str(status)), reply.body};
    });
    if (domain > 0 && log_enabled_domain(log_category::script, 8, domain))
        log_add_message_domain(log_category::script, 8, domain, str("Return code %s", format_arg_str(status)),
                               reply.body);
    response_head head(c, reply.status, header_safe(reply.reason).view());
    head.lines("Cache-Control: no-cache\r\n").type(reply.content_type).lines(page_policy_for(reply.content_type));
    c.send(head.length(reply.body.length()).extra().finish(), reply.body);
}
