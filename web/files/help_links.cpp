/*
 * Parses "helplinks.txt" into two tables, link targets by lower-case key and base paths by
 * language, and builds help addresses from them. A lookup that is not `full` relies on an earlier
 * load.
 */
#include "web/files/help_links.h"

#include <map>

#include "core/format.h"
#include "core/no_destroy.h"
#include "system/registry.h"
#include "web/files/web_file_store.h"

namespace {
std::map<str, str>& links() {
    static no_destroy<std::map<str, str>> map;
    return map.value;
}
std::map<str, str>& bases() {
    static no_destroy<std::map<str, str>> map;
    return map.value;
}

str without_trailing_slash(const str& text) {
    if (!text.empty() && text.at(text.length() - 1) == '/') return text.left(text.length() - 1);
    return text;
}
}  // namespace

void load_help_links() {
    links().clear();
    const str space(" \t\r\n");
    str file = get_file_text(str("helplinks.txt"), 0);
    for (int start = 0; start < file.length();) {
        int end = start;
        while (end < file.length() && file.at(end) != '\n') ++end;
        str line = file.substr(start, end - start).trim_set(space);
        // Steps over the newline; after a last line without one, `start` passes the length and the
        // loop ends.
        start = end + 1;
        if (line.empty() || line.at(0) == '#') continue;
        int colon = line.find_char(':');
        if (colon < 0) continue;
        str key = line.left(colon).trim_set(space);
        // The line splits at its first colon, so a value may contain further ones.
        str value = line.mid(colon).trim_left(':').trim_set(space);
        if (key == "path") {
            str base = value.field_of_set(0, str(" \t"));
            str language = value.field_of_set(1, str(" \t"));
            // "path: /doc/de de" sets the base for "de"; without a second field the base is for
            // "en".
            bases()[language.empty() ? str("en") : language] = base;
        } else if (!key.empty()) {
            links()[key.to_lower()] = value;
        }
    }
}

str help_base(const str& language) {
    str app_doc;
    ctrl_read_registry(setting_app_doc, app_doc);
    // A configured base overrides the file's bases for every language.
    if (!app_doc.empty()) return without_trailing_slash(app_doc);
    auto it = bases().find(language);
    if (it == bases().end()) it = bases().find(str("en"));
    return it == bases().end() ? str() : without_trailing_slash(it->second);
}

str help_link(const str& key, const str& language, bool full) {
    // Reads the file again on each full lookup, so edits to it take effect at once.
    if (full) load_help_links();
    auto it = links().find(key.to_lower());
    if (it == links().end()) return str();
    if (!full) return it->second;
    // The base comes without its trailing slash, so "/doc/" and "a.htm" give "/doc/a.htm".
    return str("%s/%s", format_arg_str(help_base(language)), format_arg_str(it->second));
}
