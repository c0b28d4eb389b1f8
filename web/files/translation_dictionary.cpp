// The translation dictionary (see the header).
#include "web/files/translation_dictionary.h"

#include <set>

#include "core/file.h"
#include "core/format.h"
#include "core/json.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "system/registry.h"
#include "web/files/web_file_store.h"

namespace {
const str dictionary_file("dict.json");

uint64_t changes = 0;

translation_languages& dictionary() {
    static no_destroy<translation_languages> languages;
    return languages.value;
}

// The dictionary to read: no change counted.
const translation_languages& texts() { return dictionary(); }

// The entry's text, or null when there is no such entry.
const str* entry(const str& language, const str& file, const str& item) {
    const translation_items* items = translation_file(language, file);
    if (!items) return nullptr;
    auto i = items->find(item);
    return i == items->end() ? nullptr : &i->second;
}

// Steps 1 to 3 of the lookup in one language.
const str* lookup_in(const str& file, const str& item, const str& language) {
    if (const str* text = entry(language, file, item)) return text;
    int hash = item.find_char('#');
    if (hash >= 0) {
        const str named = item.left(hash), rest = item.mid(hash + 1);
        int second = rest.find_char('#');
        if (const str* text = entry(language, strip_file_extension(named), second < 0 ? rest : rest.left(second)))
            return text;
    }
    return entry(language, str("g"), item);
}

void store_entries(const json_value& top) {
    for (const auto& [language, files] : top.members()) {
        if (files.type() != json_type::object) continue;
        for (const auto& [file, items] : files.members()) {
            if (items.type() != json_type::object) continue;
            translation_items& stored = translation_dictionary()[language][file];
            for (const auto& [item, text] : items.members()) stored[item] = text.string_ref();
        }
    }
}

// The member names of the files' top objects, "en" first when present, then
// the others in order, leaving out the empty name and "null".
str language_list(const std::set<str>& names) {
    str list;
    if (names.count(str("en"))) list = str("en");
    for (const str& language : names) {
        if (language.empty() || language == "null" || language == "en") continue;
        if (!list.empty()) list += ' ';
        list += language;
    }
    return list;
}
}  // namespace

translation_languages& translation_dictionary() {
    ++changes;
    return dictionary();
}

uint64_t translation_dictionary_changes() { return changes; }

void store_dictionary_text(const str& json) { store_entries(json_value(json)); }

void load_dictionary() {
    translation_dictionary().clear();
    // The shipped dictionary and the super administrator's copy: a lower
    // tier's copy never builds a page.
    str last_modified;
    file_origin origin;
    const str texts[] = {get_default_file(dictionary_file, 0),
                         get_viewer_file(dictionary_file, last_modified, {0, 0, access_tier::super_admin}, origin)};
    std::set<str> names;
    for (const str& text : texts) {
        const json_value top(text);
        store_entries(top);
        for (const auto& [language, files] : top.members()) names.insert(language);
    }
    const str languages = language_list(names);
    if (!(ctrl_read_registry(setting_languages_web) == languages))
        ctrl_write_registry(setting_languages_web, languages, true);
}

str dictionary_text() {
    std::vector<str> languages;
    for (const auto& [language, files] : texts()) {
        std::vector<str> pages;
        for (const auto& [file, items] : files) {
            std::vector<str> lines;
            for (const auto& [item, text] : items)
                lines.emplace_back("\n  %j:%j", format_arg_str(item), format_arg_str(text));
            pages.emplace_back("\n %j:{%s\n }", format_arg_str(file), format_arg_str(join(lines, ',')));
        }
        languages.emplace_back("\n%j:{%s\n}", format_arg_str(language), format_arg_str(join(pages, ',')));
    }
    return str("{%s}", format_arg_str(join(languages, ',')));
}

void save_dictionary() {
    const str text = dictionary_text();
    write_file(text, user_dir() + dictionary_file);
    // Made from the entries that the super administrator's translation
    // forms store and the translation portal answers.
    store_system_file(dictionary_file, text, access_tier::super_admin);
}

const str* find_translation(const str& file, const str& item, const str& language) {
    if (const str* text = lookup_in(file, item, language)) return text;
    if (!(language == "en")) return lookup_in(file, item, str("en"));
    return nullptr;
}

str lookup_translation(const str& file, const str& item, const str& language) {
    const str* text = find_translation(file, item, language);
    return text ? *text : str();
}

str translate_text(const str& file, const str& item, const str& language) {
    return lookup_translation(file, item, language.empty() ? str("en") : language);
}

str lookup_translation_exact(const str& file_name, const str& item, const str& language) {
    const str* text = entry(language, strip_file_extension(file_name), item);
    return text ? *text : str();
}

const translation_items* translation_file(const str& language, const str& file) {
    const translation_languages& d = texts();
    auto l = d.find(language);
    if (l == d.end()) return nullptr;
    auto f = l->second.find(file);
    return f == l->second.end() ? nullptr : &f->second;
}

bool translation_exists(const str& file, const str& item, const str& language) {
    return entry(language, file, item) != nullptr;
}

void store_translation(const str& file, const str& item, const str& language, const str& text) {
    translation_dictionary()[language][file][item] = text;
}

void for_each_file_text(const str& file, const str& language,
                        const std::function<void(const str& id, const str& text)>& visit) {
    const translation_items* english = translation_file(str("en"), file);
    if (!english) return;
    const translation_items* translated = language == "en" ? nullptr : translation_file(language, file);
    // The texts are visited where they are kept: a page's answer copies none.
    const bool general = file == "g";
    const str copyright_id("copyright");
    const str copyright = general ? ctrl_read_registry(setting_app_copyright) : str();
    bool copyright_visited = !general;
    for (const auto& [id, text] : *english) {
        if (!copyright_visited && !(id < copyright_id)) {
            visit(copyright_id, copyright);
            copyright_visited = true;
            if (id == copyright_id) continue;
        }
        auto found = translated ? translated->find(id) : english->end();
        visit(id, translated && found != translated->end() ? found->second : text);
    }
    if (!copyright_visited) visit(copyright_id, copyright);
}

str strip_file_extension(const str& name) {
    if (name.empty()) return str("g");
    int dot = name.find_last(str("."));
    return dot < 0 ? name : name.left(dot);
}
