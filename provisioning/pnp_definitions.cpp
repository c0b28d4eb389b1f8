#include "provisioning/pnp_definitions.h"

#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/regex.h"
#include "core/split_join.h"
#include "core/xml.h"
#include "db/schema.h"
#include "provisioning/pnp_files.h"
#include "system/registry.h"

namespace {

constexpr int include_depth_limit = 8;

struct pnp_state {
    pnp_definition_map definitions;
    std::map<str, pnp_parameter_definition> parameters;
    std::set<str> prefix_user_agents;
    std::map<int32_t, std::set<str>> mwi_notify_agents;
    std::set<str> include_files;
    // The files of the load in progress, outermost first.
    std::vector<str> loading;
};

pnp_state& state() {
    static no_destroy<pnp_state> s;
    return s.value;
}

const str trim_blanks(" \t\r\n");

str domain_text(int32_t domain) { return domain == 0 ? str() : str(domain, 0); }

bool is_true(const str& text) { return text.to_lower() == "true"; }

void read_protocols(pnp_file_definition& def, const str& list) {
    def.tftp = def.http = def.https = false;
    for (const str& item : split(list, ',')) {
        str name = item.trim_set(trim_blanks);
        if (name == "tftp") def.tftp = true;
        if (name == "http") def.http = true;
        if (name == "https") def.https = true;
    }
}

void read_parameter(int32_t domain, const xml_node& element, const pnp_file_definition& def, id_set& to_delete) {
    str name = element.attribute(str("name"));
    if (name.empty()) return;
    pnp_parameter_definition param;
    element.get_child_texts(str("value"), param.value, str("display"), param.display);
    param.textarea = is_true(element.attribute(str("textarea")));
    param.form = element.attribute(str("form"));
    param.min = element.attribute(str("min"));
    param.max = element.attribute(str("max"));
    param.values = element.attribute(str("values"));
    param.vendor = def.vendor;
    if (domain == 0) state().parameters[name] = param;
    db_table& rows = memory_table(table_id::pnp_parms);
    id_set declared = rows.select2(str("name"), name, str("domain"), domain_text(domain));
    to_delete.erase_all(declared);
    if (domain != 0 || !declared.empty() || param.display.empty()) return;
    if (def.vendor.empty()) {
        log_message(log_category::general, 2, "No vendor specified for parameter %s", format_arg_str(param.display));
        return;
    }
    int row = rows.new_row(false);
    rows.set(row, str("name"), name, db_write::none);
    rows.set(row, str("value"), param.value, db_write::silent);
}

void read_file_child(int32_t domain, const xml_node& child, pnp_file_definition& def, id_set& to_delete) {
    str name = child.name().to_lower();
    if (name == "pattern") {
        str pattern = child.text();
        str mac = child.attribute(str("mac"));
        if (!pattern.empty()) def.patterns[pattern] = mac.empty() ? -1 : mac.to_int();
    } else if (name == "vendor") {
        def.vendor = child.text();
    } else if (name == "authenticate") {
        def.digest = child.text().to_lower() == "digest";
    } else if (name == "user-agent") {
        def.user_agents.push_back(child.text());
    } else if (name == "uamac") {
        def.uamac = child.text().to_int();
    } else if (name == "uri-username") {
        def.uri_username = child.text();
    } else if (name == "uri-password") {
        def.uri_password = child.text();
    } else if (name == "macpos") {
        int32_t position = child.text().to_int();
        for (auto& [pattern, mac] : def.patterns) mac = position;
    } else if (name == "log") {
        def.log = is_true(child.text());
    } else if (name == "anonymous") {
        def.anonymous = is_true(child.text());
    } else if (name == "protocol") {
        read_protocols(def, child.text());
    } else if (name == "parameter") {
        read_parameter(domain, child, def, to_delete);
    }
}

void read_file(int32_t domain, const xml_node& element, id_set& to_delete) {
    pnp_file_definition def;
    def.encoding = element.attribute(str("encoding"));
    def.resolution = element.attribute(str("resolution"));
    def.category = element.attribute(str("category"));
    str buffer = element.content();
    while (!buffer.empty()) {
        xml_node child(xml_next_element(buffer), 0);
        if (!child.name().empty()) read_file_child(domain, child, def, to_delete);
    }
    state().definitions[domain].emplace(element.attribute(str("name")), std::move(def));
}

void read_include(int32_t domain, const str& name, id_set& to_delete) {
    if (name.empty()) return;
    pnp_state& s = state();
    s.include_files.insert(name);
    bool cycle = false;
    for (const str& open : s.loading) cycle = cycle || open == name;
    if (cycle || static_cast<int>(s.loading.size()) >= include_depth_limit) {
        log_domain_message(log_category::prov, 2, domain, "Include of %s cut: %s", format_arg_str(name),
                           format_arg_str(str(cycle ? "it is already being loaded" : "too deeply nested")));
        return;
    }
    s.loading.push_back(name);
    load_pnp_definitions(domain, pnp_file_text(name, domain, 0), false, to_delete);
    s.loading.pop_back();
}

}  // namespace

