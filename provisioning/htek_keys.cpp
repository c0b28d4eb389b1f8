// The Htek key writer: P-value lines per key, the P numbers and the
// parameter group taken from the key's number ("group,type,mode,value,
// label,account,pickup"); explicit numbers when a pickup number is given,
// otherwise five consecutive numbers from the type's.
#include "core/escape.h"
#include "core/format.h"
#include "core/split_join.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
struct htek_code {
    const char* type;
    int32_t code;
};
constexpr htek_code htek_codes[] = {
    {"private", 1}, {"attendant", 3}, {"hunt", 3},     {"queue", 3}, {"extension", 3}, {"conference", 3}, {"flag", 3},
    {"park", 3},    {"ivrnode", 3},   {"coline", 3},   {"page", 3},  {"speed", 2},     {"intercom", 3},   {"vm", 3},
    {"ldap", 15},   {"dnd", 21},      {"redirect", 3}, {"login", 3}, {"group", 3},     {"cell", 3},
};

str p_line(int64_t p, const str& group, const char* name, const str& content) {
    return str("<P%d para=\"%s.%s\">%m</P%d>\n", format_arg_int64(p), format_arg_str(group), format_arg_cstr(name),
               format_arg_str(content), format_arg_int64(p));
}
str pickup_line(int64_t p, const str& group) {
    return str("<P%d para=\"%s.PickupCode\" />\n", format_arg_int64(p), format_arg_str(group));
}
}  // namespace

str htek_buttons(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> texts;
    for (const button& key : w.keys) {
        std::vector<str> fields = split(key.number, ',');
        str group = xml_escape(fields.empty() ? str() : fields[0]);
        int64_t p[7] = {};
        for (size_t i = 1; i < fields.size() && i < 7; ++i) p[i] = fields[i].to_int();
        int32_t code = 0;
        for (const htek_code& k : htek_codes)
            if (key.type == k.type) code = k.code;
        str value = key.parameter;
        if (key.type == "login") value = domain_code(w.domain, "code_agent_toggle") + key.parameter;
        if (key.type == "group") value = domain_code(w.domain, "code_pickup");
        str label = button_label(account, w.domain, key);
        int32_t line = key.identity.to_int();
        str index(line == 0 ? 0 : line - 1, 0);
        str code_text(code, 0);
        if (p[6] != 0)
            texts.push_back(p_line(p[1], group, "Type", code_text) + p_line(p[2], group, "Mode", str("0")) +
                            p_line(p[3], group, "Value", value) + p_line(p[4], group, "Label", label) +
                            p_line(p[5], group, "Account", index) + pickup_line(p[6], group));
        else
            texts.push_back(p_line(p[1], group, "KeyType", code_text) + p_line(p[1] + 1, group, "Value", value) +
                            p_line(p[1] + 2, group, "Label", label) + p_line(p[1] + 3, group, "Account", index) +
                            pickup_line(p[1] + 4, group));
    }
    return join(texts, '\n');
}
