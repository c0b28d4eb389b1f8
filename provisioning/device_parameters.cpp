/*
 * Resolves a named value for a device by asking a series of sources in a fixed order, and works
 * out the group memberships and pairing windows that provisioning depends on. The first source
 * that knows the name decides, even when its value is empty, so the order of the tests is part of
 * the behaviour. Answers that depend on the MAC address start from its "macs" row, and multicast
 * answers combine the search for the n-th group with the expansion of its member list. Nothing is
 * cached here, but reading "syslog" also updates the device syslog registrations.
 */
#include "provisioning/device_parameters.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/web_links.h"
#include "core/clock.h"
#include "core/split_join.h"
#include "crypto/certificate_store.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/pnp_definitions.h"
#include "system/device_syslog.h"
#include "system/process.h"
#include "system/registry.h"

namespace {

// The only system settings a template may read.
constexpr int readable_settings[] = {
    setting_provision_https,   setting_tls_rc4,           setting_tftp_write,       setting_backup_server,
    setting_app_banner_def,    setting_app_banner_fax,    setting_app_banner_vm,    setting_app_bgimages,
    setting_max_ring_duration, setting_max_call_duration, setting_max_rec_duration, setting_sys_adr,
    setting_nat_tcp2,          setting_nat_udp,           setting_provserv2,        setting_password_policy,
};

// These names are secret whichever source supplies them; encrypted table columns are recognised
// separately in is_secret_device_parameter.
const char* const secret_names[] = {"password", "web_pass", "mb_pin", "prov_pass", "pass", "macpin"};

// Unwraps a name in double quotes, where \" stands for a quote: "say \"hi\"" gives say "hi". Any
// other backslash is kept. Without both outer quotes it returns false and leaves out untouched.
bool quoted_literal(const str& name, str& out) {
    if (name.length() < 2 || name.at(0) != '"' || name.at(name.length() - 1) != '"') return false;
    out.clear();
    for (int i = 1; i < name.length(); ++i) {
        char c = static_cast<char>(name.at(i));
        if (c == '\\' && name.at(i + 1) == '"') {
            out += '"';
            ++i;
        } else if (c == '"') {
            break;
        } else {
            out += c;
        }
    }
    return true;
}

str from_parameters(const str& name, const str& value) {
    // The address arrives as raw bytes, 4 for IPv4 or 16 for IPv6, and becomes text here; any
    // other length reads as empty.
    if (name == "ip") return value.length() == 4 || value.length() == 16 ? ip_bytes_to_string(value, true) : str();
    // Templates see only whether a value was given, as "1" or empty, not the value itself.
    if (name == "rps") return value.empty() ? str() : str("1");
    return value;
}

// A MAC of twelve zeros counts as none, like a missing or empty one.
bool has_mac(const device_parameters& parameters, str& mac) {
    auto found = parameters.find(str("mac"));
    mac = found == parameters.end() ? str() : found->second;
    return !mac.empty() && mac != "000000000000";
}

int32_t macs_row(const device_parameters& parameters) {
    str mac;
    // The "adr" column is searched in upper case, so a lower-case MAC from the request must be
    // converted first.
    return has_mac(parameters, mac) ? memory_table(table_id::macs).find(str("adr"), mac.to_upper()) : 0;
}

str provision_has_cert(const device_parameters& parameters) {
    auto found = parameters.find(str("host"));
    if (found == parameters.end()) return str("false");
    str host = found->second.to_lower();
    const certificate* cert = certificate_store_find(str("domain"), host);
    // The fallbacks are tried only when the host has no certificate of its own: first the one with
    // an empty domain, then the default.
    if (!cert) cert = certificate_store_find(str("domain"), str());
    if (!cert) cert = certificate_store_find(str("default"), str());
    if (!cert || cert->chain_empty()) return str("false");
    // A fallback certificate may belong to another host, so having one is not enough: one of its
    // names must equal the requested host, ignoring case.
    for (const str& n : cert->names())
        if (n.to_lower() == host) return str("true");
    return str("false");
}

// Returns true for a name it knows even when out is empty, for example "account" without an
// account, which stops the search there.
bool built_in(int32_t domain, int32_t account, const device_parameters& parameters, const str& name, str& out) {
    if (name == "provision_has_cert") {
        out = provision_has_cert(parameters);
    } else if (name == "active") {
        out = str(account != 0 ? "true" : "false");
    } else if (name == "account") {
        out = account != 0 ? account_name(account) : str();
    } else if (name == "version") {
        out = str(product_version());
    } else if (name == "provisional") {
        out = str(macs_row(parameters) != 0 ? "false" : "true");
    } else if (name == "pairing") {
        int32_t row = macs_row(parameters);
        out = str(row != 0 && pairing_open(row) ? "true" : "false");
    } else if (name == "valid_certificate") {
        str scheme, host, port;
        out = str(domain_https_host(domain, scheme, host, port) && scheme == "https" ? "true" : "false");
    } else {
        return false;
    }
    return true;
}

bool readable_setting(const str& name, str& out) {
    int index = setting_index(name);
    // A setting outside the list returns false, so the search goes on as if the name were unknown
    // and its value is never read.
    for (int allowed : readable_settings) {
        if (allowed != index) continue;
        out = ctrl_read_registry(index);
        return true;
    }
    return false;
}

str background_image(int32_t domain, int32_t account, const str& name) {
    std::vector<str> fields = split(name, ':');
    if (fields.size() < 3) return str();
    const db_table& images = memory_table(table_id::images);
    const str cat("category"), res("resolution");
    int row = 0;
    // The most specific image wins: the account's, then the domain's, then the system's, whose
    // user and domain are both empty. In "bgimage:idle:large", fields[1] is the category "idle"
    // and fields[2] the resolution "large".
    if (account != 0) row = images.find3(str("user"), str(account, 0), cat, fields[1], res, fields[2]);
    if (row == 0) row = images.find3(str("domain"), str(domain, 0), cat, fields[1], res, fields[2]);
    if (row == 0) row = images.find4(str("domain"), str(), str("user"), str(), cat, fields[1], res, fields[2]);
    if (row == 0) return str();
    str version = images.get(row, str("version"));
    // "0" tells an image without a version apart from no image at all, which reads as empty.
    return version.empty() ? str("0") : version;
}

str extension_setting(int32_t account, const device_parameters& parameters, const str& name) {
    str value = get_account_setting(account, name);
    auto ip = parameters.find(str("ip"));
    // Reading this setting has a side effect: the device's address is added to the account's
    // syslog devices when the value is "true" and removed for any other value. It happens only
    // when the request gave an address.
    if (name == "syslog" && ip != parameters.end()) {
        if (value == "true")
            device_syslog_add_id(account, ip->second);
        else
            device_syslog_remove_id(account, ip->second);
    }
    return value;
}

}  // namespace

