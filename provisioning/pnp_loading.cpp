#include "provisioning/pnp_loading.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/log.h"
#include "db/schema.h"
#include "media/wav_files.h"
#include "net/ip_adr.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_files.h"
#include "provisioning/pnp_history.h"
#include "provisioning/pnp_requests.h"
#include "provisioning/pnp_tar_bundle.h"
#include "provisioning/template_expansion.h"

namespace {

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

void record_history(const pnp_file_definition& def, const str& template_name, const str& text,
                    const device_parameters& parameters) {
    str mac = get(parameters, "mac");
    if (text.empty() || mac.empty()) return;
    const db_table& macs = memory_table(table_id::macs);
    int row = macs.find(str("adr"), mac);
    if (!row) return;
    str transport("tftp");
    if (get(parameters, "http") == "true") transport = get(parameters, "https") == "true" ? "https" : "http";
    str users = macs.get(row, str("user"));
    for (int i = 0, end = 0; i < users.length(); i = end + 1) {
        end = i;
        while (end < users.length() && users.at(end) != ' ') ++end;
        int32_t account = users.substr(i, end - i).to_int();
        if (end == i || !account_is_extension(account)) continue;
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
    record_history(*def, template_name, def->log ? get(parameters, "body") : mask_secret_ranges(result, secrets),
                   parameters);
    return result;
}
