// The resolved key list of a desk phone: the device's own keys with its
// "default" keys filled from its button template or the domain's model
// defaults, or, for a device without keys, the model defaults overlaid by
// the template, and failing all that the keys converted from the old key
// files; the variables {cell} and {account} of the parameters expanded for
// the device's account.  Rebuilt on every call, never cached.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "provisioning/function_keys.h"

// The upgrade script's conversion of old keys; installed by the script
// engine.  Left empty, no old model has a name and no old key converts.
struct key_upgrade_services {
    // The old model name of a vendor and model; "" for none.
    str (*js_old_model_name)(const str& vendor, const str& model) = nullptr;
    // Old keys of the domain as button list JSON for the vendor and model.
    str (*js_upgrade_buttons)(int32_t domain, const button_list& keys, const str& vendor, const str& model) = nullptr;
};
key_upgrade_services& key_upgrade_services_to_install();

// Fills `keys` with the resolved keys of the device whose "adr" is the MAC
// (left empty when no device row has it).
void load_model_buttons(int32_t domain, int32_t account, const str& mac, button_list& keys);
// Appends the domain's model default keys of a vendor and model.
void model_default_buttons(int32_t domain, const str& vendor, const str& model, button_list& keys);
// Expands {cell} and {account} (with their "/default" forms) in every
// parameter for the account; other placeholders stay.
void expand_button_variables(int32_t domain, int32_t account, button_list& keys);
// The account's old keys converted into button list JSON; "" for none.
str migrate_old_buttons(int32_t domain, int32_t account, const str& vendor, const str& model);
// The keys a template gives the device with this MAC, as a JSON array;
// "false" when no device row has the MAC.
str template_buttons_json(int32_t domain, int32_t account, int32_t template_id, const str& mac);
