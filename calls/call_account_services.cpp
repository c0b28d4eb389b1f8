#include "calls/call_account_services.h"

namespace {
call_account_services services;
}  // namespace

call_account_services& call_account_services_to_install() { return services; }
const call_account_services& call_accounts() { return services; }

str call_account_setting(int32_t account, const char* column) {
    return services.account_setting ? services.account_setting(account, str(column)) : str();
}

void call_set_account_setting(int32_t account, const char* column, const str& value) {
    if (services.set_account_setting) services.set_account_setting(account, str(column), value);
}

str call_account_ani(int32_t account) { return services.account_ani ? services.account_ani(account) : str(); }
