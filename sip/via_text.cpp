// Reading a Via header value.
#include "sip/via_text.h"

#include <string_view>

#include "sip/sip_message.h"

// Cuts a Via header value into its protocol, sent-by and parameter text, and looks up single
// parameters in that text. split_via does the cutting; its parameters member is the text that
// via_parameter expects, which in turn searches the list built by via_parameters. No state is kept
// between calls.
std::vector<str> via_parameters(const str& text) {
    std::vector<str> out;
    std::string_view v = text.view();
    bool quoted = false;
    size_t begin = 0;
    // The loop runs one step past the end so that the last parameter, which no semicolon closes,
    // is cut by the same branch.
    for (size_t i = 0; i <= v.size(); ++i) {
        if (i < v.size() && v[i] == '"') quoted = !quoted;
        if (i == v.size() || (v[i] == ';' && !quoted)) {
            str p = text.substr(static_cast<int>(begin), static_cast<int>(i - begin)).trim_set(whitespace_str);
            if (!p.empty() && out.size() < static_cast<size_t>(sip_max_list_values)) out.push_back(p);
            begin = i + 1;
        }
    }
    return out;
}

namespace {
bool via_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

via_parts split_via(const str& via) {
    via_parts parts;
    std::string_view v = via.view();
    size_t n = v.size();
    size_t blank = 0;
    while (blank < n && !via_blank(v[blank])) ++blank;
    parts.protocol_length = static_cast<int>(blank);
    // The rest starts after the transport, which follows the second "/".
    size_t first = v.find('/');
    size_t second = first == std::string_view::npos ? first : v.find('/', first + 1);
    if (second == std::string_view::npos) return parts;
    // In "SIP/2.0/UDP host:5060;branch=x" the second slash is at 7, so the three loops pass "UDP"
    // and the blank and leave at on 12, where the host starts.
    size_t at = second + 1;
    while (at < n && (v[at] == '/' || via_blank(v[at]))) ++at;
    while (at < n && !via_blank(v[at])) ++at;
    while (at < n && via_blank(v[at])) ++at;
    size_t end = n;
    while (end > at && via_blank(v[end - 1])) --end;
    size_t semi = v.find(';', at);
    size_t sent_end = semi == std::string_view::npos || semi > end ? end : semi;
    size_t sent_begin = at;
    while (sent_end > sent_begin && via_blank(v[sent_end - 1])) --sent_end;
    parts.sent_by = via.substr(static_cast<int>(sent_begin), static_cast<int>(sent_end - sent_begin));
    if (semi != std::string_view::npos && semi < end)
        parts.parameters = via.substr(static_cast<int>(semi + 1), static_cast<int>(end - semi - 1));
    return parts;
}

str via_parameter(const str& parameters, const char* name) {
    str wanted(name);
    for (const str& p : via_parameters(parameters)) {
        int eq = p.find_char('=');
        // The first match wins, and a parameter without "=" is compared by its whole text.
        if ((eq < 0 ? p : p.left(eq)) == wanted) return eq < 0 ? str() : p.mid(eq + 1).trim_set(whitespace_str);
    }
    return str();
}
