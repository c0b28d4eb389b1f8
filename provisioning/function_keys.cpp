#include "provisioning/function_keys.h"

#include <algorithm>

#include "core/file.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "presence/browser_events.h"
#include "presence/dialog_state.h"
#include "presence/key_states.h"
#include "presence/user_state.h"

namespace {
struct key_maps {
    std::map<int32_t, button_list> devices, templates, old_lists;
    std::map<int32_t, std::map<str, model_default_entry>> models;
    std::map<int32_t, int32_t> old_accounts;
    std::map<int32_t, std::map<str, int32_t>> old_names;
    bool old_files_read = false;
};
key_maps& maps() {
    static no_destroy<key_maps> m;
    return m.value;
}
}  // namespace

std::map<int32_t, button_list>& device_buttons() { return maps().devices; }
std::map<int32_t, button_list>& button_template_map() { return maps().templates; }
std::map<int32_t, std::map<str, model_default_entry>>& model_defaults() { return maps().models; }
std::map<int32_t, int32_t>& old_assignments() { return maps().old_accounts; }
std::map<int32_t, std::map<str, int32_t>>& old_defaults() { return maps().old_names; }
std::map<int32_t, button_list>& old_profiles() { return maps().old_lists; }

button_list parse_button_list(const str& text) {
    button_list keys;
    json_value doc(text);
    for (const json_value& e : doc.get_array(str("buttons")).items())
        keys.push_back({e.get_string(str("number")), e.get_string(str("type")), e.get_string(str("parameter")),
                        e.get_string(str("pickup")), e.get_string(str("label")), e.get_string(str("identity")),
                        e.get_string(str("mode"))});
    return keys;
}

str button_array_json(const button_list& keys) {
    std::vector<str> elements;
    elements.reserve(keys.size());
    for (const button& b : keys)
        elements.emplace_back(
            "{\"number\":%j,\"type\":%j,\"parameter\":%j,\"pickup\":%j,\"label\":%j,\"identity\":%j,\"mode\":%j}",
            format_arg_str(b.number), format_arg_str(b.type), format_arg_str(b.parameter), format_arg_str(b.pickup),
            format_arg_str(b.label), format_arg_str(b.identity), format_arg_str(b.mode));
    return str("[%s]", format_arg_str(join(elements, ',')));
}

namespace {
void load_list(std::map<int32_t, button_list>& map, int32_t id, const str& text) {
    if (text.empty()) {
        map.erase(id);
        return;
    }
    map[id] = parse_button_list(text);
}
}  // namespace

void load_account_buttons(int32_t device, const str& text) { load_list(device_buttons(), device, text); }

void load_button_profile(int32_t template_id, const str& text) { load_list(button_template_map(), template_id, text); }

void set_model_button_defaults(int32_t domain, int32_t template_id, const str& text) {
    std::map<str, model_default_entry>& models = model_defaults()[domain];
    std::erase_if(models, [&](const auto& entry) { return entry.second.template_id == template_id; });
    json_value doc(text);
    for (const json_value& e : doc.items()) {
        str key = e.get_string(str("vendor")) + str(" ") + e.get_string(str("model"));
        log_domain_message(log_category::prov, 8, domain, "Set defaults for %s", format_arg_str(key));
        if (!e.has_object(str("buttons"))) continue;
        model_default_entry& entry = models[key];
        entry.template_id = template_id;
        entry.numbers.clear();
        for (const json_value& b : e.get_object(str("buttons")).get_array(str("buttons")).items())
            entry.numbers.push_back(b.get_string(str("number")));
    }
}

void load_buttons() {
    db_table& macs = memory_table(table_id::macs);
    for (int row = macs.first(); row != 0; row = macs.next(row))
        load_account_buttons(row, macs.get(row, str("buttons")));
    db_table& templates = memory_table(table_id::btmpl);
    db_table& domains = memory_table(table_id::domains);
    for (int row = templates.first(); row != 0; row = templates.next(row)) {
        int32_t domain = templates.get(row, str("domain")).to_int();
        if (domain <= 0 || !domains.exists(domain)) continue;
        load_button_profile(row, templates.get(row, str("buttons")));
        set_model_button_defaults(domain, row, templates.get(row, str("defaults")));
    }
}

namespace {
// The ids of the row files of an old key directory, ascending.
std::vector<int> old_file_ids(const char* directory) {
    std::vector<int> ids;
    list_row_files(str(directory), ids);
    std::sort(ids.begin(), ids.end());
    return ids;
}
std::map<str, str> old_file(const char* directory, int id) {
    return parse_row_file(read_file(str("%s/%d.xml", format_arg_cstr(directory), format_arg_int(id)), true));
}
}  // namespace

void load_old_button_files() {
    if (maps().old_files_read) return;
    maps().old_files_read = true;
    for (int id : old_file_ids("buttons")) {
        std::map<str, str> row = old_file("buttons", id);
        int32_t profile = row[str("profile")].to_int();
        if (profile <= 0) continue;
        old_profiles()[profile].push_back({row[str("number")], row[str("type")], row[str("parameter")],
                                           row[str("prefix")], row[str("label")], str(), str()});
    }
    for (int id : old_file_ids("button_lists")) {
        std::map<str, str> row = old_file("button_lists", id);
        old_assignments()[row[str("user")].to_int()] = id;
        old_defaults()[row[str("domain")].to_int()][row[str("name")]] = id;
    }
}

void reset_function_keys_for_test() { maps() = key_maps(); }

str presence_stats_json() {
    std::vector<str> members;
    auto add = [&](const char* name, size_t count) {
        if (count != 0)
            members.emplace_back("\"%s\":%d", format_arg_cstr(name), format_arg_int(static_cast<int32_t>(count)));
    };
    add("dialog_states", dialog_states().size());
    add("old_assignments", old_assignments().size());
    add("old_defaults", old_defaults().size());
    add("old_profiles", old_profiles().size());
    add("userCallSubscription", user_call_subscriptions().size());
    add("domainCallSubscription", domain_call_subscriptions().size());
    add("systemCallSubscription", system_call_subscriptions().size());
    add("blf_sockets", blf_sockets().size());
    add("mwi_sockets", mwi_sockets().size());
    add("dnd_sockets", dnd_sockets().size());
    add("button_template_map", button_template_map().size());
    add("pickup_groups", pickup_groups().size());
    add("pickup_states", pickup_states().size());
    add("model_defaults", model_defaults().size());
    return str("{%s}", format_arg_str(join(members, ',')));
}
