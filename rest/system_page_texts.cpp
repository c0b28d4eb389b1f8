// The page texts and file templates of the browser client (see the header).
#include "rest/system_page_texts.h"

#include "core/format.h"
#include "core/json.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/description_reload.h"
#include "web/translation_dictionary.h"
#include "web/web_file_store.h"

namespace {

// The item's members, each after a comma but the answer's first, written
// straight into the answer.
void add_item_texts(const str& item, const str& language, str& answer) {
    const int blank = item.find_char(' ');
    const str key = strip_file_extension(blank < 0 ? item : item.left(blank));
    str name;
    for_each_file_text(key, language, [&](const str& id, const str& text) {
        name = item;
        name += '#';
        name += id;
        if (answer.length() > 1) answer += ',';
        append_json_string(answer, name);
        answer += ':';
        append_json_string(answer, text);
    });
}

}  // namespace

void rest_system_translation(http_request& c, const str& method, const str&, const str& language,
                             const std::list<str>& items) {
    if (!(method == "GET")) return rest_answer_not_found(c);
    str answer("{");
    for (const str& item : items) add_item_texts(item, language, answer);
    answer += '}';
    rest_answer_json(c, answer);
}

void rest_system_pagetemplate(http_request& c, const str& method, const str& body, const str& file) {
    if (!rest_is_system_admin(c)) return rest_answer_denied(c);
    if (method == "GET") {
        str last_modified;
        return rest_answer_json(c, str("%j", format_arg_str(get_file_nobom(file, last_modified, 0, 0))));
    }
    if (!(method == "POST") && !(method == "PUT")) return rest_answer_not_found(c);
    if (is_engine_file(file) && !rest_is_super_admin(c, true)) return rest_answer_denied(c);
    const json_value text(body);
    store_system_file(file, text.type() == json_type::string ? text.string_ref() : str());
    reload_config_file(file);
    rest_answer_json(c, str("{}"));
}

void rest_system_pagedefault(http_request& c, const str& method, const str&, const str& file) {
    if (!rest_is_system_admin(c)) return rest_answer_denied(c);
    if (!(method == "GET")) return rest_answer_not_found(c);
    rest_answer_json(c, str("%j", format_arg_str(get_default_file(file, 0))));
}
