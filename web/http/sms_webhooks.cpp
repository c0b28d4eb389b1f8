/*
 * Answers requests beneath an SMS receive prefix. answer_sms_webhook picks the prefix and
 * process_sms_mms then decides by the number of slashes in the path whether this is a delivery for
 * the script hook or a download of media from a chat row. A false return means that nothing was
 * sent, so the request is still open for the caller; after true it has been answered, be it with a
 * 404.
 */
#include "web/http/sms_webhooks.h"

#include "accounts/account_lookup.h"
#include "core/log.h"
#include "crypto/hmac.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "web/http/responses.h"
#include "web/http/script_hooks.h"
#include "web/http/stored_file_policy.h"
#include "web/http_request.h"

bool process_sms_mms(http_request& c, int32_t domain, const str& method, const str& relative_path, const str& prefix,
                     const str& body) {
    str path = relative_path.field(0, '?');
    str first = path.field(0, '/');
    // An unset prefix claims nothing. Without that test a path starting with a slash, whose first
    // part is empty, would match it.
    if (prefix.empty() || path.empty() || !(first == prefix)) return false;
    str id_text = path.field(1, '/');
    str key_file = path.field(2, '/');
    int slash = path.find_char('/');
    // With the prefix "sms", the paths "sms" and "sms/in" have fewer than two slashes and are
    // deliveries, while "sms/12/abc.jpg" has two and asks for media: row 12, key "abc".
    if (slash < 0 || path.mid(slash + 1).find_char('/') < 0) {
        log_attached_lazy(log_category::webserver, 8, [&] { return log_attached_line{str("Receive SMS"), body}; });
        if (const auto& hooks = web_script_hooks(); hooks.js_receive_sms)
            hooks.js_receive_sms(method, relative_path, domain, body);
        // The provider gets the same answer whether or not a hook is installed, and the hook has
        // no say in it.
        c.send_response_cacheable(200, str("Ok"), str("application/json"), str("true"));
        return true;
    }
    int32_t id = id_text.to_int();
    disk_table& chat = disk_table_of(table_id::chat);
    str key = key_file.field(0, '.');
    // A bad row number, a missing row, an empty key and a wrong key all fall through to the same
    // 404, so the answer does not tell which of them it was.
    if (id > 0 && chat.exists(id) && !key.empty()) {
        str stored = chat.get(id, str("p"));
        if (!stored.empty() && secret_equals(key, stored)) {
            // The sender chose the type: a script type goes as data, and
            // the part runs nothing.
            const str type = stored_content_type(chat.get(id, str("c")));
            // With no name given, the decision rests on the type alone: "text/html" or
            // "image/svg+xml" becomes a download, "image/jpeg" gets just the sandbox line.
            const char* lines = stored_file_lines({true, access_tier::anyone}, str(), type);
            if (method == "HEAD") {
                log_message(log_category::webserver, 6, "Sending MMS media head %d", format_arg_int(id));
                c.send_head_response(chat.get(id, str("t")), type, str(), true, lines);
            } else {
                log_message(log_category::webserver, 6, "Sending MMS media content %d", format_arg_int(id));
                c.send_file_response(chat.get(id, str("t")), type, str(), true, lines);
            }
            return true;
        }
    }
    log_message(log_category::webserver, 7, "MMS media content not found for %d", format_arg_int(id));
    c.send_error_page(str("404 Not Found"), str("Not Found"), str("File was not found"));
    return true;
}

bool answer_sms_webhook(http_request& c, const str& relative_path, const str& body) {
    str method = c.request.field(0, ' ');
    int32_t domain = find_domain(c.host);
    if (domain > 0) {
        db_table& domains = memory_table(table_id::domains);
        // Any other value of "sms_enabled" leaves the request to the system's prefix, as does a
        // path that is not under the domain's.
        if (domains.get(domain, str("sms_enabled")) == "domain" &&
            process_sms_mms(c, domain, method, relative_path, domains.get(domain, str("sms_recv_prefix")), body))
            return true;
    }
    return !ctrl_read_registry(setting_sms_provider).empty() &&
           process_sms_mms(c, 0, method, relative_path, ctrl_read_registry(setting_sms_recv_prefix), body);
}
