#include "provisioning/pnp_loading.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/file.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "media/wav_files.h"
#include "net/ip_adr.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_files.h"
#include "provisioning/pnp_history.h"
#include "provisioning/pnp_requests.h"
#include "provisioning/pnp_tar_bundle.h"
#include "provisioning/safe_file_name.h"
#include "provisioning/template_expansion.h"
#include "system/registry.h"

namespace {

constexpr int32_t generated_copy_limit = 262143, generated_history_limit = 16383;

const std::multimap<str, pnp_file_definition>* definitions_of(int32_t domain) {
    const pnp_definition_map& all = pnp_definitions();
    auto entry = all.find(domain);
    if (entry == all.end()) entry = all.find(0);
    return entry == all.end() ? nullptr : &entry->second;
}

const pnp_file_definition* choose_definition(const std::multimap<str, pnp_file_definition>& defs, const str& name,
                                             const str& user_agent) {
    auto [first, last] = defs.equal_range(name);
    if (first == last) return nullptr;
    if (std::next(first) == last) return &first->second;
    for (auto it = first; it != last; ++it)
        if (definition_accepts(it->second, name, user_agent)) return &it->second;
    return nullptr;
}

str image_content(int32_t domain, int32_t account, const pnp_file_definition& def, device_parameters& parameters) {
    const db_table& images = memory_table(table_id::images);
    const str cat("category"), res("resolution");
    int row = 0;
    if (account != 0)
        row = images.find3(str("user"), str(account, 0), cat, def.category, res, def.resolution);
    if (row == 0)
        row = images.find4(str("domain"), str(domain, 0), str("user"), str(), cat, def.category, res, def.resolution);
    if (row == 0)
        row = images.find4(str("domain"), str(), str("user"), str(), cat, def.category, res, def.resolution);
    if (row == 0) return str();
    parameters[str("content-type")] = str("image/jpeg");
    return images.get(row, str("content"));
}

str get(const device_parameters& parameters, const char* key) {
    auto it = parameters.find(str(key));
    return it == parameters.end() ? str() : it->second;
}

// The extension accounts bound to the device of parameter "mac".
std::vector<int32_t> device_extensions(const device_parameters& parameters) {
    std::vector<int32_t> accounts;
    str mac = get(parameters, "mac");
    if (mac.empty()) return accounts;
    const db_table& macs = memory_table(table_id::macs);
    int row = macs.find(str("adr"), mac);
    if (!row) return accounts;
    str users = macs.get(row, str("user"));
    for (int i = 0, end = 0; i < users.length(); i = end + 1) {
        end = i;
        while (end < users.length() && users.at(end) != ' ') ++end;
        int32_t account = users.substr(i, end - i).to_int();
        if (end > i && account_is_extension(account)) accounts.push_back(account);
    }
    return accounts;
}

void record_history(const pnp_file_definition& def, const str& template_name, const str& text,
                    const device_parameters& parameters) {
    if (text.empty()) return;
    str transport("tftp");
    if (get(parameters, "http") == "true") transport = get(parameters, "https") == "true" ? "https" : "http";
    for (int32_t account : device_extensions(parameters)) {
        pnp_history_entry e;
        e.time_ms = static_cast<int64_t>(now_ms());
        e.header = get(parameters, "header");
        e.ip = get(parameters, "ip");
        e.filename = get(parameters, "filename");
        e.template_name = template_name;
        e.size = text.length();
        e.encoding = def.encoding;
        e.transport = transport;
        if (text.length() <= pnp_history_content_limit) e.content = text;
        pnp_history_add(account_domain(account), account, std::move(e));
    }
}

// Every component (between '/' or '\\') may name a file in its folder.
bool safe_path(const str& path) {
    for (int i = 0, end = 0; i <= path.length(); i = end + 1) {
        end = i;
        while (end < path.length() && path.at(end) != '/' && path.at(end) != '\\') ++end;
        if (!is_safe_file_name(path.substr(i, end - i))) return false;
    }
    return true;
}

// "YYYY-MM-DD hh:mm:ss" now, in the system's time zone.
str local_time_stamp() {
    str t = format_local_time(static_cast<uint32_t>(now_ms() / 1000), system_timezone());
    return str("%s-%s-%s %s", format_arg_str(t.field(0, ' ')), format_arg_str(t.field(1, ' ')),
               format_arg_str(t.field(2, ' ')), format_arg_str(t.field(3, ' ')));
}

// With tftp_log "true": the latest file of each extension of the device
// under "generated/<domain>/<account>/", and a line in its history.txt.
void write_copies(int32_t domain, const str& template_name, const str& text, const device_parameters& parameters) {
    if (ctrl_read_registry(setting_tftp_log) != "true") return;
    if (text.length() > generated_copy_limit) {
        log_domain_message(log_category::prov, 5, domain, "Did not write file %s because size %d is too big:",
                           format_arg_str(template_name), format_arg_int(text.length()));
        return;
    }
    str file_name = get(parameters, "filename");
    if (file_name.empty()) file_name = template_name;
    for (int32_t account : device_extensions(parameters)) {
        str folder = domain_name(account_domain(account)) + str("/") + account_name(account);
        if (!safe_path(folder) || !safe_path(file_name)) {
            log_domain_message(log_category::prov, 4, domain, "PnP: No copy of %s written: %s is no safe file name",
                               format_arg_str(template_name), format_arg_str(folder + str("/") + file_name));
            continue;
        }
        folder = str("generated/") + folder;
        write_file(text, folder + str("/") + file_name);
        str history = folder + str("/history.txt");
        if (file_size(history) > generated_history_limit) continue;
        append_file(str("%s: %s %s %s\r\n", format_arg_str(local_time_stamp()),
                        format_arg_str(ip_bytes_to_string(get(parameters, "ip"), true)),
                        format_arg_str(template_name), format_arg_str(get(parameters, "filename"))),
                    history);
    }
}

}  // namespace

