#include "provisioning/pnp_requests.h"

#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/mac_account_index.h"
#include "core/encoding.h"
#include "core/form_text.h"
#include "core/log.h"
#include "core/random.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "provisioning/pnp_files.h"
#include "provisioning/pnp_matching.h"

namespace {

// The account of the name when its web password is set and equals the
// password and its second factor passes without a code; 0 otherwise.
int32_t accepted_account(int32_t domain, const str& name, const str& password) {
    int32_t account = find_account(domain, name);
    if (account <= 0) return 0;
    str web_pass = get_account_setting(account, str("web_pass"));
    if (web_pass.empty() || !secret_equals(web_pass, password)) return 0;
    return pnp_second_factor_passes(account) ? account : 0;
}

void remember_device(const str& mac, int32_t account, int32_t domain) {
    db_table& macs = memory_table(table_id::macs);
    if (macs.find(str("adr"), mac)) return;
    int32_t row = macs.new_row(true);
    macs.set(row, str("adr"), mac, db_write::silent);
    macs.set(row, str("pass"), random_alnum(16), db_write::silent);
    macs.set(row, str("user"), str(account, 0), db_write::silent);
    macs.set(row, str("domain"), str(domain, 0), db_write::notify);
    update_mac_account_index(row, str(), str(account, 0));
}

void check_credentials(int32_t domain, const pnp_file_definition& def, const str& mac,
                       device_parameters& parameters) {
    auto name = parameters.find(def.uri_username);
    auto password = parameters.find(def.uri_password);
    if (name != parameters.end() && password != parameters.end()) {
        int32_t account =
            accepted_account(domain, url_decode_form(name->second, false), url_decode_form(password->second, false));
        if (!account) return;
        parameters[str("curr_user")] = str(account, 0);
        remember_device(mac, account, domain);
        return;
    }
    str authorization = parameters[str("authorization")];
    if (authorization.field(0, ' ').to_lower() != "basic") return;
    str decoded = base64_decode(authorization.field(1, ' '));
    int colon = decoded.find_char(':');
    if (colon < 0) return;
    if (int32_t account = accepted_account(domain, decoded.left(colon), decoded.mid(colon + 1)))
        parameters[str("curr_user")] = str(account, 0);
}

bool transport_allowed(const pnp_file_definition& def, const str& transport) {
    return (transport == "tftp" && def.tftp) || (transport == "http" && def.http) ||
           (transport == "https" && def.https);
}

}  // namespace

bool definition_accepts(const pnp_file_definition& definition, const str& name, const str& user_agent) {
    for (const auto& [pattern, position] : definition.patterns) {
        str capture;
        if (match_file_pattern(name, pattern, capture) && user_agent_matches(user_agent, definition.user_agents))
            return true;
    }
    return false;
}

str mac_in_text(const str& text, char separator) {
    str candidate;
    for (int i = 0; i < text.length(); ++i) {
        char c = text.at(i);
        if (is_hex_digit(c)) {
            candidate += str(&c, 1);
        } else if (separator != '\0' && c == separator) {
            continue;
        } else if (candidate.length() == 12) {
            break;
        } else {
            candidate = str();
        }
    }
    return candidate.length() == 12 ? candidate.to_upper() : str();
}

str mac_at_position(const str& text) {
    str mac;
    for (int i = 0; i < text.length() && mac.length() < 12; ++i) {
        char c = text.at(i);
        if (c == '-' || c == ':') continue;
        if (!is_hex_digit(c)) break;
        mac += str(&c, 1);
    }
    return mac.length() == 12 ? mac.to_upper() : str();
}

bool pnp_serve_http(int32_t domain, const str& file_name, const str& transport, const str& user_agent,
                    device_parameters& parameters, pnp_http_match& out) {
    const pnp_definition_map& all = pnp_definitions();
    auto entry = all.find(domain);
    if (entry == all.end()) entry = all.find(0);
    if (entry == all.end()) return false;
    const pnp_file_definition* def = nullptr;
    int32_t position = -1;
    for (const auto& [name, candidate] : entry->second) {
        for (const auto& [pattern, at] : candidate.patterns) {
            str capture;
            if (!match_file_pattern(file_name, pattern, capture) ||
                !user_agent_matches(user_agent, candidate.user_agents))
                continue;
            def = &candidate;
            position = at;
            out.template_name = name;
            out.capture = capture;
            break;
        }
        if (def) break;
    }
    if (!def) return false;
    out.auth_required = !def->anonymous;
    if (!transport_allowed(*def, transport)) return false;
    out.mac = str();
    if (def->uamac != 0) {
        out.mac = mac_in_text(user_agent, '\0');
        if (out.mac.empty()) out.mac = mac_in_text(user_agent, ':');
        if (out.mac.empty()) out.mac = mac_in_text(user_agent, '-');
        if (out.mac.empty()) out.mac = mac_in_text(file_name, '\0');
    }
    if (!out.mac.empty() && !def->uri_username.empty() && !def->uri_password.empty())
        check_credentials(domain, *def, out.mac, parameters);
    out.digest = def->digest;
    if (out.mac.empty() && position >= 0 && position < file_name.length())
        out.mac = mac_at_position(file_name.mid(position));
    int32_t log_domain = domain > 0 ? domain : 0;
    if (out.mac.empty())
        log_domain_message(log_category::prov, 8, log_domain, "PnP: Found no MAC for file %s", format_arg_str(file_name));
    else
        log_domain_message(log_category::prov, 8, log_domain, "PnP: Extracted MAC %s for file %s",
                           format_arg_str(out.mac), format_arg_str(file_name));
    return true;
}

int32_t pnp_definition_count() { return static_cast<int32_t>(pnp_definitions().size()); }
int32_t prefix_user_agent_count() { return static_cast<int32_t>(prefix_user_agents().size()); }
