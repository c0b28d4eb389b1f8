// Control-list entries, placeholders, response patterns and the IVR SOAP
// answer (see the header).
#include "apps/ivr/ivrnode_texts.h"

#include "channel/message.h"
#include "core/form_text.h"
#include "core/split_join.h"
#include "core/xml.h"

namespace {

// Cuts the texts of IVR nodes into their parts. An action entry is split into name and raw
// parameters first, and a parameter is decoded and its placeholders filled only when it is
// expanded later. Response patterns are cut out by a small state machine, and the SOAP answer is
// read by walking down its elements level by level.
const str iv_blanks(" \t\r\n");

// The local name of an element, lower-cased.
str iv_local_name(const xml_node& node) { return strip_colon_prefix(node.name()).to_lower(); }

// Calls `each` with every child element of the node's content.
template <class F>
void iv_children(const xml_node& node, F&& each) {
    str buffer = node.content();
    while (!buffer.empty()) {
        str element = xml_next_element(buffer);
        // No element although text is left: stopping here keeps the loop from running on without
        // progress.
        if (element.empty()) break;
        xml_node child(element, 1);
        if (!child.name().empty()) each(child);
    }
}

}  // namespace

bool ivrnode_is_action(const str& entry) { return entry.field(0, ':').to_lower() == "action"; }

ivrnode_action parse_ivrnode_action(const str& entry) {
    ivrnode_action a;
    // "action:Set?name=a&value=b" gives the name "set" and the pairs name=a and value=b.
    a.name = entry.from_field(1, ':').field(0, '?').to_lower();
    for (const str& pair : split_words(entry.from_field(1, '?'), '&')) {
        int equals = pair.find_char('=');
        // The first "=" divides the pair, so a value may hold more of them. The value stays
        // encoded here, which lets an encoded "&" survive the split.
        str key = equals < 0 ? pair : pair.substr(0, equals);
        if (key.empty()) continue;
        a.parameters[key] = equals < 0 ? str() : pair.mid(equals + 1);
    }
    return a;
}

str ivrnode_expand_parameter(const str& value, const variable_map& variables) {
    str rest = url_decode_form(value, false);
    str done;
    for (;;) {
        int open = rest.find_char('{');
        int close = rest.find_char('}');
        // A missing "}" gives a negative `close`, which is also below `open`, so an unclosed "{"
        // stays in the text as it is.
        if (open < 0 || close < open) break;
        str name = rest.substr(open + 1, close - open - 1).trim_set(iv_blanks);
        done += rest.substr(0, open);
        auto found = variables.find(name);
        if (found != variables.end()) done += found->second;
        rest = rest.mid(close + 1);
    }
    return done + rest;
}

std::vector<str> ivrnode_response_patterns(const str& text) {
    std::vector<str> patterns;
    int state = 0;
    int start = 0;
    char delimiter = 0;
    // State 0 is between patterns, 1 inside the regular expression, 2 after its closing delimiter.
    // In "!a b!x! /c/d/" the blank after "a" is met in state 1 and kept, while the one after "x!"
    // ends the first pattern; a blank in the replacement would end it too.
    for (int i = 0; i < text.length(); ++i) {
        char c = static_cast<char>(text.at(i));
        bool blank = c == ' ' || c == '\t';
        if (state == 0) {
            if (blank) continue;
            start = i;
            delimiter = c;
            state = 1;
        } else if (state == 1) {
            if (c == delimiter) state = 2;
        } else if (blank) {
            patterns.push_back(text.substr(start, i - start));
            state = 0;
        }
    }
    // The last pattern has no blank after it to end it, like "/c/d/" above.
    if (state == 2) patterns.push_back(text.mid(start));
    return patterns;
}

ivr_output parse_ivr_output(const str& body) {
    ivr_output out;
    xml_node root(body, 1);
    if (iv_local_name(root) != "envelope") return out;
    iv_children(root, [&](const xml_node& body_node) {
        if (iv_local_name(body_node) != "body") return;
        iv_children(body_node, [&](const xml_node& output) {
            if (iv_local_name(output) != "ivroutput") return;
            iv_children(output, [&](const xml_node& child) {
                str name = iv_local_name(child);
                if (name == "destination")
                    out.destination = child.text();
                else if (name == "wavfile")
                    out.wav_file = child.text();
                else if (name == "clear")
                    out.clear = child.text();
            });
        });
    });
    return out;
}
