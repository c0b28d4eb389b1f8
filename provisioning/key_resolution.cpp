/*
 * Builds a device's key list from its own keys, a button template, the domain's model defaults or
 * old key files. load_model_buttons is the main path: it finds the device row by MAC, picks the
 * sources, and expands the variables after the keys are chosen. template_buttons_json runs a
 * shorter path for a template named by the caller. Stored lists are copied before they are
 * changed, so expanded values stay out of the shared maps.
 */
#include "provisioning/key_resolution.h"

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/log.h"
#include "core/variable_text.h"
#include "db/schema.h"
#include "provisioning/number_formats.h"
#include "system/registry.h"

// A function-local static exists from the first call on, so the pointers can be set during
// start-up in any order. They stay null until then, which is why migrate_old_buttons tests each
// one before use.
key_upgrade_services& key_upgrade_services_to_install() {
    static key_upgrade_services s;
    return s;
}

namespace {
// The first device row with that MAC, 0 for none.
int32_t device_row(const str& mac) { return memory_table(table_id::macs).find(str("adr"), mac); }

// The pointer refers to the map's own list, so copy keys from it and don't keep it across changes
// to the templates. Null means an unknown template, which callers treat differently from a known
// template with no keys.
const button_list* template_keys(int32_t template_id) {
    auto it = button_template_map().find(template_id);
    return it == button_template_map().end() ? nullptr : &it->second;
}

// Each "default" key takes the first key of the same number from `from`.
int fill_default_keys(button_list& keys, const button_list& from) {
    // Replaces the whole key, not just its type, with the first match. A "default" key whose
    // number is missing from the source stays "default" and isn't counted.
    int replaced = 0;
    for (button& key : keys) {
        if (key.type != "default") continue;
        for (const button& source : from)
            if (source.number == key.number) {
                key = source;
                ++replaced;
                break;
            }
    }
    return replaced;
}
}  // namespace

void model_default_buttons(int32_t domain, const str& vendor, const str& model, button_list& keys) {
    if (vendor.empty() || model.empty()) return;
    auto models = model_defaults().find(domain);
    if (models == model_defaults().end()) return;
    // The map key is vendor, one blank and model, so both parts must be spelled as they were when
    // the defaults were stored.
    auto entry = models->second.find(vendor + str(" ") + model);
    if (entry == models->second.end()) return;
    const button_list* from = template_keys(entry->second.template_id);
    if (!from) return;
    // The number list decides which template keys are used and in what order. Numbers "3" and "1"
    // against a template with keys 1, 2 and 3 append key 3, then key 1; a number the template
    // lacks adds nothing.
    for (const str& number : entry->second.numbers)
        for (const button& key : *from)
            if (key.number == number) {
                keys.push_back(key);
                break;
            }
}

void expand_button_variables(int32_t domain, int32_t account, button_list& keys) {
    variable_map variables;
    db_table& cells = memory_table(table_id::cells);
    int32_t cell = cells.find(str("user"), str(account, 0));
    // An account without a cell row gets an empty value, so {cell} disappears from the parameter
    // instead of staying as a placeholder.
    variables[str("cell")] = cell ? to_local_number(domain, cells.get(cell, str("number"))) : str();
    variables[str("account")] = account_name(account);
    for (button& key : keys) key.parameter = expand_variables(key.parameter, variables);
}

str migrate_old_buttons(int32_t domain, int32_t account, const str& vendor, const str& model) {
    load_old_button_files();
    int32_t list = 0;
    // A list assigned to the account wins, even over its "profile" setting. Only when that setting
    // reads as 0 does the old model name select one of the domain's old defaults.
    auto assigned = old_assignments().find(account);
    if (assigned != old_assignments().end()) {
        list = assigned->second;
    } else {
        list = get_account_setting(account, str("profile")).to_int();
        const key_upgrade_services& script = key_upgrade_services_to_install();
        if (list == 0 && script.js_old_model_name) {
            str old_name = script.js_old_model_name(vendor, model);
            auto names = old_defaults().find(domain);
            if (!old_name.empty() && names != old_defaults().end()) {
                auto named = names->second.find(old_name);
                if (named != names->second.end()) list = named->second;
            }
        }
    }
    auto old = old_profiles().find(list);
    auto upgrade = key_upgrade_services_to_install().js_upgrade_buttons;
    if (old == old_profiles().end() || !upgrade) return str();
    return upgrade(domain, old->second, vendor, model);
}

void load_model_buttons(int32_t domain, int32_t account, const str& mac, button_list& keys) {
    int32_t row = device_row(mac);
    if (row == 0) return;
    db_table& macs = memory_table(table_id::macs);
    str vendor = macs.get(row, str("vendor")), model = macs.get(row, str("model"));
    const button_list* from_template = template_keys(macs.get(row, str("templ")).to_int());
    auto own = device_buttons().find(row);
    // An empty own list counts as no own keys and takes the path below.
    if (own != device_buttons().end() && !own->second.empty()) {
        keys = own->second;
        int replaced = 0;
        // An existing template is the only source for "default" keys. The model defaults are not
        // consulted for numbers it lacks.
        if (from_template) {
            replaced = fill_default_keys(keys, *from_template);
        } else {
            log_domain_message(log_category::prov, 7, domain, "Load model defaults for %s %s/%s", format_arg_str(mac),
                               format_arg_str(vendor), format_arg_str(model));
            button_list defaults;
            model_default_buttons(domain, vendor, model, defaults);
            replaced = fill_default_keys(keys, defaults);
        }
        log_domain_message(log_category::prov, 9, domain,
                           "Found a button profile for %s with %d entries and %s defaults", format_arg_str(mac),
                           format_arg_int(static_cast<int32_t>(own->second.size())), format_arg_str(str(replaced, 0)));
        expand_button_variables(domain, account, keys);
        return;
    }
    // This appends, so the caller must pass an empty list. The branch above assigns instead.
    model_default_buttons(domain, vendor, model, keys);
    // The template only replaces keys that the model defaults already supplied. Defaults 1 and 2
    // with template keys 2 and 3 give the default key 1 and the template's key 2; key 3 is not
    // added.
    if (from_template)
        for (const button& source : *from_template)
            for (button& key : keys)
                if (key.number == source.number) {
                    key = source;
                    break;
                }
    expand_button_variables(domain, account, keys);
    // Old keys are a last resort: the list must still be empty and the setting must be exactly
    // "true".
    if (!keys.empty() || ctrl_read_registry(setting_migrate_buttons) != "true") return;
    log_domain_message(log_category::prov, 7, domain, "Migrating buttons for %s %s/%s", format_arg_str(mac),
                       format_arg_str(vendor), format_arg_str(model));
    for (button& key : parse_button_list(migrate_old_buttons(domain, account, vendor, model)))
        keys.push_back(std::move(key));
    // The expansion above ran on an empty list, so the migrated keys still need theirs.
    expand_button_variables(domain, account, keys);
}

str template_buttons_json(int32_t domain, int32_t account, int32_t template_id, const str& mac) {
    int32_t row = device_row(mac);
    if (row == 0) return str("false");
    button_list keys;
    // Uses the template passed in, not the one stored in the device row, so a template's keys can
    // be shown without assigning it. An unknown template falls back to the model defaults.
    if (const button_list* from = template_keys(template_id)) {
        keys = *from;
    } else {
        db_table& macs = memory_table(table_id::macs);
        model_default_buttons(domain, macs.get(row, str("vendor")), macs.get(row, str("model")), keys);
    }
    expand_button_variables(domain, account, keys);
    return button_array_json(keys);
}
