// The page texts and file templates of the browser client (see the header).
#include "rest/system_page_texts.h"

#include <algorithm>
#include <vector>

#include "core/deflate/deflate.h"
#include "core/format.h"
#include "core/json.h"
#include "core/no_destroy.h"
#include "db/read_record.h"
#include "system/registry.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/description_reload.h"
#include "web/http_request.h"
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

// The texts of a language and items, asked for at every page load (the
// client's own are some 380 KB): kept with what they were made of, the
// dictionary's change count and the settings read (db/read_record.h), plain
// and deflated by the thorough parse, which runs once per change.  At most
// `kept_texts_limit` answers, the least recently used going.
struct kept_texts {
    str key;  // language, then the items, each after a line break
    uint64_t changes = 0;
    read_record made_of;
    str body, deflated;
    uint64_t last_use = 0;
};
constexpr size_t kept_texts_limit = 16;

std::vector<kept_texts>& texts_kept() {
    static no_destroy<std::vector<kept_texts>> kept;
    return kept.value;
}

kept_texts& current_texts(const str& language, const std::list<str>& items) {
    str key = language;
    for (const str& item : items) {
        key += '\n';
        key += item;
    }
    static uint64_t uses = 0;
    std::vector<kept_texts>& kept = texts_kept();
    auto it = std::find_if(kept.begin(), kept.end(), [&](const kept_texts& k) { return k.key == key; });
    if (it == kept.end()) {
        if (kept.size() >= kept_texts_limit)
            kept.erase(std::min_element(kept.begin(), kept.end(),
                                        [](const auto& a, const auto& b) { return a.last_use < b.last_use; }));
        kept.emplace_back();
        it = kept.end() - 1;
        it->key = key;
    } else if (it->changes == translation_dictionary_changes() && (it->made_of.empty() || still_current(it->made_of))) {
        it->last_use = ++uses;
        return *it;
    }
    it->changes = translation_dictionary_changes();
    {
        reading_into scope(it->made_of);
        it->body = str("{");
        for (const str& item : items) add_item_texts(item, language, it->body);
        it->body += '}';
    }
    it->deflated.clear();
    it->last_use = ++uses;
    return *it;
}

}  // namespace

void rest_system_translation(http_request& c, const str& method, const str&, const str& language,
                             const std::list<str>& items) {
    if (!(method == "GET")) return rest_answer_not_found(c);
    kept_texts& texts = current_texts(language, items);
    const str type("application/json");
    if (texts.deflated.empty() && c.takes_deflate(type, texts.body.length())) texts.deflated = zlib_compress(texts.body);
    c.send_kept_response(200, str("Ok"), type, texts.body, texts.deflated);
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