str get_device_parameter(int32_t domain, int32_t account, device_parameters& parameters, const str& name) {
    str out;
    if (quoted_literal(name, out)) return out;
    auto given = parameters.find(name);
    // Request parameters come before everything stored, so one named like a table column hides
    // that column.
    if (given != parameters.end()) return from_parameters(name, given->second);
    auto declared = pnp_parameters().find(name);
    if (declared != pnp_parameters().end()) {
        int32_t row = find_pnp_parameter_row(domain, account, name);
        // The declared default serves only when no row exists; a row with an empty value still
        // wins.
        return row ? memory_table(table_id::pnp_parms).get(row, str("value")) : declared->second.value;
    }
    if (built_in(domain, account, parameters, name, out)) return out;
    if (readable_setting(name, out)) return out;
    if (name.left(8) == "bgimage:") return background_image(domain, account, name);
    // Extensions are asked before the users table, so a column found in both is read as an
    // extension setting.
    if (account_is_extension(account) && memory_table(table_id::extensions).column_index(name) >= 0)
        return extension_setting(account, parameters, name);
    if (account != 0 && memory_table(table_id::users).column_index(name) >= 0)
        return memory_table(table_id::users).get(account, name);
    if (domain != 0 && memory_table(table_id::domains).column_index(name) >= 0)
        return memory_table(table_id::domains).get(domain, name);
    return str();
}

bool is_secret_device_parameter(const str& name) {
    for (const char* secret : secret_names)
        if (name == secret) return true;
    const table_id tables[] = {table_id::extensions, table_id::users, table_id::domains};
    // The column check comes first, so is_encrypted is asked only about columns the table has.
    for (table_id t : tables)
        if (memory_table(t).column_index(name) >= 0 && memory_table(t).is_encrypted(name)) return true;
    return false;
}

