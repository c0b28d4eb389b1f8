#include "interfaces/ldap/ldap_bind.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/ber.h"
#include "core/clock.h"
#include "core/quoted_text.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "interfaces/ldap/ldap_protocol.h"
#include "rest/login/second_factor.h"
#include "system/blacklist.h"
#include "web/http/http_authentication.h"

namespace {

// Whom the bind DN names: a domain and account by name, or (the DECT form)
// the account itself.
struct bind_target {
    str domain_name;
    str account_name;
    int32_t account = 0;
};

// The DECT form "uid=dect_R": the first alias row of account R, in id
// order, whose account is an extension that takes the password names the
// domain.  False when no row does.
bool resolve_dect(const str& account_id, const str& password, bind_target& target) {
    const db_table& aliases = memory_table(table_id::user_alias);
    for (int row : aliases.select(str("user"), account_id)) {
        const int32_t account = aliases.get(row, str("user")).to_int();
        if (!account_is_extension(account) || !ldap_check_password(account, password)) continue;
        target.domain_name = domain_name(aliases.get(row, str("domain")).to_int());
        target.account_name = account_id;
        target.account = account;
        return true;
    }
    return false;
}

bind_target resolve_dn(const str& dn, const str& password) {
    bind_target target;
    target.account_name = get_param_value(dn, str("cn"), ',');
    target.domain_name = get_param_value(dn, str("dc"), ',');
    if (!target.account_name.empty() && !target.domain_name.empty()) return target;
    const str uid = get_param_value(dn, str("uid"), ',');
    if (uid.left(5) == "dect_") {
        resolve_dect(uid.mid(5), password, target);
    } else {
        target.domain_name = dn.field(0, '\\');
        target.account_name = dn.field(1, '\\');
    }
    return target;
}

// The account that may bind with the password, 0 for none.
int32_t bind_account(const bind_target& target, const str& password) {
    int32_t account = target.account;
    if (account == 0)
        account = find_account(find_domain(target.domain_name), target.account_name);
    else if (account_is_disabled(account))
        return 0;
    if (account == 0 || !account_is_extension(account)) return 0;
    if (get_account_setting(account, str("euse")) == "resident") return 0;
    return ldap_check_password(account, password) ? account : 0;
}

}  // namespace

bool ldap_check_password(int32_t account, const str& password) {
    if (password.empty()) return false;
    if (secret_equals(password, get_account_setting(account, str("ldap_pass")))) return true;
    if (secret_equals(password, get_account_setting(account, str("password")))) return true;
    return secret_equals(password, get_account_setting(account, str("web_pass"))) &&
           check_second_factor(account, str());
}

void ldap_bind(http_request& c, const str& message_id, const str& operation) {
    str rest = operation, version, dn, password;
    int32_t tag = 0;
    // Missing elements read as empty, and an empty password never binds.
    if (ber_read_tlv(rest, tag, version) && ber_read_tlv(rest, tag, dn)) ber_read_tlv(rest, tag, password);
    const bind_target target = resolve_dn(dn, password);
    ldap_log(c, 9, "Try to bind to %s@%s", format_arg_str(target.account_name), format_arg_str(target.domain_name));
    const int32_t account = bind_account(target, password);
    if (account == 0) {
        if (dn.empty())
            ldap_log(c, 4, "Failed to bind to a user");
        else
            ldap_log(c, 4, "Failed to bind to user %s", format_arg_str(dn));
        // Weighed as a failed web login: a connection without a host name
        // counts one whole attempt of `blacklist_attempts`.
        report_failed_authentication(clock_ns(), c.peer, get_dos_score(c.host), ipfilter_transport::http, str("LDAP"),
                                     str());
        ldap_send_result(c, message_id, ldap_bind_response, ldap_code::operations_error, str());
        return;
    }
    c.user_id = account;
    c.domain_id = account_domain(account);
    ldap_log(c, 6, "Successfully bind to user %s", format_arg_str(dn));
    c.grant_access();
    ldap_send_result(c, message_id, ldap_bind_response, ldap_code::success, str());
}
