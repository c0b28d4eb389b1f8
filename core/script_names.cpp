// Which web file names are scripts (see the header).
#include "core/script_names.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/ascii_text.h"

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One round of %XX decoding; false when there was nothing to decode.
bool decode_escapes(std::string& name) {
    std::string out;
    bool decoded = false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
            i += 2;
            decoded = true;
        } else {
            out += name[i];
        }
    }
    name = std::move(out);
    return decoded;
}

bool dropped_at_end(char c) {
    return c == '.' || c == '/' || c == '\\' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// The name as a browser, a URL or a file system might read it: decoded,
// without what they drop at its end, in lower case.
std::string judged_name(const str& name) {
    std::string judged(name.view());
    int round = 0;
    while (round < script_name_decode_rounds && decode_escapes(judged)) ++round;
    while (!judged.empty() && dropped_at_end(judged.back())) judged.pop_back();
    for (char& c : judged) c = ascii_lower(c);
    return judged;
}

bool ends_with_one_of(const str& name, std::initializer_list<std::string_view> endings) {
    const std::string judged = judged_name(name);
    const std::string_view v(judged);
    for (std::string_view ending : endings)
        if (v.ends_with(ending)) return true;
    return false;
}
}  // namespace

bool is_page_script(const str& name) { return ends_with_one_of(name, {".js", ".mjs", ".cjs"}); }

bool is_script_document(const str& name) {
    return ends_with_one_of(name, {".svg", ".svgz", ".xml", ".xsl", ".xslt", ".xht", ".xhtml", ".htm", ".html",
                                   ".shtml", ".mht", ".mhtml"});
}
