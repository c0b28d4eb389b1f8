// Page templates parsed once (see the header).
#include "web/classic/parsed_templates.h"

#include <string_view>

#include "core/no_destroy.h"
#include "web/files/translation_dictionary.h"

namespace {
using kept_map = std::map<str, std::shared_ptr<kept_page_template>>;

kept_map& kept() {
    static no_destroy<kept_map> forms;
    return forms.value;
}

bool is_blank_byte(int byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n'; }

// The text without blanks, tabs, CR and LF at its ends (most markers have
// none, and then nothing is copied).
str without_end_blanks(const str& text) {
    if (text.empty() || (!is_blank_byte(text.at(0)) && !is_blank_byte(text.at(text.length() - 1)))) return text;
    return text.trim_set(whitespace_str);
}

int find_from(std::string_view text, std::string_view needle, int from) {
    size_t at = text.find(needle, static_cast<size_t>(from));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void number_plain_item(template_marker& marker, std::vector<str>& plain_items) {
    // An item with parameter words depends on session values, so it gets no slot and is built at
    // each expansion.
    if (marker.item.contains_char(' ')) return;
    // The size before the append is the index the item is about to get. An item used twice on a
    // page takes two slots.
    marker.slot = static_cast<int32_t>(plain_items.size());
    plain_items.push_back(marker.item);
}

// "{lng CONTENT}": the byte after "{lng" is skipped, then "*" (JSON mode,
// quoted) and "$" (quoted mode) before the item.
void translated_marker(template_marker& marker, const str& content, std::vector<str>& plain_items) {
    marker.kind = template_marker_kind::translated;
    // For "{lng *save}" the content is " *save"; dropping its first byte and the end blanks leaves
    // "*save" for the prefix tests.
    marker.item = without_end_blanks(content.mid(1));
    if (marker.item.at(0) == '*') {
        marker.item = marker.item.mid(1);
        marker.json = marker.quoted = true;
    }
    // Tested after the star has been removed, so "*$save" is accepted and gives the item "save" in
    // both modes.
    if (marker.item.at(0) == '$') {
        marker.item = marker.item.mid(1);
        marker.quoted = true;
    }
    number_plain_item(marker, plain_items);
}

// "[[CONTENT]]" with the content trimmed.
void bracket_marker(template_marker& marker, const str& content, std::vector<str>& plain_items) {
    const std::string_view directive = content.view();
    if (directive.starts_with("#file ")) {
        marker.kind = template_marker_kind::include;
        marker.item = content.mid(6);
    } else if (directive == "#version") {
        // The content arrives trimmed, so "[[#version ]]" is this case and not a build marker with
        // an empty word.
        marker.kind = template_marker_kind::version;
    } else if (directive.starts_with("#version ")) {
        marker.kind = template_marker_kind::build;
        marker.item = content.mid(9).trim_set(whitespace_str);
    } else if (directive.starts_with("#domain ")) {
        // Only this one column can be printed. Any other name becomes a marker that writes
        // nothing, so a template cannot show arbitrary columns of the domain.
        marker.kind = content.mid(8) == "google_signin_id" ? template_marker_kind::signin_id
                                                           : template_marker_kind::nothing;
    } else {
        // Everything else is an item to translate, including a "#" word that matches none of the
        // directives above.
        marker.kind = template_marker_kind::item;
        marker.item = content;
        number_plain_item(marker, plain_items);
    }
}

bool same_text(const str& a, const str& b) {
    // Comparing the buffer addresses first spares the byte comparison when both strings share one
    // buffer, the usual case for an unchanged file.
    return (a.view().data() == b.view().data() && a.length() == b.length()) || a == b;
}
}  // namespace

// Keeps two positions: `start`, where the text not yet given to a marker begins, and `at`, where
// the search goes on. Leaving the loop early on an unclosed marker therefore puts everything from
// `start` into the tail.
parsed_template parse_page_template(const str& text, std::vector<str>& plain_items) {
    parsed_template parsed;
    const std::string_view view = text.view();
    int start = 0;  // the text not yet taken begins here
    int at = 0;
    for (;;) {
        const size_t next = view.find_first_of("{[", static_cast<size_t>(at));
        if (next == std::string_view::npos) break;
        const int m = static_cast<int>(next);
        const std::string_view rest = view.substr(next);
        template_marker marker;
        int end = -1;  // after the marker
        if (rest.starts_with("{lng")) {
            const int close = find_from(view, "}", m);
            if (close < 0) break;
            // In "{lng save}" at offset 0 the closing brace is at 9, so 9 - 4 = 5 bytes are taken:
            // " save".
            translated_marker(marker, text.substr(m + 4, close - m - 4), plain_items);
            end = close + 1;
        } else if (rest.starts_with("[[")) {
            const int close = find_from(view, "]]", m + 2);
            if (close < 0) break;
            bracket_marker(marker, without_end_blanks(text.substr(m + 2, close - m - 2)), plain_items);
            end = close + 2;
        } else if (rest.starts_with("{loop start")) {
            // The body runs to the first "{loop end" after the start, so loops do not nest. All
            // three positions must be found, or the marker counts as unclosed.
            const int type_end = find_from(view, "}", m);
            const int body_end = type_end < 0 ? -1 : find_from(view, "{loop end", type_end + 1);
            const int close = body_end < 0 ? -1 : find_from(view, "}", body_end);
            if (close < 0) break;
            marker.kind = template_marker_kind::loop;
            marker.item = without_end_blanks(text.substr(m + 11, type_end - m - 11));
            // The body adds its plain items to the same list as the page around it, so slots are
            // unique across the page and one list of resolved texts serves both.
            marker.body = std::make_shared<const parsed_template>(
                parse_page_template(text.substr(type_end + 1, body_end - type_end - 1), plain_items));
            end = close + 1;
        } else {
            // A lone "{" or "[" moves only the search position and stays ordinary text. In "a[1]
            // {lng x}" the bracket is passed over, and the marker's `before` is "a[1] ".
            at = m + 1;
            continue;
        }
        marker.before = text.substr(start, m - start);
        parsed.markers.push_back(std::move(marker));
        start = at = end;
    }
    parsed.tail = text.mid(start);
    return parsed;
}

std::shared_ptr<kept_page_template> kept_page_template_of(const str& name, const str& text) {
    kept_map& forms = kept();
    auto it = forms.find(name);
    if (it != forms.end() && same_text(it->second->text, text)) return it->second;
    auto form = std::make_shared<kept_page_template>();
    form->text = text;
    form->file = strip_file_extension(name);
    // Parsing fills the new form's own item list, to which the slots in its markers refer, so the
    // two have to stay together.
    form->parsed = parse_page_template(text, form->items);
    if (it != forms.end()) {
        // Replacing the pointer drops the old texts of all languages with the old form, while a
        // request still expanding that form keeps it through its own pointer.
        it->second = form;
    } else {
        // Only a new name can make the map grow, so the limit is tested here and not when an entry
        // is replaced.
        if (static_cast<int32_t>(forms.size()) >= kept_templates_limit) forms.clear();
        forms.emplace(name, form);
    }
    return form;
}

std::shared_ptr<const resolved_texts> resolve_page_texts(kept_page_template& form, const str& language) {
    const uint64_t generation = translation_dictionary_changes();
    auto it = form.languages.find(language);
    // The entry counts only if it was resolved from the dictionary as it is now; an older one may
    // hold pointers that are no longer valid.
    if (it != form.languages.end() && it->second->generation == generation) return it->second;
    auto texts = std::make_shared<resolved_texts>();
    texts->generation = generation;
    texts->texts.reserve(form.items.size());
    // One entry is added per item, null ones included, so that a marker's slot is also the index
    // here.
    for (const str& item : form.items) texts->texts.push_back(find_translation(form.file, item, language));
    if (it != form.languages.end()) {
        // Refreshing a known language does not count against the limit; only a new language can
        // cause the others to be dropped.
        it->second = texts;
    } else {
        if (static_cast<int32_t>(form.languages.size()) >= kept_languages_limit) form.languages.clear();
        form.languages.emplace(language, texts);
    }
    return texts;
}
