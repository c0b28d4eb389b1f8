// The Auerswald key writer: the keys grouped into section elements (the
// first word of the key's number), each key one <key> element that invites
// and watches a target, selects a line, dials or toggles do-not-disturb.
#include <map>

#include "core/format.h"
#include "core/split_join.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
// The kind decides which body a key gets. With raw the key's parameter is the whole element, and
// none produces no element.
enum class auerswald_kind { none, line, busy_lamp, speed_dial, dnd, raw };

// Opens the <key> element; the body texts below close it, so a head must always be followed by one
// of them.
constexpr const char* key_head = "<key info=\"\" icon=\"@drawable/%s\" keyNumber=\"%m\" label=\"%m\">\n";
constexpr const char* invite =
    "          <invite>\n            <uri>%m</uri>\n            <line>\n              <id>%d</id>\n"
    "            </line>\n          </invite>\n";
// The first gap takes the invite block, the second the watch block. An empty second gap gives a
// key that dials but shows no state.
constexpr const char* speed_dial_body =
    "  <templateName>@string/speed_dial_title</templateName>\n  <keyConfiguration>\n    <function>\n"
    "      <invocations>\n        <invocation>\n%s        </invocation>\n      </invocations>\n%s"
    "    </function>\n  </keyConfiguration>\n</key>\n";
constexpr const char* watch =
    "      <reactions>\n        <reaction>\n          <presence>\n            <subscribe type=\"dialog\">\n"
    "              <uri>%m</uri>\n              <line>\n                <id>%d</id>\n              </line>\n"
    "            </subscribe>\n          </presence>\n        </reaction>\n      </reactions>\n";
constexpr const char* line_body =
    "  <templateName>@string/line_title</templateName>\n  <keyConfiguration>\n    <line>\n      <id>%d</id>\n"
    "    </line>\n  </keyConfiguration>\n</key>\n";
constexpr const char* dnd_body =
    "  <templateName>@string/do_not_disturb_title</templateName>\n  <keyConfiguration>\n    <function>\n"
    "      <invocations>\n        <invocation>\n          <setting path=\"/telephony/doNotDisturb/active\">\n"
    "            <values>\n              <value>true</value>\n              <led ledColor=\"red\" />\n"
    "            </values>\n            <values>\n              <value>false</value>\n"
    "              <led ledColor=\"off\" />\n            </values>\n          </setting>\n"
    "        </invocation>\n      </invocations>\n    </function>\n  </keyConfiguration>\n</key>\n";

// Returns the kind and fills in the value that the key dials or watches. The value is the
// parameter unless the type stands for a domain feature code.
auerswald_kind kind_of(int32_t domain, const button& key, str& value) {
    const str& type = key.type;
    value = key.parameter;
    if (type == "private") return auerswald_kind::line;
    if (watches_other_account(type) || type == "park" || type == "cell") return auerswald_kind::busy_lamp;
    if (type == "speed") return auerswald_kind::speed_dial;
    if (type == "dnd") return auerswald_kind::dnd;
    if (type == "auerswald") return auerswald_kind::raw;
    const char* column = type == "intercom" ? "code_intercom"
                         : type == "vm"     ? "code_govm"
                         : type == "login"  ? "code_agent_toggle"
                         : type == "group"  ? "code_pickup"
                                            : nullptr;
    if (!column) return auerswald_kind::none;
    // The feature code is put in front of the parameter: intercom code "*90" with parameter "41"
    // gives "*9041". A group key uses the bare code, the form in which pickup_key_subscriptions
    // looks up the watcher's subscriptions.
    value = domain_code(domain, column) + (type == "group" ? str() : key.parameter);
    return auerswald_kind::busy_lamp;
}

str key_element(auerswald_kind kind, const str& number, const str& label, const str& value, int32_t line) {
    auto head = [&](const char* icon) {
        return str(key_head, format_arg_cstr(icon), format_arg_str(number), format_arg_str(label));
    };
    str call(invite, format_arg_str(value), format_arg_int(line));
    switch (kind) {
        case auerswald_kind::line:
            return head("line") + str(line_body, format_arg_int(line));
        case auerswald_kind::busy_lamp:
            // A busy lamp is a speed dial that also subscribes to the dialogs of the same target,
            // on the same line.
            return head("invite") + str(speed_dial_body, format_arg_str(call),
                                        format_arg_str(str(watch, format_arg_str(value), format_arg_int(line))));
        case auerswald_kind::speed_dial:
            return head("invite") + str(speed_dial_body, format_arg_str(call), format_arg_str(str()));
        case auerswald_kind::dnd:
            return head("dnd") + str(dnd_body);
        case auerswald_kind::raw:
            // Written as it stands, without head, number or label.
            return value;
        case auerswald_kind::none:
            // Ends in the empty text, which the caller leaves out.
            break;
    }
    return str();
}
}  // namespace

// Works in two passes: the first collects the section names, the second fills the sections with
// keys. The map orders the sections by name; within a section the keys keep their order.
str auerswald_buttons(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    std::map<str, std::vector<str>> sections;
    for (const button& key : w.keys) {
        std::vector<str> fields = split(key.number, ' ');
        // A key number "keys 3" names section "keys" and key 3. The first word becomes a tag name,
        // so it has to pass usable_name; a number with fewer than two words is left out.
        if (fields.size() >= 2 && usable_name(w.domain, fields[0])) sections[fields[0]];
    }
    for (const button& key : w.keys) {
        // A local key writes no element, but the first pass has already entered its section, which
        // therefore still appears in the output.
        if (key.type == "local") continue;
        std::vector<str> fields = split(key.number, ' ');
        if (fields.size() < 2) continue;
        // Uses find, since indexing would create the section that the first pass rejected.
        auto section = sections.find(fields[0]);
        if (section == sections.end()) continue;
        str value;
        // Has to stand before the call to key_element, because it fills the value passed there.
        auerswald_kind kind = kind_of(w.domain, key, value);
        str element = key_element(kind, fields[1], button_label(account, w.domain, key), value, key_line(key, 1));
        if (!element.empty()) section->second.push_back(element);
    }
    std::vector<str> texts;
    for (const auto& [name, elements] : sections) {
        // A section without keys is written as a self-closing element rather than dropped.
        if (elements.empty())
            texts.emplace_back("<%s />", format_arg_str(name));
        else
            texts.emplace_back("<%s>\n%s</%s>", format_arg_str(name), format_arg_str(join(elements, '\n')),
                               format_arg_str(name));
    }
    return join(texts, '\n');
}
