// The page texts and file templates of the browser client (see the header).
#include "rest/system_page_texts.h"

#include "core/format.h"
#include "core/json.h"
#include "rest/kept_lists.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http/description_reload.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"
#include "web/http/access_tiers.h"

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

// The key of a language and items: each as its length, a colon and its
// bytes, so that no two lists of items share one.
void add_key_part(str& key, const str& part) {
    append_integer(key, part.length());
    key += ':';
    key += part;
}

str page_texts(const str& key) {
    str answer("{");
    str language;
    bool first = true;
    for (int at = 0; at < key.length();) {
        const int colon = key.mid(at).find_char(':');
        const int length = key.substr(at, colon).to_int();
        const str part = key.substr(at + colon + 1, length);
        at += colon + 1 + length;
        if (first)
            language = part;
        else
            add_item_texts(part, language, answer);
        first = false;
    }
    answer += '}';
    return answer;
}

}  // namespace

void rest_system_translation(http_request& c, const str& method, const str&, const str& language,
                             const std::list<str>& items) {
    if (!(method == "GET")) return rest_answer_not_found(c);
    str key;
    add_key_part(key, language);
    for (const str& item : items) add_key_part(key, item);
    answer_kept_list(c, kept_list_kind::page_texts, key, page_texts);
}

void rest_system_pagetemplate(http_request& c, const str& method, const str& body, const str& file) {
    if (method == "GET") {
        str last_modified;
        return rest_answer_json(c, str("%j", format_arg_str(get_file_nobom(file, last_modified, 0, 0))));
    }
    if (!(method == "POST") && !(method == "PUT")) return rest_answer_not_found(c);
    if (is_engine_file(file) && !rest_is_super_admin(c, true)) return rest_answer_denied(c);
    const json_value text(body);
    store_system_file(file, text.type() == json_type::string ? text.string_ref() : str(), caller_tier(c, 0));
    reload_config_file(file);
    rest_answer_json(c, str("{}"));
}

void rest_system_pagedefault(http_request& c, const str& method, const str&, const str& file) {
    if (!(method == "GET")) return rest_answer_not_found(c);
    rest_answer_json(c, str("%j", format_arg_str(get_default_file(file, 0))));
}
