// The page template processor (see the header).
#include "web/classic/page_templates.h"

#include <algorithm>
#include <string_view>

#include "accounts/account_lookup.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/classic/parsed_templates.h"
#include "web/classic/template_loops.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"
#include "web/files/web_version_tags.h"
#include "web/http/static_files.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// The includes being expanded now.  Loop bodies expand inside the same
// call, so a loop cannot reset it.
int32_t include_depth = 0;

// A single empty map that outlives every call, so that an expansion without a session can pass a
// reference just as one with a session does.
const std::map<str, str>& no_properties() {
    static const std::map<str, str> none;
    return none;
}

// A null session reads like a missing property. The edit mode relies on this: without a session it
// is off, so code that runs only in edit mode may dereference the session.
str property(const http_session* session, const str& name) {
    if (!session) return str();
    auto it = session->properties.find(name);
    return it == session->properties.end() ? str() : it->second;
}

str language_of(const http_session* session) {
    static const str lang("lang");
    // The system setting is read only when there is no session. A session without "lang" gets "en"
    // directly.
    str language = session ? property(session, lang) : ctrl_read_registry(setting_language_web);
    return language.empty() ? str("en") : language;
}

// What every marker of one expansion reads, found once: the connection,
// its session (null without one), the edit mode, the language of the texts
// and the text being built.
struct expansion {
    http_request& c;
    http_session* session;
    bool edit;
    str language;
    str& out;
};

// One template of the expansion: its kept form with the texts of its
// language, and the page file's name.
struct page_form {
    const kept_page_template& kept;
    const resolved_texts& texts;
    const str& page;
};

str item_text(const str& file, const str& language, const http_session* session, const str& item,
              inserted_values values) {
    // A blank in the item means that parameter words follow. A plain item is looked up whole, and
    // `values` has no effect on it.
    if (!item.contains_char(' ')) return lookup_translation(file, item, language);
    return expand_item_parameters(file, item, language, session ? session->properties : no_properties(), values);
}

// The text of a {lng} or [[...]] marker's item: a plain one as resolved
// for the language (looked up again should the dictionary have changed
// during the expansion).
str marker_text(const expansion& e, const page_form& f, const template_marker& m, inserted_values values) {
    // The slot leads to a pointer into the dictionary, which may be used only while the dictionary
    // is the one it was resolved from. Items with parameter words have slot -1 and are always
    // built anew, as their text depends on the session.
    if (m.slot >= 0 && f.texts.generation == translation_dictionary_changes()) {
        const str* text = f.texts.texts[static_cast<size_t>(m.slot)];
        return text ? *text : str();
    }
    return item_text(f.kept.file, e.language, e.session, m.item, values);
}

// Appends the text with its "{name}" spans replaced by the session's
// values, the search going on behind each inserted value.
void append_with_session_values(str& out, const str& text, const http_session* session, inserted_values values) {
    const std::string_view view = text.view();
    size_t from = 0;
    for (;;) {
        const size_t open = view.find('{', from), close = view.find('}', from);
        // The search stops at the first brace that has no partner in order, and the rest is copied
        // as it is. In "a } {x}" the closing brace comes first, so nothing is replaced.
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) break;
        out.append(view.data() + from, static_cast<int>(open - from));
        // The value stays empty for an unknown name or without a session, so the span disappears:
        // "Hello {name}" becomes "Hello ".
        str value;
        if (session) {
            auto it = session->properties.find(
                text.substr(static_cast<int>(open + 1), static_cast<int>(close - open - 1)).trim_set(whitespace_str));
            if (it != session->properties.end()) value = it->second;
        }
        out += values == inserted_values::xml_escaped ? xml_escape(value) : value;
        from = close + 1;
    }
    out.append(view.data() + from, static_cast<int>(view.size() - from));
}

str with_session_values(const str& text, const http_session* session, inserted_values values) {
    str out;
    append_with_session_values(out, text, session, values);
    return out;
}

