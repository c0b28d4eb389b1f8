/*
 * Expands a trunk's header template over a map of variables in one walk from left to right.
 * expand_header_template copies plain characters and hands each closed brace tag to an expansion
 * object, which holds the output, the quote state and the skip depth for that one call. A tag
 * either moves the skip depth or adds text. generate_trunk_header runs this on a column of the
 * trunk's row, then parses and prints the result as a name-addr. format_trunk_number uses no
 * template: it restyles a number with the trunk's codes.
 */
#include "trunks/header_templates.h"

#include <vector>

#include "calls/call_account_services.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "trunks/number_styles.h"

namespace {

// Serves to trim the ends of a tag only. Inside the tag, tag_words splits at spaces alone, so a
// tab between two words joins them into one.
bool tag_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The words of a trimmed tag, split at blanks (a run of blanks is one
// separator).
std::vector<str> tag_words(const str& tag) {
    std::vector<str> words;
    int n = tag.length(), i = 0;
    while (i < n) {
        while (i < n && tag.at(i) == ' ') ++i;
        int start = i;
        while (i < n && tag.at(i) != ' ') ++i;
        if (i > start) words.push_back(tag.substr(start, i - start));
    }
    return words;
}

enum class condition_kind { none, if_differs, fi_differs, ifn_equals, fin_equals };

condition_kind condition_of(const str& word) {
    if (word == "if") return condition_kind::if_differs;
    if (word == "fi") return condition_kind::fi_differs;
    if (word == "ifn") return condition_kind::ifn_equals;
    if (word == "fin") return condition_kind::fin_equals;
    return condition_kind::none;
}

// One expansion: the result, whether the walk is inside double quotes, and
// how deep the walk is in conditions that do not hold.
struct expansion {
    const header_variables& variables;
    str out;
    // Follows the quotes of the template text; quotes inside an inserted value do not flip it.
    bool quoted = false;
    int skip = 0;

    void text(const str& t) {
        if (skip == 0) out += t;
    }

    // The tag between braces at [open, close] of the template.
    void tag(const str& tmpl, int open, int close) {
        str inner = tmpl.substr(open + 1, close - open - 1);
        int b = 0, e = inner.length();
        while (b < e && tag_space(inner.at(b))) ++b;
        while (e > b && tag_space(inner.at(e - 1))) --e;
        str trimmed = inner.substr(b, e - b);
        std::vector<str> words = tag_words(trimmed);
        condition_kind kind = words.empty() ? condition_kind::none : condition_of(words[0]);
        // Conditions count even in a muted stretch, so that nested pairs balance and the depth is
        // back at 0 after the outer closing tag.
        if (kind != condition_kind::none) {
            condition(kind, words, trimmed);
            return;
        }
        // A muted tag is dropped before the lookup, so a missing variable leaves no trace there.
        if (skip != 0) return;
        auto found = variables.find(words.empty() ? str() : words[0]);
        if (found == variables.end())
            out += tmpl.substr(open, close - open + 1);
        else
            out += quoted ? escape_quoted(found->second) : found->second;
    }

    // With `{if fax true}A{fi fax true}` and fax "false", the opening tag takes the depth from 0
    // to 1, A is dropped, and the closing tag takes it back to 0. The literal is a single word.
    // Without one the value is compared with empty text, so `{ifn trunk-user}` keeps its stretch
    // only when the value is not empty. A missing variable counts as empty here.
    void condition(condition_kind kind, const std::vector<str>& words, const str& trimmed) {
        str name = words.size() > 1 ? words[1] : str();
        str literal = words.size() > 2 ? words[2] : str();
        str value;
        auto found = variables.find(name);
        if (found == variables.end())
            log_message(log_category::trunk, 6, "Trunk header replacement variable not found in %s",
                        format_arg_str(trimmed));
        else
            value = found->second;
        bool equal = value == literal;
        switch (kind) {
        case condition_kind::if_differs:
            if (!equal) ++skip;
            break;
        case condition_kind::fi_differs:
            if (!equal) --skip;
            break;
        case condition_kind::ifn_equals:
            if (equal) ++skip;
            break;
        case condition_kind::fin_equals:
            if (equal) --skip;
            break;
        case condition_kind::none:
            break;
        }
    }
};

}  // namespace

// Without the backslash, a quote in a display name would end the quoted string early: a"b becomes
// a\"b.
str escape_quoted(const str& text) {
    str out;
    for (int i = 0; i < text.length(); ++i) {
        char c = static_cast<char>(text.at(i));
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

str expand_header_template(const header_variables& variables, const str& text) {
    expansion x{variables, str(), false, 0};
    int n = text.length();
    int i = 0;
    while (i < n) {
        int c = text.at(i);
        if (c == '"') {
            if (x.skip == 0) x.out += '"';
            // Flips in muted stretches too, so the state follows the template and not the output.
            x.quoted = !x.quoted;
            ++i;
            continue;
        }
        if (c != '{') {
            if (x.skip == 0) x.out += static_cast<char>(c);
            ++i;
            continue;
        }
        int start = i, j = i + 1;
        while (j < n && text.at(j) != '}') {
            // A second opening brace turns the first into ordinary text: `{a{b}` gives `{a`
            // followed by the value of b.
            if (text.at(j) == '{') {
                x.text(text.substr(start, j - start));
                start = j;
            }
            ++j;
        }
        if (j < n) {
            x.tag(text, start, j);
            i = j + 1;
        } else {
            // No closing brace: this brace goes, the rest is ordinary text.
            i = start + 1;
        }
    }
    return x.out;
}

str generate_trunk_header(int32_t trunk, const header_variables& variables, const str& default_template,
                          const char* column) {
    db_table& trunks = memory_table(table_id::trunks);
    str tmpl = trunks.get(trunk, str(column));
    if (tmpl.empty()) tmpl = default_template;
    if (tmpl.empty()) return str();
    log_domain_message(log_category::trunk, 9, trunks.get(trunk, str("domain")).to_int(),
                       "Generating %s header using %s", format_arg_cstr(column), format_arg_str(tmpl));
    str expanded = expand_header_template(variables, tmpl);
    if (expanded.empty()) return str();
    name_addr value(expanded);
    if (value.uri().get_scheme().empty()) value.uri().set_scheme(str("sip"));
    return value.format();
}

str format_trunk_number(int32_t trunk, const str& style, const str& number) {
    // Has to come first, because the next step reads the first character.
    if (number.empty()) return str();
    int32_t domain = memory_table(table_id::trunks).get(trunk, str("domain")).to_int();
    str global = number.at(0) == '+' ? number : call_to_global_number_trunk(domain, trunk, number);
    if (global.at(0) != '+') return global;
    str country_code, area_code;
    trunk_number_codes(domain, trunk, country_code, area_code);
    return format_number_style(global, style, country_code, area_code);
}
