#include "provisioning/tftp_device_lookup.h"

#include <vector>

#include "core/log.h"
#include "db/schema.h"
#include "provisioning/new_devices.h"
#include "provisioning/pnp_loading.h"
#include "provisioning/template_expansion.h"

tftp_script_services& tftp_script_services_to_install() {
    static tftp_script_services services;
    return services;
}

tftp_lookup_result tftp_device_lookup(const str& file_name, const str& user, const str& address) {
    tftp_lookup_result result;
    tftp_script_answer a;
    auto script = tftp_script_services_to_install().js_get_vendor_model_tftp;
    if (!script || !script(file_name, user, a)) return result;
    result.mac = a.mac;
    result.answer = a.answer;
    result.file_type = a.file_type;
    // A device the script has no file for (or asks to show) is offered to
    // the administrator.
    bool listed = a.answer.empty() || a.show;
    if (listed && !a.mac.empty() && a.mac != "000000000000" && new_device_room())
        list_requesting_device(a.mac, device_model{a.vendor, a.model, a.version}, address);
    return result;
}

str expand_device_file(const str& file_name, const tftp_lookup_result& found, bool with_mac, const str& address) {
    device_parameters parameters;
    if (with_mac) parameters[str("mac")] = found.mac;
    int32_t row = found.mac.empty() ? 0 : memory_table(table_id::macs).find(str("adr"), found.mac);
    str rps = row != 0 ? memory_table(table_id::macs).get(row, str("rps")) : str();
    if (!rps.empty()) parameters[str("rps")] = rps;
    parameters[str("ip")] = address;
    std::vector<int32_t> accounts;
    secret_ranges secrets;
    str content =
        resolve_template_variable(0, found.answer, file_name, found.file_type, accounts, parameters, 0, secrets);
    log_attached_lazy(log_category::prov, 8, [&] {
        return log_attached_line{str("TFTP: Generated %s for %s", format_arg_str(file_name), format_arg_str(found.mac)),
                                 mask_secret_ranges(content, secrets)};
    });
    return content;
}

str generate_device_file(const str& file_name, const str& user, const str& address) {
    tftp_lookup_result found = tftp_device_lookup(file_name, user, address);
    if (found.mac.empty() || found.answer.empty()) return str();
    return expand_device_file(file_name, found, true, address);
}
