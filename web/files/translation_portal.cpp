// The translation portal (see the header).
#include "web/files/translation_portal.h"

#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "net/webclient.h"
#include "system/registry.h"
#include "system/target_settings.h"
#include "web/files/translation_dictionary.h"

namespace {

// The portal's host and path of "/dict"; false while no HTTPS address is
// set.
bool portal_address(str& host, str& path) {
    const str url = ctrl_read_registry(setting_dict_portal_url);
    if (!url.left(8).equals_nocase("https://")) return false;
    str scheme, base;
    split_url(url, scheme, host, base);
    if (host.empty()) return false;
    if (base.right(1) == "/") base = base.left(base.length() - 1);
    path = base + "/dict";
    return true;
}

void post_to_portal(const str& body, webclient_callback callback) {
    str host, path;
    if (!portal_address(host, path)) return;
    webclient::send(0, str(), str("https"), host, path, str("POST"), body,
                    http_header_list(str("Content-Type"), str("application/json")), callback, 1,
                    is_guarded_host(host));
}

void ignore_answer(const str&, const str&, const str&, int32_t, const str&, const http_header_list&) {}

void latest_arrived(const str&, const str&, const str&, int32_t status, const str& body, const http_header_list&) {
    on_latest_translations(status, body);
}

str member_text(const json_value& element, const char* name) { return element.get_string(str(name)); }

}  // namespace

void set_translation(const str& file, const str& item, const str& language, const str& text, bool save, bool keep) {
    if (save && !item.empty() && !language.empty())
        post_to_portal(str("{\"action\":\"add-translation\",\"file\":%j,\"entry\":%j,\"lang\":%j,\"user\":%j,"
                           "\"keep\":%j,\"content\":%j}",
                           format_arg_str(file), format_arg_str(item), format_arg_str(language),
                           format_arg_str(ctrl_read_registry(setting_dict_portal_code)),
                           format_arg_str(str(keep && language == "en" ? "Y" : "N")), format_arg_str(text)),
                       ignore_answer);
    store_translation(file, item, language, text);
    if (save) save_dictionary();
}

void request_latest_translations() {
    post_to_portal(
        str("{\"action\":\"get-latest\",\"code\":%j}", format_arg_str(ctrl_read_registry(setting_dict_portal_code))),
        latest_arrived);
}

void on_latest_translations(int32_t status, const str& body) {
    json_value answer;
    if (status >= 200 && status <= 299 && json_value::parse_complete(body, answer) &&
        answer.type() == json_type::array) {
        translation_dictionary().clear();
        for (const json_value& element : answer.items()) {
            if (element.type() != json_type::object) continue;
            const str file = strip_file_extension(member_text(element, "file"));
            const str entry = member_text(element, "entry");
            const str language = member_text(element, "lang");
            if (language.empty() || language == "null") {
                log_message(log_category::general, 4, "Language entry %s %s has no language", format_arg_str(file),
                            format_arg_str(entry));
                continue;
            }
            set_translation(file, entry, language, member_text(element, "content"), false, false);
        }
    }
    save_dictionary();
}
