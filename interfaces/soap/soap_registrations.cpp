// Registration counts over SOAP (see the header).
#include "interfaces/soap/soap_registrations.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/decimal.h"
#include "core/escape.h"
#include "core/format.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"

namespace {

// The bindings whose column holds the value; every binding for an empty
// column name.
int64_t count_bindings(const char* column, int32_t value) {
    db_table& registrations = memory_table(table_id::registrations);
    // An empty column name cannot serve as a key, so the system-wide count filters by event alone.
    // The first character is read directly, so callers must pass "" and not null.
    if (!*column) return registrations.select(str("event"), str()).size();
    return registrations.select2(str(column), decimal(value), str("event"), str()).size();
}

// Only the value is escaped. The name is written as it stands, so it must be a plain element name
// such as the literals passed below.
str element(const char* name, const str& value) {
    return str("<%s>%s</%s>", format_arg_cstr(name), format_arg_str(xml_escape(value)), format_arg_cstr(name));
}

}  // namespace

str soap_api_get_registrations(const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str extension = soap_take(parameters, "extension");
    str domain_name = soap_take(parameters, "domain");
    // Each step of the chain needs the result of the one before, and the first failure logs and
    // leaves `account` at 0, so the single test after the chain covers all three failures.
    int32_t domain = 0, account = 0;
    if (extension.empty() || domain_name.empty())
        soap_log_invalid("Invalid SOAP message", content);
    else if (domain = find_domain(domain_name); domain == 0)
        soap_log("Wrong domain name (%s)", domain_name);
    else if (account = find_account(domain, extension); account == 0)
        soap_log("User (%s) not found", extension);
    if (account == 0) return soap_reply("GetRegResponse", soap_ok(false));
    str answer;
    db_table& registrations = memory_table(table_id::registrations);
    // An account without registrations is no failure: the loop adds nothing and the reply is
    // empty, unlike the Ok false above.
    for (int row : registrations.select(str("fuser"), decimal(account))) {
        str event = registrations.get(row, str("event"));
        int32_t target = registrations.get(row, str("tuser")).to_int();
        // A binding has an empty event and is shown with Type REGISTER; a row with the event
        // "message-summary" shows that text instead. A target of 0 leaves the Target element out.
        answer += str("<Registration>") + element("Type", event.empty() ? str("REGISTER") : event) +
                  (target != 0 ? element("Target", account_name(target)) : str()) +
                  element("Contact", registrations.get(row, str("contact"))) +
                  element("Device", registrations.get(row, str("user_agent"))) + str("</Registration>");
    }
    return soap_reply("GetRegResponse", answer);
}

str soap_api_get_registration_count(const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str domain_name = soap_take(parameters, "domain");
    int32_t domain = 0;
    if (domain_name.empty())
        soap_log_invalid("Invalid SOAP message", content);
    else if (domain = find_domain(domain_name); domain == 0)
        soap_log("Wrong domain name (%s)", domain_name);
    // A known domain without bindings answers a count of 0, which a client can tell from the Ok
    // false of an unknown domain.
    str answer = domain == 0 ? soap_ok(false)
                             : str("<RegistrationCount>%s</RegistrationCount>",
                                   format_arg_str(decimal(count_bindings("domain", domain))));
    return soap_reply("GetRegCountResponse", answer);
}

str soap_api_count_registrations(const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str user = soap_take(parameters, "user");
    str domain_name = soap_take(parameters, "domain");
    // -1 stands for "not found", because 0 is a valid count.
    int64_t count = -1;
    // Without a domain the user is not looked at: a request with only "User" gets the count of the
    // whole system.
    if (domain_name.empty()) {
        count = count_bindings("", 0);
    } else if (int32_t domain = find_domain(domain_name); domain != 0) {
        if (user.empty())
            count = count_bindings("domain", domain);
        else if (int32_t account = find_account(domain, user); account != 0)
            count = count_bindings("fuser", account);
    }
    // Only the untouched -1 is negative, so a count of 0 still produces a Result.
    str result = count < 0 ? str() : str("<Result>%s</Result>", format_arg_str(decimal(count)));
    return soap_reply("CountRegistrationsResponse", result);
}
