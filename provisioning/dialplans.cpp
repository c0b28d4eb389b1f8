/*
 * Keeps the dial plans read from XML in one shared state and answers lookups by plan and vendor.
 * Loading walks the plans of the text and merges them into a map by lower-case name. get_dialplan
 * then picks a plan, falling back to the default, finds the vendor's entry and fills in the
 * domain's prefix, so a template must be loaded before a lookup can find anything.
 */
#include "provisioning/dialplans.h"

#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/variable_text.h"
#include "core/xml.h"
#include "db/schema.h"
#include "provisioning/description_translations.h"

namespace {

struct dialplan_state {
    std::map<str, dialplan_template> templates;
    str default_plan;
    // Never reset but by a restart: every load's plans get higher indexes
    // than the last's.
    int32_t counter = 0;
};

dialplan_state& dialplan_state_of() {
    static no_destroy<dialplan_state> s;
    return s.value;
}

void read_plan(const xml_node& plan, dialplan_template& entry) {
    str style = plan.attribute(str("style")).to_lower();
    if (style == "nanpa")
        entry.style = dialplan_style::nanpa;
    else if (style == "row")
        entry.style = dialplan_style::row;
    else if (style == "aus")
        entry.style = dialplan_style::aus;
    // A reload reuses the existing entry, so without this the old vendor texts would stay in front
    // and win every lookup.
    entry.vendors.clear();
    str buffer = plan.content();
    while (!buffer.empty()) {
        xml_node vendor(xml_next_element(buffer), 0);
        if (vendor.name() == "vendor") entry.vendors.push_back({vendor.attribute(str("pattern")), vendor.text()});
    }
}

}  // namespace

const std::map<str, dialplan_template>& dialplan_templates() { return dialplan_state_of().templates; }

const str& default_dialplan() { return dialplan_state_of().default_plan; }

void load_dialplan_templates(const str& text) {
    xml_node root(text, 1);
    if (root.name() != "dialplans") return;
    dialplan_state& s = dialplan_state_of();
    s.default_plan = root.attribute(str("default"));
    str buffer = root.content();
    while (!buffer.empty()) {
        xml_node plan(xml_next_element(buffer), 0);
        if (plan.name() != "plan") continue;
        str name = plan.attribute(str("name")).to_lower();
        if (name.empty()) continue;
        dialplan_template& entry = s.templates[name];
        // A replaced plan gets a new index too: two plans loaded as 0 and 1 become 2 and 3 when
        // the same text is loaded again.
        entry.index = s.counter++;
        read_plan(plan, entry);
    }
}

void reset_dialplan_templates_for_test() { dialplan_state_of() = dialplan_state(); }

str get_dialplan(int32_t domain, const str& plan, const str& vendor) {
    const dialplan_state& s = dialplan_state_of();
    auto it = s.templates.find(plan);
    if (it == s.templates.end()) it = s.templates.find(s.default_plan);
    if (it == s.templates.end()) return str();
    str wanted = vendor.to_lower();
    for (const dialplan_vendor& v : it->second.vendors) {
        // Despite its name, the pattern is compared as a whole name; wildcards have no meaning
        // here.
        if (!(v.pattern.to_lower() == wanted)) continue;
        log_message(log_category::general, 8, "get_dialplan: Vendor %s, plan name %s, string %s",
                    format_arg_str(wanted), format_arg_str(plan), format_arg_str(v.text));
        variable_map variables;
        variables[str("prefix")] = memory_table(table_id::domains).get(domain, str("mb_prefix"));
        return expand_variables(v.text, variables);
    }
    // Reached only when the plan exists but has no entry for the vendor; without any plan the
    // function has already returned, with no log line.
    log_message(log_category::prov, 7, "Could not find a dial plan for vendor %s", format_arg_str(wanted));
    return str();
}

void dialplan_list_json(std::vector<str>& out, const str& language) {
    // The id stays the stored name whatever the language, so it can be passed back to
    // get_dialplan.
    for (const auto& [name, entry] : dialplan_state_of().templates)
        out.push_back(str("{\"id\":%j,\"name\":%j}", format_arg_str(name),
                          format_arg_str(language.empty() ? name
                                                          : translated_name(str("dialplans.xml"), name, language))));
}