// The file and item that a quoted item names in the edit list.
void quoted_item(http_session& session, const str& file, const str& item, const str& text) {
    str id = item, named = file;
    // An item may name its own file before a "#": "menu#save" is listed as item "save" of file
    // "menu". Otherwise the file of the current template is used.
    if (item.contains_char('#')) {
        named = item.field(0, '#');
        id = item.field(1, '#');
    }
    // The property grows by one object per quoted marker, joined by commas and without enclosing
    // brackets, so whoever reads it has to add them.
    str& list = session.properties[str("quoteditems")];
    if (!list.empty()) list += ',';
    list += str("{\"id\":%j,\"text\":%j,\"file\":%j}", format_arg_str(id), format_arg_str(text), format_arg_str(named));
}

void translated_marker(const expansion& e, const page_form& f, const template_marker& m) {
    // In JSON mode the values go in raw, because the finished text is JSON-escaped as a whole.
    // Escaping them for XML first would leave entities in the string.
    const inserted_values values = m.json ? inserted_values::raw : inserted_values::xml_escaped;
    const str item_text = marker_text(e, f, m, values);
    // The common case, a plain page view, appends straight to the output. The other modes need the
    // complete text first, to escape it or to show it twice.
    if (!e.edit && !m.json) return append_with_session_values(e.out, item_text, e.session, values);
    const str text = with_session_values(item_text, e.session, values);
    // Without edit mode only JSON markers get this far.
    if (!e.edit) {
        e.out += json_escape(text);
    } else if (m.quoted) {
        e.out += str("%s (%s)", format_arg_str(m.json ? json_escape(text) : text), format_arg_str(m.item));
        // Dereferencing the session is allowed here, since edit mode is only on when there is one.
        quoted_item(*e.session, f.kept.file, m.item, text);
    } else {
        // No inline style or handler (the page policy forbids them): the
        // style sheet styles the classes, and the pages' script
        // (js/pages.js) opens the editor of the link's "data-text" and
        // "data-page".
        const str id = html_escape_attribute(m.item);
        // The item and the page name stand in attributes and are escaped for them. The text is not
        // escaped again: its session values already are, and the dictionary's part may hold
        // mark-up.
        e.out += str("<b class=\"lng-text\" id=\"lng-%s\">%s</b> <a href=\"#lng-%s\" class=\"lng-edit\" "
                     "data-text=\"lng-%s\" data-page=\"%s\">Edit</a>",
                     format_arg_str(id), format_arg_str(text), format_arg_str(id), format_arg_str(id),
                     format_arg_str(html_escape_attribute(f.page)));
    }
}

// Every word other than the three tested, an unknown one included, gives the version number.
str build_information(const str& word) {
    if (word == "date") return str(build_date());
    if (word == "time") return str(build_time());
    if (word == "os") return str(build_platform());
    return str(product_version());
}

// Declared ahead because an include expands a whole template, which may in turn hold includes.
void expand_kept(const expansion& e, kept_page_template& kept, const str& page_file_name);

// "[[#file NAME]]": the file expanded in place.
void include_file(const expansion& e, const str& name) {
    http_request& c = e.c;
    // The page itself runs at depth 0, so eight includes can be open at once and the ninth is
    // logged and leaves nothing in its place. This is what ends a page that includes itself.
    if (include_depth >= include_depth_limit) {
        log_domain_message(log_category::webserver, 3, c.domain_id, "Include depth exceeded at %s",
                           format_arg_str(name));
        return;
    }
    str last_modified;
    // A page's parts come from the copies its viewer may see.
    file_origin origin;
    const str included = get_viewer_file(name, last_modified, viewer_copy_owner(c, name), origin);
    // The local pointer keeps the form alive during the expansion, even if a nested include
    // replaces or drops the kept entry of this name.
    const std::shared_ptr<kept_page_template> kept = kept_page_template_of(name, included);
    ++include_depth;
    expand_kept(e, *kept, name);
    --include_depth;
}

