// The Grandstream key writers: four P-values per key whose numbers the key
// carries, the key-type code chosen by the key's mode; or one <item>
// element per key naming its key mode in words.
#include "core/format.h"
#include "core/split_join.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
// Codes under the modes 1 to 8.
struct mode_codes {
    const char* type;
    int32_t codes[8];
};
constexpr mode_codes multicast_codes = {"page", {23, 13, 23, 13, 1, 23, 13, 13}};
constexpr mode_codes watched_codes = {"", {11, 1, 11, 1, 1, 11, 1, 1}};
constexpr mode_codes other_codes = {"", {0, 0, -1, -1, 0, -1, -1, -1}};
constexpr mode_codes type_codes[] = {
    {"speed", {10, 0, 10, 0, 0, 10, 0, 0}},    {"ldap", {21, 11, 21, 11, 21, 21, 11, 11}},
    {"dtmf", {15, 5, 15, 5, 5, 15, 5, 5}},     {"record", {0, 0, 24, 14, 0, 24, 14, 14}},
    {"transfer", {18, 8, 18, 8, 8, 18, 8, 8}}, {"private", {0, 0, 0, -1, 0, 0, -1, -1}},
};

bool watched_type(const str& type) {
    return watches_other_account(type) || type == "park" || type == "page" || type == "intercom" || type == "vm" ||
           type == "dnd" || type == "login" || type == "cell";
}

// The value of a key of the P-value form, and of the item form's rows that
// carry the same value.
str key_value(int32_t domain, const button& key, bool multicast, const str& address) {
    const str& type = key.type;
    if (multicast) return address;
    if (watches_other_account(type) || type == "park" || type == "page" || type == "speed" || type == "dtmf")
        return key.parameter;
    struct coded {
        const char* type;
        const char* column;
        bool with_parameter;
    };
    for (coded c : {coded{"intercom", "code_intercom", true},
                    {"vm", "code_govm", true},
                    {"login", "code_agent_toggle", true},
                    {"redirect", "code_cfat", true},
                    {"dnd", "code_dndt", false},
                    {"cell", "code_c3", false}})
        if (type == c.type) return domain_code(domain, c.column) + (c.with_parameter ? key.parameter : str());
    return str();
}

// The items "name=value" of an own key definition, the second field of
// each.
template <class F>
void own_items(const str& parameter, F&& each) {
    for (const str& item : split(parameter, ';')) {
        std::vector<str> fields = split(item, '=');
        if (fields.size() >= 2) each(fields[0], fields[1]);
    }
}
}  // namespace

str grandstream_buttons(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> texts;
    for (const button& key : w.keys) {
        std::vector<str> fields = split(key.number, ' ');
        int64_t p[4] = {};
        for (size_t i = 0; i < 4; ++i)
            p[i] = i < fields.size() ? int64_t{fields[i].to_int()} : i == 0 ? 0 : p[i - 1] + 1;
        int32_t mode = key.mode.to_int();
        int32_t code = 0;
        str value;
        if (key.type == "grandstream") {
            own_items(key.parameter, [&](const str& name, const str& setting) {
                if (name == "type") code = setting.to_int();
                if (name == "account") value = setting;
            });
        } else if (key.type == "group") {
            code = mode == 1 || mode == 3 ? 11 : 1;
            value = domain_code(w.domain, "code_pickup");
        } else {
            str address;
            bool multicast = multicast_page(w.domain, key, address);
            const mode_codes* row = &other_codes;
            if (multicast)
                row = &multicast_codes;
            else if (watched_type(key.type))
                row = &watched_codes;
            else
                for (const mode_codes& c : type_codes)
                    if (key.type == c.type) row = &c;
            code = mode >= 1 && mode <= 8 ? row->codes[mode - 1] : 0;
            value = key_value(w.domain, key, multicast, address);
        }
        int32_t identity = key.identity.to_int();
        texts.emplace_back(
            "<P%d>%d</P%d>\n<P%d>%d</P%d>\n<P%d>%m</P%d>\n<P%d>%m</P%d>", format_arg_int64(p[0]), format_arg_int(code),
            format_arg_int64(p[0]), format_arg_int64(p[1]), format_arg_int(identity > 0 ? identity - 1 : identity),
            format_arg_int64(p[1]), format_arg_int64(p[2]), format_arg_str(button_label(account, w.domain, key)),
            format_arg_int64(p[2]), format_arg_int64(p[3]), format_arg_str(value), format_arg_int64(p[3]));
    }
    return join(texts, '\n');
}

str grandstream2_buttons(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> texts;
    for (const button& key : w.keys) {
        const str& type = key.type;
        str name("<item name=\"pks.%m\">\n  <part name=\"keyMode\">", format_arg_str(key.number));
        int32_t identity = key.identity.to_int();
        int64_t line = identity >= 0 ? int64_t{identity} + 1 : identity;
        str label = button_label(account, w.domain, key);
        auto element = [&](const str& mode, bool with_value, const str& value) {
            str text = name + str("%m</part>\n  <part name=\"account\">Account%d</part>\n"
                                  "  <part name=\"description\">%m</part>\n",
                                  format_arg_str(mode), format_arg_int64(line), format_arg_str(label));
            if (with_value) text += str("  <part name=\"value\">%m</part>\n", format_arg_str(value));
            return text + str("</item>\n");
        };
        auto bare = [&](const char* mode) { return name + str("%s</part>\n</item>\n", format_arg_cstr(mode)); };
        str address;
        bool multicast = multicast_page(w.domain, key, address);
        if (type == "grandstream") {
            str mode, value;
            own_items(key.parameter, [&](const str& field, const str& setting) {
                if (field == "type") mode = setting;
                if (field == "account") value = setting;
                if (field == "label") label = setting;
            });
            texts.push_back(element(mode, true, value));
        } else if (type == "private")
            texts.push_back(bare("Line"));
        else if (type == "group")
            texts.push_back(element(str("BLF"), true, domain_code(w.domain, "code_pickup")));
        else if (multicast)
            texts.push_back(element(str("MulticastPaging"), true, address));
        else if (type == "vm" || type == "speed" || type == "dtmf")
            texts.push_back(element(str(type == "vm"      ? "VoiceMail"
                                        : type == "speed" ? "SpeedDial"
                                                          : "DialDTMF"),
                                    true, key_value(w.domain, key, false, address)));
        else if (watched_type(type) || type == "redirect")
            texts.push_back(element(str("BLF"), true, key_value(w.domain, key, false, address)));
        else if (type == "record")
            texts.push_back(element(str("Record"), false, str()));
        else
            texts.push_back(bare("None"));
    }
    return join(texts, '\n');
}
