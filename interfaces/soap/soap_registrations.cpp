// Registration counts over SOAP (see the header).
#include "interfaces/soap/soap_registrations.h"

#include "accounts/account_lookup.h"
#include "core/decimal.h"
#include "core/format.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"

namespace {

// The bindings whose column holds the value; every binding for an empty
// column name.
int64_t count_bindings(const char* column, int32_t value) {
    db_table& registrations = memory_table(table_id::registrations);
    if (!*column) return registrations.select(str("event"), str()).size();
    return registrations.select2(str(column), decimal(value), str("event"), str()).size();
}

}  // namespace

str soap_api_count_registrations(const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str user = soap_take(parameters, "user");
    str domain_name = soap_take(parameters, "domain");
    int64_t count = -1;
    if (domain_name.empty()) {
        count = count_bindings("", 0);
    } else if (int32_t domain = find_domain(domain_name); domain != 0) {
        if (user.empty()) count = count_bindings("domain", domain);
        else if (int32_t account = find_account(domain, user); account != 0) count = count_bindings("fuser", account);
    }
    str result = count < 0 ? str() : str("<Result>%s</Result>", format_arg_str(decimal(count)));
    return soap_reply("CountRegistrationsResponse", result);
}