str mask_secret_ranges(const str& text, const secret_ranges& secrets) {
    str masked = text;
    for (const auto& [position, length] : secrets) {
        if (position < 0 || length <= 0 || position >= masked.length()) continue;
        int32_t n = std::min(length, masked.length() - position);
        masked = masked.left(position) + str('*', n) + masked.mid(position + n);
    }
    return masked;
}

str expand_pnp_file(int32_t domain, const str& text, const str& file_name, const str& file_type,
                    std::vector<int32_t>& accounts, device_parameters& parameters, int32_t loop_count,
                    secret_ranges& secrets) {
    const auto* defs = definitions_of(domain);
    if (!defs || defs->find(file_name) == defs->end()) return str();
    log_domain_message_lazy(log_category::prov, 9, domain, [&] {
        str line("Filter configuration file %s", format_arg_str(file_name));
        return line;
    });
    return resolve_template_variable(domain, text, file_name, file_type, accounts, parameters, loop_count, secrets);
}

str pnp_load_file(int32_t domain, int32_t account, const std::vector<int32_t>& accounts, const str& template_name,
                  device_parameters& parameters) {
    const auto* defs = definitions_of(domain);
    if (!defs) return str();
    int32_t n = static_cast<int32_t>(accounts.size());
    if (domain == 0)
        log_domain_message(log_category::prov, 7, 0, "PnP: Loading file %s for %d authenticated users",
                           format_arg_str(template_name), format_arg_int(n));
    else if (account != 0)
        log_domain_message(log_category::prov, 7, domain, "PnP: Loading file %s for %s@%s for %d authenticated users",
                           format_arg_str(template_name), format_arg_str(account_name(account)),
                           format_arg_str(domain_name(domain)), format_arg_int(n));
    else
        log_domain_message(log_category::prov, 7, domain, "PnP: Loading file %s in domain %s for %d authenticated users",
                           format_arg_str(template_name), format_arg_str(domain_name(domain)), format_arg_int(n));
    const pnp_file_definition* def = choose_definition(*defs, template_name, get(parameters, "user-agent"));
    if (!def) return str();
    std::vector<int32_t> list = accounts;
    if (!list.empty()) {
        account = list.front();
        domain = account_domain(account);
        log_domain_message(log_category::prov, 9, domain, "PnP: Using the credentials of %s@%s for file %s",
                           format_arg_str(account_name(account)), format_arg_str(domain_name(domain)),
                           format_arg_str(template_name));
    }
    str result;
    secret_ranges secrets;
    if (def->log) {
    } else if (def->encoding == "tar") {
        result = pnp_tar_bundle(domain, account, template_name, *def, parameters);
    } else if (def->encoding == "image") {
        result = image_content(domain, account, *def, parameters);
    } else if (def->encoding == "ulaw" || def->encoding == "binary") {
        str stored = pnp_file_text(template_name, domain, account);
        result = def->encoding == "ulaw" ? wav_to_ulaw(stored) : stored;
        parameters[str("content-type")] = str("application/octet-stream");
    } else {
        parameters[str("content-type")] = str(def->encoding == "xml" ? "text/xml" : "text/plain");
        result = expand_pnp_file(domain, pnp_file_text(template_name, domain, account), template_name, def->encoding,
                                 list, parameters, 1, secrets);
    }
    log_domain_message(log_category::prov, 5, domain, "Generated file %s with size %d", format_arg_str(template_name),
                       format_arg_int(result.length()));
    str masked = mask_secret_ranges(result, secrets);
    write_copies(domain, template_name, masked, parameters);
    record_history(*def, template_name, def->log ? get(parameters, "body") : masked, parameters);
    return result;
}