// Writes the text before each marker, then the marker's result, and the tail last. A loop body is
// walked by the same function with the same page form, because its slots count in the texts of the
// whole page.
void expand_parsed(const expansion& e, const page_form& f, const parsed_template& t) {
    http_request& c = e.c;
    for (const template_marker& m : t.markers) {
        // Checked before each marker, as expanding the previous one may have changed the reply
        // status. From then on neither further markers nor the tail are written.
        if (c.status != 200) return;
        e.out += m.before;
        switch (m.kind) {
            case template_marker_kind::translated: translated_marker(e, f, m); break;
            case template_marker_kind::item: {
                const str text = marker_text(e, f, m, inserted_values::xml_escaped);
                if (!e.edit) {
                    e.out += text;
                    break;
                }
                // Edit mode records the file and item for the translation form. An item without
                // text is shown as its bracketed name, so that the person editing can see that it
                // is there.
                c.edit_items.emplace_back(f.kept.file, m.item);
                e.out += text.empty() ? str("[%s]", format_arg_str(m.item)) : text;
                break;
            }
            case template_marker_kind::include: include_file(e, m.item); break;
            case template_marker_kind::version: e.out += effective_web_version(c.user_id, c.domain_id); break;
            case template_marker_kind::build: e.out += build_information(m.item); break;
            case template_marker_kind::signin_id:
                e.out += memory_table(table_id::domains).get(find_domain(c.host), str("google_signin_id"));
                break;
            case template_marker_kind::nothing: break;
            case template_marker_kind::loop:
                // The body was parsed once with the page. The loop code decides how often this
                // callback runs, and each run appends one more copy to the same output.
                expand_template_loop(c, m.item, [&] { expand_parsed(e, f, *m.body); });
                break;
        }
    }
    if (c.status == 200) e.out += t.tail;
}

void expand_kept(const expansion& e, kept_page_template& kept, const str& page_file_name) {
    // Held in a local pointer because a nested include of the same form may replace its entry for
    // this language while these texts are still being read.
    const std::shared_ptr<const resolved_texts> texts = resolve_page_texts(kept, e.language);
    expand_parsed(e, page_form{kept, *texts, page_file_name}, kept.parsed);
}
}  // namespace

void process_page_template(http_request& c, const str& text, const str& page_file_name) {
    static const str editmode("editmode");
    if (c.status != 200) return;
    http_session* session = c.has_session() ? &c.get_session() : nullptr;
    const std::shared_ptr<kept_page_template> kept = kept_page_template_of(page_file_name, text);
    str out;
    // Reserves for the longest expansion seen so far, or the template's length if that is greater,
    // so that a page with long loops does not regrow its buffer on each request.
    out.reserve(std::max(kept->output_length, text.length()));
    expand_kept(expansion{c, session, property(session, editmode) == "true", language_of(session), out}, *kept,
                page_file_name);
    kept->output_length = std::max(kept->output_length, out.length());
    if (!out.empty()) c.page_output.push_back(std::move(out));
}

// Gives one item's text outside a page expansion: it asks the dictionary directly, with no kept
// form and no edit link.
str page_item_text(http_request& c, const str& file, const str& item, inserted_values values) {
    http_session* session = c.has_session() ? &c.get_session() : nullptr;
    return item_text(file, language_of(session), session, item, values);
}

// With the item "greet name ext", the text "Hello {0} ({1})" and the properties name = Ann and ext
// = 40, the first word finds the text and the other two fill it to "Hello Ann (40)". A word that
// names no property inserts nothing.
str expand_item_parameters(const str& file, const str& item, const str& language, const std::map<str, str>& properties,
                           inserted_values values) {
    const std::list<str> words = split_words(item, ' ');
    auto word = words.begin();
    if (word == words.end()) return lookup_translation(file, item, language);
    str text = lookup_translation(file, word->trim_set(whitespace_str), language);
    int i = 0;
    for (++word; word != words.end(); ++word, ++i) {
        const str placeholder("{%d}", format_arg_int(i));
        const int at = text.find(placeholder);
        // Placeholders are taken strictly in number order, so a text that has "{1}" but no "{0}"
        // is left unfilled.
        if (at < 0) break;
        auto it = properties.find(word->trim_set(whitespace_str));
        str value = it == properties.end() ? str() : it->second;
        if (values == inserted_values::xml_escaped) value = xml_escape(value);
        text = text.left(at) + value + text.mid(at + placeholder.length());
    }
    return text;
}
