/*
 * Maps the name of a stored file to the loader it feeds; a chain of early returns makes sure that
 * at most one loader runs.
 */
#include "web/http/description_reload.h"

#include "accounts/password_rules.h"
#include "core/log.h"
#include "provisioning/dialplans.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/ringtones.h"
#include "system/registry.h"
#include "trunks/area_code_groups.h"
#include "web/files/web_file_store.h"
#include "web/http/script_hooks.h"

namespace {

void reload_script(const str& name) {
    // The hook is looked up at the call, so a script engine installed later is used from then on.
    if (auto reload = web_script_hooks().js_reload_script) return reload(name);
    log_message(log_category::script, 4, "Script %s was stored and is not reloaded: no script engine",
                format_arg_str(name));
}

}  // namespace

void reload_config_file_for_domain(int32_t domain, const str& name) {
    if (is_pnp_description_file(name)) return reload_pnp_descriptions(domain, has_domain_copy);
    // Past this line a domain's copy feeds nothing, which is why the loaders below read the text
    // of domain 0.
    if (domain != 0) return;
    if (name == ctrl_read_registry(setting_ring_description)) return load_ringtones(get_file_text(name, 0));
    if (name == ctrl_read_registry(setting_dialplan_description))
        return load_dialplan_templates(get_file_text(name, 0));
    if (name == "areacodes.xml") return load_area_codes(get_file_text(name, 0));
    if (name == "common-passwords.txt") return load_common_passwords(get_file_text(name, 0));
    // The length test keeps out the bare name ".js"; a name such as "a.js" is the shortest that
    // passes.
    if (name.length() >= 4 && name.ends_with(str(".js"))) reload_script(name);
}

void reload_config_file(const str& name) { reload_config_file_for_domain(0, name); }
