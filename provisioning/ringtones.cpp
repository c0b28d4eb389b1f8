#include "provisioning/ringtones.h"

#include "core/format.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/xml.h"
#include "db/schema.h"
#include "provisioning/description_translations.h"
#include "system/registry.h"

namespace {

struct ringtone_state {
    std::map<str, ringtone> tones;
    str intercom, internal, external;
};

ringtone_state& rt_state() {
    static no_destroy<ringtone_state> s;
    return s.value;
}

// The server half reads the tones while it sends an INVITE; the control
// half, the only writer, changes them under this lock.  Nothing else is
// locked while it is held.
constinit no_destroy<named_mutex> ringtone_lock_storage;
named_mutex& ringtone_lock() { return ringtone_lock_storage.value; }

str vendor_kind(const str& type) {
    str kind = type.to_lower();
    return kind == "answer-mode" || kind == "call-info" ? kind : str();
}

ringtone read_tone(const xml_node& element, int32_t index) {
    ringtone tone;
    tone.index = index;
    tone.file = element.attribute(str("file"));
    tone.intercom = element.attribute(str("type")) == "intercom";
    str buffer = element.content();
    while (!buffer.empty()) {
        xml_node vendor(xml_next_element(buffer), 0);
        if (vendor.name() == "vendor")
            tone.vendors.push_back(
                {vendor.attribute(str("ua")), vendor_kind(vendor.attribute(str("type"))), vendor.text()});
    }
    return tone;
}

// The comment of the modified file's row: the domain's copy first (not for
// domain 0), then the system's.
str file_comment(int32_t domain, const str& file) {
    if (file.empty()) return str();
    const db_table& pages = memory_table(table_id::webpages);
    int row = 0;
    if (domain != 0) row = pages.find3(str("name"), file, str("domain"), str(domain, 0), str("user"), str());
    if (row == 0) row = pages.find3(str("name"), file, str("domain"), str(), str("user"), str());
    return row == 0 ? str() : pages.get(row, str("comment"));
}

}  // namespace

const std::map<str, ringtone>& ringtones() { return rt_state().tones; }
str intercom_ringtone() {
    named_lock lock(ringtone_lock(), "intercom_ringtone", 1);
    return rt_state().intercom;
}
str internal_ringtone() { return rt_state().internal; }
str external_ringtone() { return rt_state().external; }

void load_ringtones(const str& text) {
    xml_node root(text, 1);
    if (root.name() != "ringtones") return;
    ringtone_state& s = rt_state();
    int32_t index = 0;
    str buffer = root.content();
    while (!buffer.empty()) {
        xml_node element(xml_next_element(buffer), 0);
        if (element.name() != "tone") continue;
        ringtone tone = read_tone(element, index++);
        str name = element.attribute(str("name"));
        if (name.empty()) continue;
        str type = element.attribute(str("type"));
        named_lock lock(ringtone_lock(), "load_ringtones", 1);
        if (type == "intercom")
            s.intercom = name;
        else if (type == "internal")
            s.internal = name;
        else if (type == "external")
            s.external = name;
        s.tones[name] = std::move(tone);
    }
}

int32_t ringtone_count() { return static_cast<int32_t>(rt_state().tones.size()); }

void reset_ringtones_for_test() {
    named_lock lock(ringtone_lock(), "reset_ringtones_for_test", 1);
    rt_state() = ringtone_state();
}

bool find_ringtone(const str& name, std::vector<ringtone_vendor>& entries) {
    named_lock lock(ringtone_lock(), "find_ringtone", 1);
    auto it = rt_state().tones.find(name);
    if (it == rt_state().tones.end()) return false;
    entries = it->second.vendors;
    return true;
}

str ringtone_list_json(int32_t domain, const str& language) {
    str page;
    ctrl_read_registry(setting_ring_description, page);
    str items;
    for (const auto& [name, tone] : rt_state().tones) {
        if (!items.empty()) items += ',';
        items += str("{\"index\":%j,\"value\":%j,\"text\":%j,\"intercom\":%j,\"comment\":%j,\"file\":%j}",
                     format_arg_int(tone.index), format_arg_str(name),
                     format_arg_str(language.empty() ? name : translated_name(page, name, language)), format_arg_bool(tone.intercom),
                     format_arg_str(file_comment(domain, tone.file)), format_arg_str(tone.file));
    }
    return str("[%s]", format_arg_str(items));
}