const pnp_definition_map& pnp_definitions() { return state().definitions; }
const std::map<str, pnp_parameter_definition>& pnp_parameters() { return state().parameters; }
const std::set<str>& prefix_user_agents() { return state().prefix_user_agents; }
const std::map<int32_t, std::set<str>>& mwi_notify_agents() { return state().mwi_notify_agents; }

bool mwi_notify_agent_matches(int32_t domain, const str& user_agent) {
    const auto& agents = state().mwi_notify_agents;
    auto set = agents.find(domain);
    if (set == agents.end()) set = agents.find(0);
    if (set == agents.end()) return false;
    for (const str& expression : set->second)
        if (!regex_apply_flag(user_agent, expression, true).empty()) return true;
    return false;
}

void load_pnp_definitions(int32_t domain, const str& text, bool top_level, id_set& to_delete) {
    xml_node root(text, 1);
    if (root.name() != "plug-and-play") return;
    pnp_state& s = state();
    db_table& rows = memory_table(table_id::pnp_parms);
    if (top_level) {
        s.prefix_user_agents.clear();
        s.definitions[domain].clear();
        s.mwi_notify_agents.erase(domain);
        to_delete = rows.select(str("domain"), domain_text(domain));
        if (domain == 0) s.parameters.clear();
    }
    str buffer = root.content();
    while (!buffer.empty()) {
        xml_node element(xml_next_element(buffer), 0);
        str name = element.name().to_lower();
        if (name == "file") {
            read_file(domain, element, to_delete);
        } else if (name == "prefix-user-agent") {
            s.prefix_user_agents.insert(element.text().to_lower());
        } else if (name == "mwi-notify") {
            s.mwi_notify_agents[domain].insert(element.text());
        } else if (name == "include") {
            read_include(domain, element.content(), to_delete);
        }
    }
    if (top_level) rows.delete_rows(to_delete);
}

void reload_pnp_definitions(int32_t domain, const str& text) {
    id_set to_delete;
    load_pnp_definitions(domain, text, true, to_delete);
}

void reload_pnp_descriptions(int32_t domain, bool (*has_own_copy)(const str& name, int32_t domain)) {
    str name = ctrl_read_registry(setting_pnp_description);
    pnp_state& s = state();
    std::vector<int32_t> domains;
    if (domain != 0) {
        domains.push_back(domain);
    } else {
        s.loading = {name};
        reload_pnp_definitions(0, pnp_file_text(name, 0, 0));
        for (int other : memory_table(table_id::domains).all_rows()) domains.push_back(other);
    }
    for (int32_t owner : domains) {
        str text = has_own_copy(name, owner) ? pnp_file_text(name, owner, 0) : str();
        if (text.empty()) {
            // Back to the system's definitions, as at start.
            s.definitions.erase(owner);
            s.mwi_notify_agents.erase(owner);
            continue;
        }
        s.loading = {name};
        reload_pnp_definitions(owner, text);
    }
    s.loading.clear();
}

bool is_pnp_description_file(const str& name) {
    return name == ctrl_read_registry(setting_pnp_description) || state().include_files.contains(name);
}

str pnp_memory_info() {
    size_t agents = state().mwi_notify_agents.size();
    if (agents == 0) return str("{}");
    return str("{\"pnp_mwi_notify\":%d}", format_arg_int(static_cast<int32_t>(agents)));
}

void reset_pnp_definitions_for_test() {
    pnp_state& s = state();
    s = pnp_state();
}
