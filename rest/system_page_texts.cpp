// The page texts and file templates of the browser client (see the header).
#include "rest/system_page_texts.h"

#include <map>
#include <vector>

#include "core/format.h"
#include "core/json.h"
#include "core/split_join.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/description_reload.h"
#include "web/translation_dictionary.h"
#include "web/web_file_store.h"

namespace {

// The item's members in `members`.
void add_item_texts(const str& item, const str& language, std::vector<str>& members) {
    const int blank = item.find_char(' ');
    const str key = strip_file_extension(blank < 0 ? item : item.left(blank));
    std::map<str, str> english, translated;
    copy_file_translations(key, str("en"), english);
    if (!(language == "en")) copy_file_translations(key, language, translated);
    for (const auto& [id, text] : english) {
        auto found = translated.find(id);
        members.push_back(str("%j:%j", format_arg_str(str("%s#%s", format_arg_str(item), format_arg_str(id))),
                              format_arg_str(found == translated.end() ? text : found->second)));
    }
}

}  // namespace

void rest_system_translation(http_request& c, const str& method, const str&, const str& language,
                             const std::list<str>& items) {
    if (!(method == "GET")) return rest_answer_not_found(c);
    std::vector<str> members;
    for (const str& item : items) add_item_texts(item, language, members);
    rest_answer_json(c, str("{%s}", format_arg_str(join(members, ','))));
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
