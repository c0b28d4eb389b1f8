// The Panasonic key writer: the flexible keys whose number begins with the
// tag argument, as "FLEX_BUTTON_..." text lines ("UT1X"), as "FLEX_BUTTON"
// elements ("Flex") or as "KEM1_BUTTON" elements (any other argument).
#include "core/format.h"
#include "core/split_join.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
// The element names of one XML form.
struct button_elements {
    const char *act, *arg, *label, *line;
};
constexpr button_elements flex_elements = {"FLEX_BUTTON_FACILITY_ACT", "FLEX_BUTTON_FACILITY_ARG",
                                           "FLEX_BUTTON_LABEL", "FLEX_BUTTON_LINE"};
constexpr button_elements kem1_elements = {"KEM1_BUTTON_FACILITY_ACT", "KEM1_BUTTON_FACILITY_ARG",
                                           "KEM1_BUTTON_FACILITY_LABEL", "KEM1_BUTTON_FACILITY_LINE"};

str xml_button(const button_elements& e, const str& suffix, int32_t code, const str& argument, const str& label,
               int32_t line) {
    auto element = [](const char* name, const str& value) {
        return str("  <%s perm=\"RW\" access=\"AU\">%s</%s>\n", format_arg_cstr(name), format_arg_str(value),
                   format_arg_cstr(name));
    };
    return str("<Button idx=\"%m\">\n", format_arg_str(suffix)) + element(e.act, str(code, 0)) +
           element(e.arg, str("%m", format_arg_str(argument))) + element(e.label, str("%m", format_arg_str(label))) +
           element(e.line, str(line, 0)) + str("</Button>\n");
}

str text_button(const str& suffix, int32_t code, const str& argument, const str& label, int32_t line) {
    const char* facility = code == 1 ? "X_PANASONIC_IPTEL_ONETOUCH" : "X_PANASONIC_IPTEL_CONTACT";
    return str("FLEX_BUTTON_FACILITY_ACT%s=\"%s\"\r\nFLEX_BUTTON_FACILITY_ARG%s=\"%s\"\r\n"
               "FLEX_BUTTON_LABEL%s=\"%s\"\r\nFLEX_BUTTON_LINE%s=\"%d\"\r\n",
               format_arg_str(suffix), format_arg_cstr(facility), format_arg_str(suffix),
               format_arg_str(single_line(argument)), format_arg_str(suffix), format_arg_str(single_line(label)),
               format_arg_str(suffix), format_arg_int(line));
}
}  // namespace

str panasonic_buttons(int32_t account, const str& mac, const str& prefix) {
    writer_keys w = writer_key_list(account, mac);
    bool text_form = prefix == "UT1X";
    std::vector<str> texts;
    for (const button& key : w.keys) {
        if (key.number.length() < prefix.length() || key.number.left(prefix.length()) != prefix) continue;
        str suffix = key.number.mid(prefix.length());
        int32_t code = 2;
        str argument;
        if (key.type == "none")
            code = 0;
        else if (key.type == "speed") {
            code = 1;
            argument = key.parameter;
        } else
            argument = dialled_target(w.domain, key, false);
        if (text_form && (code == 0 || !usable_name(w.domain, suffix))) continue;
        str label = button_label(account, w.domain, key);
        int32_t line = key_line(key, 1);
        texts.push_back(text_form          ? text_button(suffix, code, argument, label, line)
                        : prefix == "Flex" ? xml_button(flex_elements, suffix, code, argument, label, line)
                                           : xml_button(kem1_elements, suffix, code, argument, label, line));
    }
    return join(texts, '\n');
}
