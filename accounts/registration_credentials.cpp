// Who may use a binding, and with which credentials.
#include "accounts/registration_credentials.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/device_registrations.h"
#include "accounts/registration_rows.h"
#include "channel/ctrl_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"

namespace {

registration_credential_services services;

// A browser or app client registering over the web connection it is logged
// in on needs no further authentication.
bool logged_in_on(const str& connection, int32_t account) {
    if (connection.length() < 5 || connection.substr(0, 5) != "rest:" || !services.connection_user) return false;
    str id = connection.mid(5);
    if (id.empty() || !id.is_integer()) return false;
    int32_t user = services.connection_user(id.to_int64());
    return user != 0 && user == account;
}

}  // namespace

registration_credential_services& registration_credential_services_to_install() { return services; }

void registration_credentials(int32_t account, const str& user, std::vector<str_pair>& out) {
    str password = get_account_setting(account, str("password"));
    if (!password.empty()) out.push_back(str_pair{user, password});
    str web_pass = get_account_setting(account, str("web_pass"));
    if (!web_pass.empty() && services.web_pass_registers && services.web_pass_registers(account, web_pass))
        out.push_back(str_pair{user, web_pass});
    if (!services.macs_of_account) return;
    db_table& macs = memory_table(table_id::macs);
    for (int row : services.macs_of_account(account)) {
        str device_pass = macs.get(row, str("pass"));
        if (!device_pass.empty()) out.push_back(str_pair{macs.get(row, str("adr")), device_pass});
    }
}

void check_registration_credentials(const registration_check_record& query) {
    name_addr from(query.from);
    str host = from.uri().host_lowercase();
    str user = from.uri().get_user();
    int32_t domain = find_domain(host);
    int32_t account = find_account(domain, user);
    if (account && logged_in_on(query.connection, account)) {
        log_domain_message(log_category::app, 8, domain, "Allow registration without further authentication for %s",
                           format_arg_str(account_address(account)));
        post_register_policy(true, domain, query.call_id, str(), str(), {}, true);
        return;
    }
    // A plug-and-play device with a lease needs no credentials.
    if (!account && is_leased_device(user)) {
        post_register_policy(true, 0, query.call_id, str(), host, {}, true);
        return;
    }
    std::vector<str_pair> pairs;
    str networks;
    if (account && account_is_extension(account)) {
        networks = get_account_setting(account, str("auth_adr"));
        registration_credentials(account, user, pairs);
        // Passwords never reach the log, whatever the setting says: the
        // user names do.
        str show;
        ctrl_read_registry(setting_rest_show_passwords, show);
        if (show == "true")
            log_domain_message_lazy(log_category::sip, 9, domain, [&] {
            str names;
            for (const str_pair& p : pairs) names += str(names.empty() ? "%j" : " %j", format_arg_str(p.name));
            return str("Registration credentials for %s: %s", format_arg_str(account_name(account)),
                       format_arg_str(names));
        });
    }
    // Every user name is challenged alike, in the realm of its host, so
    // that the answers tell a scanner nothing about which names exist: a
    // name that cannot register (none, an account of another kind, no
    // password) gets a pair that no answer matches, and its digest answer
    // fails as a wrong password does; the refusal of such a name comes only
    // after that.
    if (pairs.empty()) pairs.push_back(str_pair{user, random_hex(32)});
    post_register_policy(true, domain, query.call_id, networks, host, pairs, false);
}

void update_registration_credentials(int32_t account) {
    db_table& regs = memory_table(table_id::registrations);
    uint64_t now = clock_ns();
    id_set rows = regs.select(str("fuser"), str(account, 0));
    for (int row : rows) {
        if (!regs.exists(row) || !registration_is_current(row, now)) continue;
        std::vector<str_pair> pairs;
        registration_credentials(account, account_name(account), pairs);
        post_set_password(regs.get(row, str("callid")), pairs);
    }
}

int32_t find_extension_by_cfr(int32_t domain, const str& number) {
    db_table& extensions = memory_table(table_id::extensions);
    db_table& users = memory_table(table_id::users);
    for (int row : extensions.select(str("cfr"), number)) {
        for (int account : users.select2(str("id"), str(row, 0), str("type"), str("extensions")))
            if (users.get(account, str("domain")).to_int() == domain) return account;
    }
    return 0;
}

void ctrl_on_check_registration(const str& payload) {
    msg_fields f(payload);
    registration_check_record query;
    query.call_id = f.text(msg_tag::port);
    query.from = f.text(msg_tag::from);
    query.to = f.text(msg_tag::to);
    query.source = f.text(msg_tag::source);
    query.connection = f.text(msg_tag::connection);
    check_registration_credentials(query);
}
