#include "accounts/account_lookup.h"

#include "core/format.h"
#include "db/schema.h"
#include "sip/sip_uri.h"

namespace {

db_table& domain_aliases() { return memory_table(table_id::domain_alias); }
db_table& account_aliases() { return memory_table(table_id::user_alias); }

// The account that an alias row names, or none when it is disabled.
account_alias enabled_owner(int32_t alias) {
    if (alias == 0) return {};
    int32_t account = account_aliases().get(alias, str("user")).to_int();
    if (account == 0 || account_is_disabled(account)) return {};
    return {account, alias};
}

bool is_lower_or_digit(int c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

int32_t find_domain_exact(const str& name) {
    int alias = domain_aliases().find(str("name"), name.to_lower());
    return alias ? domain_aliases().get(alias, str("domain")).to_int() : 0;
}

int32_t find_domain(const str& name) {
    if (name.empty()) return 0;
    int alias = domain_aliases().find(str("name"), name.to_lower());
    if (alias == 0) alias = domain_aliases().find(str("name"), str("localhost"));
    return alias ? domain_aliases().get(alias, str("domain")).to_int() : 0;
}

account_alias find_account_alias(int32_t domain, const str& name) {
    return enabled_owner(account_aliases().find2(str("domain"), str(domain, 0), str("name"), name));
}

account_alias find_account_alias_any_domain(const str& name) {
    return enabled_owner(account_aliases().find(str("name"), name));
}

std::vector<int32_t> find_accounts_any_domain(const str& name) {
    std::vector<int32_t> out;
    for (int32_t alias : account_aliases().select(str("name"), name))
        if (int32_t account = enabled_owner(alias).account) out.push_back(account);
    return out;
}

int32_t find_account(int32_t domain, const str& name) { return find_account_alias(domain, name.to_lower()).account; }

int32_t find_account_by_address(const str& address) {
    return find_account(find_domain(address.field(1, '@')), address.field(0, '@'));
}

bool account_is_disabled(int32_t account) {
    return memory_table(table_id::users).get(account, str("disabled")) == "true";
}

str domain_user_uri(int32_t domain, const str& user) {
    sip_uri uri(str("sip"), user, memory_table(table_id::domains).get(domain, str("name")), str());
    return str("<%s>", format_arg_str(uri.to_string()));
}

bool valid_domain_name(const str& name) {
    int n = name.length();
    if (n == 0) return false;
    for (int i = 0; i < n; ++i) {
        int c = name.at(i);
        if (is_lower_or_digit(c)) continue;
        if (i == 0) return false;
        int before = name.at(i - 1);
        if (c == '.' && before != '.') continue;
        if (c == '-' && i < n - 1 && before != '.' && name.at(i + 1) != '.') continue;
        return false;
    }
    return true;
}

bool valid_account_name(const str& name) {
    int n = name.length();
    if (n == 0) return false;
    if (n > 1 && name.at(0) == '+') {
        for (int i = 1; i < n; ++i)
            if (name.at(i) < '0' || name.at(i) > '9') return false;
        return true;
    }
    for (int i = 0; i < n; ++i) {
        int c = name.at(i);
        if (!is_lower_or_digit(c) && c != '_' && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}
