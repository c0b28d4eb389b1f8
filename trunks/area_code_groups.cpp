/*
 * Parses the area-code XML into two process-wide maps keyed by area name and answers lookups from
 * them. Loading lower-cases the names, but the lookups take a name as given, so callers must pass
 * it in lower case. An element without a name or description is logged and skipped, and the rest
 * of the text is still read.
 */
#include "trunks/area_code_groups.h"

#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/xml.h"

namespace {

struct area_tables {
    std::map<str, std::set<str>> codes;
    std::map<str, str> descriptions;
};

area_tables& tables() {
    static no_destroy<area_tables> t;
    return t.value;
}

const str& blank_set() {
    static const no_destroy<str> set(" \t\r\n");
    return set.value;
}

}  // namespace

void load_area_codes(const str& text) {
    xml_node root(text, 1);
    if (root.name() != "codes") return;
    area_tables& t = tables();
    str buffer = root.content();
    // Each pass takes the next element off the front of the buffer, so the loop ends when the
    // buffer is used up.
    while (!buffer.empty()) {
        xml_node area(xml_next_element(buffer), 0);
        if (area.name() != "area") continue;
        str name = area.attribute(str("name")).to_lower();
        str description = area.attribute(str("description"));
        if (name.empty() || description.empty()) {
            log_message(log_category::app, 1, "Unrecognized area code %s", format_arg_str(name));
            continue;
        }
        std::set<str>& codes = t.codes[name];
        str codes_text = area.text();
        int start = 0;
        // Runs one step past the last character so that the final code, which no blank follows, is
        // stored too. For "212 646", i = 3 stores "212" and i = 7, the length, stores "646".
        // Doubled blanks give empty pieces, which are dropped.
        for (int i = 0; i <= codes_text.length(); ++i) {
            if (i < codes_text.length() && codes_text.at(i) != ' ') continue;
            str code = codes_text.substr(start, i - start).trim_set(blank_set());
            if (!code.empty()) codes.insert(code);
            start = i + 1;
        }
        t.descriptions[name] = description;
    }
}

void reset_area_codes_for_test() { tables() = area_tables(); }

bool area_exists(const str& name) { return tables().codes.contains(name); }

// An unknown name gets a shared empty set and adds no entry to the map. The reference for a known
// area is into the live table, so reset_area_codes_for_test ends its validity.
const std::set<str>& area_code_set(const str& name) {
    static const no_destroy<std::set<str>> none;
    const area_tables& t = tables();
    auto it = t.codes.find(name);
    return it == t.codes.end() ? none.value : it->second;
}

int32_t area_count() { return static_cast<int32_t>(tables().codes.size()); }

const std::map<str, str>& area_code_descriptions() { return tables().descriptions; }
