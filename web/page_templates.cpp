// The page template processor (see the header).
#include "web/page_templates.h"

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
#include "web/http_request.h"
#include "web/static_files.h"
#include "web/template_loops.h"
#include "web/translation_dictionary.h"
#include "web/web_file_store.h"
#include "web/web_sessions.h"
#include "web/web_version_tags.h"

namespace {
// The includes being expanded now.  Loop bodies expand inside the same
// call, so a loop cannot reset it.
int32_t include_depth = 0;

// Static, because callers receive a reference that must outlive the call.
const std::map<str, str>& no_properties() {
    static const std::map<str, str> none;
    return none;
}

// What every marker of one expansion reads, found once: the connection,
// its session (null without one), the edit mode, the language of the texts
// and the page file's key and name.
struct page_context {
    http_request& c;
    http_session* session;
    bool edit;
    str language;
    str file;
    // A reference: the page name must live as long as the context.
    const str& page;
    // Initialised from the two members language and file, which must therefore stay declared above
    // it.
    const translation_items* own = translation_file(language, file);  // the page file's texts, first to look in
};

str property(const http_session* session, const char* name) {
    if (!session) return str();
    auto it = session->properties.find(str(name));
    return it == session->properties.end() ? str() : it->second;
}

// The registry's language counts only without a session. A session that has no "lang" property
// gets "en", not the configured language.
str language_of(const http_session* session) {
    str language = session ? property(session, "lang") : ctrl_read_registry(setting_language_web);
    return language.empty() ? str("en") : language;
}

bool is_blank_byte(int byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n'; }

// The text without blanks, tabs, CR and LF at its ends (most items have
// none, and then nothing is copied).
str trimmed(const str& text) {
    if (text.empty() || (!is_blank_byte(text.at(0)) && !is_blank_byte(text.at(text.length() - 1)))) return text;
    return text.trim_set(whitespace_str);
}

// Returns -1 when nothing is found, also for a start behind the end of the text.
int find_from(const str& text, std::string_view needle, int from) {
    size_t at = text.view().find(needle, static_cast<size_t>(from));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The position must not lie behind the end of the text, since the view's substr throws there.
bool starts_at(const str& text, int at, std::string_view word) { return text.view().substr(at).starts_with(word); }

// An item without a blank is a plain key: the page file's own texts are tried first, then the
// general lookup. With a blank, the first word is the key and the others name session properties
// that fill its placeholders.
str item_text(const page_context& p, const str& item, inserted_values values) {
    if (!item.contains_char(' ')) {
        if (p.own) {
            auto it = p.own->find(item);
            if (it != p.own->end()) return it->second;
        }
        return lookup_translation(p.file, item, p.language);
    }
    return expand_item_parameters(p.file, item, p.language, p.session ? p.session->properties : no_properties(),
                                  values);
}

// "{name}" spans replaced by the session's values, the search going on
// behind each inserted value.
str with_session_values(const str& text, const http_session* session, inserted_values values) {
    str out = text;
    int from = 0;
    for (;;) {
        // Both searches begin at the same place, so a "}" standing ahead of the next "{" ends the
        // replacing and leaves the rest as it is.
        const int open = find_from(out, "{", from), close = find_from(out, "}", from);
        if (open < 0 || close < open) return out;
        // Stays empty for an unknown name or without a session, so the span then disappears from
        // the text.
        str value;
        if (session) {
            auto it = session->properties.find(trimmed(out.substr(open + 1, close - open - 1)));
            if (it != session->properties.end()) value = it->second;
        }
        if (values == inserted_values::xml_escaped) value = xml_escape(value);
        out = out.left(open) + value + out.mid(close + 1);
        // Continues behind the value, so braces inside it are not expanded by this loop. With "Hi
        // {user}!" and the value "Ann", open is 3 and the search goes on at 6, at the "!".
        from = open + value.length();
    }
}

// The file and item that a quoted item names in the edit list.
void quoted_item(http_session& session, const str& file, const str& item, const str& text) {
    str id = item, named = file;
    // "menu#save" names the item "save" of the file "menu"; without "#" the item belongs to the
    // page's own file.
    if (item.contains_char('#')) {
        named = item.field(0, '#');
        id = item.field(1, '#');
    }
    // The property collects JSON objects joined by commas, without the enclosing brackets.
    str& list = session.properties[str("quoteditems")];
    if (!list.empty()) list += ',';
    list += str("{\"id\":%j,\"text\":%j,\"file\":%j}", format_arg_str(id), format_arg_str(text), format_arg_str(named));
}

// "{lng ITEM}" from `content` (the text after "{lng" up to the "}").
str translated_marker(const page_context& p, const str& content) {
    // Drops the one character after "{lng": for "{lng *title}" the content is " *title" and the
    // item "*title".
    str item = trimmed(content.mid(1));
    bool json = false, quoted = false;
    // A leading "*" asks for JSON escaping and counts as quoted; a leading "$" only marks the text
    // as quoted. The marks are removed before the lookup, as they are no part of the key.
    if (item.at(0) == '*') {
        item = item.mid(1);
        json = quoted = true;
    }
    if (item.at(0) == '$') {
        item = item.mid(1);
        quoted = true;
    }
    // JSON texts take the values raw because json_escape later runs over the whole text; escaping
    // them for XML as well would leave entities in the result.
    const inserted_values values = json ? inserted_values::raw : inserted_values::xml_escaped;
    const str text = with_session_values(item_text(p, item, values), p.session, values);
    if (!p.edit) return json ? json_escape(text) : text;
    // A quoted text cannot hold the edit link's markup, so it shows its item name in parentheses
    // and is entered in the session's list instead.
    if (quoted) {
        str shown("%s (%s)", format_arg_str(json ? json_escape(text) : text), format_arg_str(item));
        // The session is not null here: edit mode is on only when a session property says so.
        quoted_item(*p.session, p.file, item, text);
        return shown;
    }
    // No inline style or handler (the page policy forbids them): the style
    // sheet styles the classes, and the pages' script (js/pages.js) opens
    // the editor of the link's "data-text" and "data-page".
    const str id = html_escape_attribute(item);
    return str("<b class=\"lng-text\" id=\"lng-%s\">%s</b> <a href=\"#lng-%s\" class=\"lng-edit\" data-text=\"lng-%s\" "
               "data-page=\"%s\">Edit</a>",
               format_arg_str(id), format_arg_str(text), format_arg_str(id), format_arg_str(id),
               format_arg_str(html_escape_attribute(p.page)));
}

// A word other than the three gives the product version.
str build_information(const str& word) {
    if (word == "date") return str(build_date());
    if (word == "time") return str(build_time());
    if (word == "os") return str(build_platform());
    return str(product_version());
}

// "[[CONTENT]]"; an include is expanded into the body itself (nothing is
// returned for it).
str bracket_marker(const page_context& p, const str& content) {
    http_request& c = p.c;
    const std::string_view directive = content.view();
    if (directive.starts_with("#file ")) {
        const str name = content.mid(6);
        // The limit ends the recursion of a page that includes itself, directly or through others;
        // the include past it adds nothing to the page.
        if (include_depth >= include_depth_limit) {
            log_domain_message(log_category::webserver, 3, c.domain_id, "Include depth exceeded at %s",
                               format_arg_str(name));
            return str();
        }
        str last_modified;
        // A page's parts come from the copies its viewer may see.
        const web_copy_owner owner = viewer_copy_owner(c);
        const str included = get_file_nobom(name, last_modified, owner.domain, owner.account);
        ++include_depth;
        // The nested call appends to the same page output, so the included text lands exactly
        // where the marker stood. The counter is raised and lowered around it in pairs.
        process_page_template(c, included, name);
        --include_depth;
        return str();
    }
    if (directive == "#version") return effective_web_version(c.user_id, c.domain_id);
    if (directive.starts_with("#version ")) return build_information(content.mid(9).trim_set(whitespace_str));
    if (directive.starts_with("#domain ")) {
        // Of the domain's fields only this one can be read by a page; other names give an empty
        // text.
        if (!(content.mid(8) == "google_signin_id")) return str();
        return memory_table(table_id::domains).get(find_domain(c.host), str("google_signin_id"));
    }
    str text = item_text(p, content, inserted_values::xml_escaped);
    if (!p.edit) return text;
    // Remembers the text for the edit mode; one without a translation is shown as its name in
    // brackets, so that it stays visible.
    c.edit_items.emplace_back(p.file, content);
    return text.empty() ? str("[%s]", format_arg_str(content)) : text;
}

void append(http_request& c, const str& piece) {
    if (!piece.empty()) c.page_output.push_back(piece);
}
}  // namespace

// Copies the text to the page output piece by piece and replaces three kinds of markers: "{lng
// ...}", "[[...]]" and "{loop start ...}...{loop end...}". Included files come back through this
// function, while loop bodies go to expand_template_loop.
void process_page_template(http_request& c, const str& text, const str& page_file_name) {
    http_session* session = c.has_session() ? &c.get_session() : nullptr;
    const page_context p{c,
                         session,
                         property(session, "editmode") == "true",
                         language_of(session),
                         strip_file_extension(page_file_name),
                         page_file_name};
    int start = 0;  // the text not yet appended begins here
    int at = 0;
    const std::string_view view = text.view();
    // An include or a loop may change the status; then neither further markers nor the remaining
    // text are added.
    while (c.status == 200) {
        size_t next = static_cast<size_t>(at);
        while (next < view.size() && view[next] != '{' && view[next] != '[') ++next;
        if (next == view.size()) break;
        const int m = static_cast<int>(next);
        int end = -1;  // after the marker
        if (starts_at(text, m, "{lng")) {
            const int close = find_from(text, "}", m);
            // A marker without its end stops the expansion, and the text from there on goes out
            // unchanged.
            if (close < 0) break;
            append(c, text.substr(start, m - start));
            append(c, translated_marker(p, text.substr(m + 4, close - m - 4)));
            end = close + 1;
        } else if (starts_at(text, m, "[[")) {
            const int close = find_from(text, "]]", m + 2);
            if (close < 0) break;
            // The text ahead has to be appended before the marker is evaluated, because an include
            // writes its own output during that call.
            append(c, text.substr(start, m - start));
            append(c, bracket_marker(p, trimmed(text.substr(m + 2, close - m - 2))));
            end = close + 2;
        } else if (starts_at(text, m, "{loop start")) {
            const int type_end = find_from(text, "}", m);
            // The body ends at the first "{loop end" behind the start marker; whatever stands
            // between that and its "}" is skipped.
            const int body_end = type_end < 0 ? -1 : find_from(text, "{loop end", type_end + 1);
            const int close = body_end < 0 ? -1 : find_from(text, "}", body_end);
            if (close < 0) break;
            append(c, text.substr(start, m - start));
            expand_template_loop(c, trimmed(text.substr(m + 11, type_end - m - 11)),
                                 text.substr(type_end + 1, body_end - type_end - 1), page_file_name);
            end = close + 1;
        } else {
            // A lone "{" or "[" is ordinary text: only the search moves on, while start stays, so
            // the character goes out with the next piece.
            at = m + 1;
            continue;
        }
        // Both move behind the marker in the template, so inserted text is not searched for
        // markers here.
        start = at = end;
    }
    if (c.status == 200) append(c, text.mid(start));
}

// Takes the translation file's key as it is, without stripping an extension, and never produces
// edit markup.
str page_item_text(http_request& c, const str& file, const str& item, inserted_values values) {
    http_session* session = c.has_session() ? &c.get_session() : nullptr;
    // The context holds the page name by reference, so an empty one is kept here for it.
    const str page;
    return item_text(page_context{c, session, false, language_of(session), file, page}, item, values);
}

// Word 1 after the key fills "{0}", word 2 fills "{1}": with the item "greet user", the text
// "Hello {0}" and the property user = "Ann", the result is "Hello Ann". An unknown property fills
// its place with nothing.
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
        // The first number missing from the text ends the filling, even if a higher one occurs;
        // words beyond it are ignored.
        if (at < 0) break;
        auto it = properties.find(word->trim_set(whitespace_str));
        str value = it == properties.end() ? str() : it->second;
        if (values == inserted_values::xml_escaped) value = xml_escape(value);
        text = text.left(at) + value + text.mid(at + placeholder.length());
    }
    return text;
}