int32_t find_pnp_parameter_row(int32_t domain, int32_t account, const str& name) {
    const db_table& rows = memory_table(table_id::pnp_parms);
    int row = rows.find2(str("name"), name, str("user"), str(account, 0));
    if (row == 0) row = rows.find2(str("name"), name, str("domain"), str(domain, 0));
    if (row == 0) row = rows.find2(str("name"), name, str("domain"), str());
    return row;
}

id_set expand_account_list(int32_t domain, const str& names, int32_t depth) {
    id_set out;
    for (const str& word : split_words(names, ' ')) {
        int32_t account = find_account(domain, word);
        if (account == 0) continue;
        if (account_is_extension(account)) {
            out.insert(account);
        } else if (depth <= 0) {
            // Extensions are still collected at depth 0, but groups are no longer opened. This
            // also ends the recursion when groups contain each other: from depth 2, a group and
            // the groups inside it are opened, and the next level is dropped.
            continue;
        } else if (account_is_hoot(account)) {
            // A paging group whose "record" setting is "trigger" contributes no members.
            if (get_account_setting(account, str("record")) != "trigger")
                out.insert_all(expand_account_list(domain, get_account_setting(account, str("ext")), depth - 1));
        } else if (account_is_hunt_group(account)) {
            for (const char* stage : {"st1_ext", "st2_ext", "st3_ext"})
                out.insert_all(expand_account_list(domain, get_account_setting(account, str(stage)), depth - 1));
        } else if (account_is_acd(account)) {
            out.insert_all(expand_account_list(domain, get_account_setting(account, str("all_agents")), depth - 1));
        }
    }
    return out;
}

bool pairing_open(int32_t macs_row) {
    str users = memory_table(table_id::macs).get(macs_row, str("user"));
    int64_t now = static_cast<int64_t>(clock_ns());
    for (const str& word : split_words(users, ' ')) {
        int32_t account = word.to_int();
        if (!account_is_extension(account)) continue;
        str open = get_account_setting(account, str("pnp_open"));
        if (open.empty()) continue;
        int64_t end = static_cast<int64_t>(hex_to_u64(open));
        // Open while the time left, to the nearest second, is not negative.
        if (end - now >= -500000000) return true;
    }
    return false;
}

namespace {

// The kind row and account of the n-th (from 0) multicast paging group of
// the domain; false when there are fewer.
bool nth_multicast_group(int32_t domain, int32_t n, int32_t& group, int32_t& kind_row) {
    const db_table& users = memory_table(table_id::users);
    const db_table& hoots = memory_table(table_id::hoots);
    int32_t skipped = 0;
    for (int account : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("hoots"))) {
        int32_t row = users.get(account, str("id")).to_int();
        // The counter moves only for multicast groups, because the mode test comes first. For n =
        // 1 the first such group is skipped (0 < 1) and the second is taken (1 < 1 fails).
        if (hoots.get(row, str("mode")) != "multicast" || skipped++ < n) continue;
        group = account;
        kind_row = row;
        return true;
    }
    return false;
}

}  // namespace

bool multicast_paging_member(int32_t domain, int32_t account, int32_t n) {
    int32_t group = 0, row = 0;
    if (account == 0 || !nth_multicast_group(domain, n, group, row)) return false;
    // Depth 3 lets the group's list name other groups, whose extensions then count as members too.
    return expand_account_list(domain, memory_table(table_id::hoots).get(row, str("ext")), 3).contains(account);
}

str multicast_paging_value(int32_t account, int32_t n, int32_t selector, const str& fallback) {
    int32_t group = 0, row = 0;
    int32_t domain = account_domain(account);
    // The membership test does not hand back the group it found, so the search is repeated to get
    // its account and row.
    if (!multicast_paging_member(domain, account, n) || !nth_multicast_group(domain, n, group, row)) return fallback;
    const db_table& hoots = memory_table(table_id::hoots);
    str ip = hoots.get(row, str("ip"));
    switch (selector) {
        case 0:
            return ip.field(0, ':');
        case 1:
            return ip.from_field(1, ':');
        case 2:
            return ip;
        case 3:
            return ctrl_read_registry(setting_packet_size);
        case 4:
            return hoots.get(row, str("display"));
        case 5:
            return account_name(group);
        default:
            return fallback;  // every later group is skipped the same way
    }
}
