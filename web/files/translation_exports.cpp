// The missing-translation exports (see the header).
#include "web/files/translation_exports.h"

#include <string_view>

#include "core/csv_text.h"
#include "core/file.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/utf8.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"

namespace {

// Includes nest at most this deep (a page that includes itself stops here).
constexpr int32_t include_depth_limit = 16;
constexpr int32_t prompt_folder_tries = 10;

const str te_blanks(" \t\r\n");

bool english_entry(const str& file, const str& item) { return translation_exists(file, item, str("en")); }

const str& entry_text(const str& language, const str& file, const str& item) {
    return translation_dictionary()[language][file][item];
}

// The item that a marker's word names, under the first key that knows it.
void add_word(page_item_set& items, const str& key, const str& content) {
    const str word = content.field_of_set(0, str(" \t"));
    const str first = word.field(0, '#'), second = word.field(1, '#');
    if (word.find_char('#') >= 0 && !second.empty() && english_entry(strip_file_extension(first), second))
        items[strip_file_extension(first)].insert(second);
    else if (english_entry(key, first))
        items[key].insert(first);
    else if (english_entry(str("g"), first))
        items[str("g")].insert(first);
    else
        log_message(log_category::general, 0, "Item %s not found", format_arg_str(word));
}

// Each page is read once however often the pages include it: what it adds
// is the same every time, and a page that included itself twice would be
// read again at each of the depth's 2^16 steps.
void collect_items(page_item_set& items, std::set<str>& read, const str& page, int32_t depth) {
    if (depth > include_depth_limit || !read.insert(page).second) return;
    const str text = get_file_text(page, 0);
    const std::string_view view = text.view();
    const str key = strip_file_extension(page);
    auto part = [&](size_t from, size_t to) {
        return text.substr(static_cast<int>(from), static_cast<int>(to - from)).trim_set(te_blanks);
    };
    for (size_t at = view.find("[["); at != std::string_view::npos;) {
        const size_t end = view.find("]]", at + 2);
        if (end == std::string_view::npos) break;
        const str content = part(at + 2, end);
        if (content.left(6) == "#file ")
            collect_items(items, read, content.mid(6).trim_set(te_blanks), depth + 1);
        else if (!(content == "#version") && !(content.left(8) == "#domain "))
            add_word(items, key, content);
        at = view.find("[[", end + 2);
    }
    for (size_t at = view.find("{lng"); at != std::string_view::npos;) {
        const size_t end = view.find('}', at + 4);
        if (end == std::string_view::npos) break;
        add_word(items, key, part(at + 4, end));
        at = view.find("{lng", end + 1);
    }
}

str sql_line(const str& file, const str& item, const str& language, const str& text) {
    return str(
        "INSERT INTO element (file,entry,lang,user,content,adr,stamp) values ('%s', '%s', '%s', '5TRANSLATE%s', "
        "'%s', '1.2.3.4', NOW());\n",
        format_arg_str(sql_quote(file)), format_arg_str(sql_quote(item)), format_arg_str(language),
        format_arg_str(language.to_upper()), format_arg_str(sql_quote(text)));
}

str csv(const str& field) { return csv_quote_field(field, '\t'); }

bool valid_language(const str& language) {
    if (language.empty() || language.length() > 16) return false;
    for (int32_t i = 0; i < language.length(); i++) {
        const int c = language.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

void export_prompt_texts(const str& language) {
    str prefix;
    for (int32_t i = 0; i < prompt_folder_tries; i++, prefix += "../") {
        const str english = read_file(prefix + "pbxwavfiles/en.json", true);
        const str own = read_file(prefix + str("pbxwavfiles/%s.json", format_arg_str(language)), true);
        if (english.empty() && own.empty()) continue;
        json_value english_texts, own_texts;
        if (!json_value::parse_complete(english, english_texts) || english_texts.type() != json_type::object ||
            !json_value::parse_complete(own, own_texts) || own_texts.type() != json_type::object)
            return;
        str missing;
        for (const auto& [name, value] : english_texts.members()) {
            if (own_texts.members().count(name) != 0) continue;
            if (!missing.empty()) missing += ",\n";
            missing += str("%j:%j", format_arg_str(name), format_arg_str(value.string_ref()));
        }
        if (!missing.empty())
            write_file(str("{\n%s\n}\n", format_arg_str(missing)),
                       str("missing-ivr-%s.json", format_arg_str(language)));
        return;
    }
}

}  // namespace

void collect_page_items(page_item_set& items, const str& page) {
    std::set<str> read;
    collect_items(items, read, page, 0);
}

void export_page_missing_translations(const str& language, const str& page) {
    if (!valid_language(language)) return;
    page_item_set items;
    collect_page_items(items, page);
    str sql, lines;
    for (const auto& [file, names] : items) {
        for (const str& item : names) {
            if (!english_entry(file, item)) {
                log_message(log_category::general, 0, "Translation for file %s item %s is missing in en",
                            format_arg_str(file), format_arg_str(item));
                continue;
            }
            const str& english = entry_text(str("en"), file, item);
            if (translation_exists(file, item, language)) {
                const str& own = entry_text(language, file, item);
                sql += str("# ") + sql_line(file, item, language, own);
                lines += str("*%s\t%s\t%s\t%s\r\n", format_arg_str(csv(file)), format_arg_str(csv(item)),
                             format_arg_str(csv(own)), format_arg_str(csv(english)));
            } else {
                sql += sql_line(file, item, language, english);
                lines += str("%s\t%s\t%s\r\n", format_arg_str(csv(file)), format_arg_str(csv(item)),
                             format_arg_str(csv(english)));
            }
        }
    }
    write_file(sql, str("missing-user-%s.sql", format_arg_str(language)));
    write_file(lines, str("missing-user-%s.csv", format_arg_str(language)));
}

void export_missing_translations(const str& language) {
    if (!valid_language(language)) {
        log_message(log_category::webserver, 3, "Export: invalid language %s", format_arg_str(language));
        return;
    }
    str sql, lines;
    for (const auto& [file, entries] : translation_dictionary()[str("en")]) {
        for (const auto& [item, english] : entries) {
            if (translation_exists(file, item, language)) continue;
            sql += sql_line(file, item, language, english);
            lines += str("%s\t%s\t%s\r\n", format_arg_str(csv(file)), format_arg_str(csv(item)),
                         format_arg_str(csv(english)));
        }
    }
    write_file(sql, str("missing-all-%s.sql", format_arg_str(language)));
    write_file(lines, str("missing-all-%s.csv", format_arg_str(language)));
    export_page_missing_translations(language, str("coded-texts.htm"));
    export_prompt_texts(language);
}

str sql_quote(const str& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    const int32_t n = text.length();
    str out;
    for (int32_t i = 0; i < n;) {
        const int32_t length = utf8_sequence_length(bytes + i, n - i);
        if (length == 4) {
            i += 4;
        } else if (length == 2 || length == 3) {
            out.append(reinterpret_cast<const char*>(bytes + i), length);
            i += length;
        } else if (bytes[i] == '\'') {
            out += "''";
            i++;
        } else if (bytes[i] < 0x80) {
            out.append(static_cast<char>(bytes[i]));
            i++;
        } else {
            out += utf8_encode_unit(bytes[i]);
            i++;
        }
    }
    return out;
}
