// The Yealink and ALE key writers: each key described by a numeric key-type
// code, a value, a label and a line; Yealink as "N.name = value" settings,
// ALE as <setting> elements.
#include "core/escape.h"
#include "core/format.h"
#include "core/split_join.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
struct key_code {
    const char* type;
    int32_t yealink, ale;
    const char* code_column;  // the star code before the parameter, or null
};
constexpr key_code key_codes[] = {
    {"private", 15, 60, nullptr}, {"attendant", 16, 59, nullptr}, {"hunt", 16, 59, nullptr},
    {"queue", 16, 59, nullptr},   {"extension", 16, 59, nullptr}, {"conference", 16, 6, nullptr},
    {"flag", 16, 59, nullptr},    {"park", 10, 17, nullptr},      {"ivrnode", 16, 59, nullptr},
    {"coline", 16, 59, nullptr},  {"prefix", 40, 0, nullptr},     {"url", 17, 0, nullptr},
    {"page", 16, 66, nullptr},    {"speed", 13, 1, nullptr},      {"intercom", 16, 21, "code_intercom"},
    {"vm", 16, 5, "code_govm"},   {"ldap", 38, 38, nullptr},      {"dnd", 5, 5, nullptr},
    {"redirect", 2, 2, nullptr},  {"dtmf", 11, 11, nullptr},      {"login", 16, 59, "code_agent_toggle"},
    {"record", 25, 25, nullptr},  {"group", 16, 16, nullptr},     {"cell", 16, 59, nullptr},
};

// The codes and the value of a key.
struct coded_key {
    int32_t yealink = 0, ale = 0;
    str value;
};
coded_key code_key(int32_t domain, const button& key) {
    coded_key c;
    c.value = key.parameter;
    for (const key_code& k : key_codes) {
        if (key.type != k.type) continue;
        c.yealink = k.yealink;
        c.ale = k.ale;
        if (k.code_column) c.value = domain_code(domain, k.code_column) + key.parameter;
        break;
    }
    if (key.type == "group") c.value = domain_code(domain, "code_pickup");
    str address;
    if (multicast_page(domain, key, address)) {
        c.yealink = 24;
        c.value = address;
    }
    return c;
}

str or_null(const str& text) { return text.empty() ? str("%NULL%") : text; }
}  // namespace

str yealink_buttons(int32_t account, const str& mac, const str& model) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> texts;
    for (const button& key : w.keys) {
        if (key.type == "local") continue;
        coded_key c = code_key(w.domain, key);
        int32_t code = c.yealink;
        str value = c.value, pickup, phonebook;
        if (key.type == "yealink") {
            for (const str& item : split(key.parameter, ';')) {
                int eq = item.find_char('=');
                if (eq < 1) continue;
                str name = item.left(eq), setting = item.mid(eq + 1);
                if (name == "value")
                    value = setting;
                else if (name == "type")
                    code = setting.to_int();
                else if (name == "pickup")
                    pickup = setting;
                else if (name == "phonebook")
                    phonebook = setting;
            }
        }
        int32_t line = key_line(key, 1);
        if (model == "T38G" || model == "T32G") --line;
        if (pickup.empty()) pickup = key.pickup;
        str n = single_line(key.number);
        texts.emplace_back(
            "%s.line = %s\n%s.value = %s\n%s.pickup_value = %s\n%s.type = %s\n%s.xml_phonebook = %s\n%s.label = %s\n",
            format_arg_str(n), format_arg_str(code == 0 ? str("null") : str(line, 0)), format_arg_str(n),
            format_arg_str(single_line(or_null(value))), format_arg_str(n),
            format_arg_str(single_line(or_null(pickup))), format_arg_str(n),
            format_arg_str(code == 0 ? str("null") : str(code, 0)), format_arg_str(n),
            format_arg_str(single_line(or_null(phonebook))), format_arg_str(n),
            format_arg_str(single_line(or_null(button_label(account, w.domain, key)))));
    }
    return join(texts, '\n');
}

str ale_buttons(int32_t account, const str& mac, const str&) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> texts;
    for (const button& key : w.keys) {
        if (key.type == "local") continue;
        coded_key c = code_key(w.domain, key);
        std::vector<str> fields = split(key.number, ' ');
        str prefix = fields.size() >= 2 ? str("Aom%sProgramKey%s", format_arg_str(fields[1]), format_arg_str(fields[0]))
                                        : str("PhoneProgKey%s", format_arg_str(key.number));
        prefix = xml_escape(prefix);
        texts.emplace_back(
            "<setting id=\"%sNumber\" value=\"%m\" override=\"true\"/>\n"
            "<setting id=\"%sLabel\" value=\"%m\" override=\"true\"/>\n"
            "<setting id=\"%sType\" value=\"%d\" override=\"true\"/>\n"
            "<setting id=\"%sAccount\" value=\"%d\" override=\"true\"/>\n",
            format_arg_str(prefix), format_arg_str(c.value), format_arg_str(prefix),
            format_arg_str(button_label(account, w.domain, key)), format_arg_str(prefix), format_arg_int(c.ale),
            format_arg_str(prefix), format_arg_int(key_line(key, 1)));
    }
    return join(texts, '\n');
}
