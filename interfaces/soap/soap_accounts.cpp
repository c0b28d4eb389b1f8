// Accounts of every kind over SOAP (see the header).
#include "interfaces/soap/soap_accounts.h"

#include "accounts/account_deletion.h"
#include "accounts/account_lookup.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "interfaces/soap/soap_account_writes.h"
#include "interfaces/soap/soap_vocabulary.h"
#include "web/classic/account_forms.h"

namespace {

db_table& users() { return memory_table(table_id::users); }

// What the three actions read from a request. The first three fields must be non-empty for
// request_domain to accept it.
struct account_request {
    str domain_name;
    // Lower case matters because the kind is compared exactly with "extensions", "colines" and the
    // stored type.
    str kind;  // lower case
    str name;
    soap_parameters parameters;
};

account_request read_request(const str& content, bool logs_parameters) {
    account_request r;
    r.parameters = soap_parameter_map(content);
    // Domain, type and name are taken out of the map before the rest is logged and used, so what
    // remains are the columns to write.
    r.domain_name = soap_take(r.parameters, "domain");
    r.kind = soap_take(r.parameters, "type").to_lower();
    r.name = soap_take(r.parameters, "name");
    // Deletion passes false, as it uses no further parameters.
    if (logs_parameters)
        for (const auto& [name, value] : r.parameters) soap_log_parameter("Other parameter %s, %s", name, value);
    return r;
}

// The domain of a complete request, with its log line when there is none.
int32_t request_domain(const account_request& r, const str& content) {
    // An incomplete message and an unknown domain both give 0 but get different log lines, so
    // callers need not log again.
    if (r.domain_name.empty() || r.kind.empty() || r.name.empty()) {
        soap_log_invalid("Invalid SOAP message", content);
        return 0;
    }
    int32_t domain = find_domain(r.domain_name);
    if (domain == 0) soap_log("Wrong domain %s", r.domain_name);
    return domain;
}

// The account holding the alias Name exactly in the request's domain, and
// whether such an alias was `found`; with its log lines.
int32_t named_account(const account_request& r, const str& content, bool& found) {
    // `found` separates two cases that both give account 0: no such alias, which is logged here,
    // and an alias without a user, which the caller logs with log_no_account.
    found = false;
    int32_t domain = request_domain(r, content);
    if (domain == 0) return 0;
    // Both columns must match, so the same name in another domain is not taken. The name is looked
    // up as one alias and not split at blanks, as it is when an account is made.
    int32_t alias = memory_table(table_id::user_alias).find2(str("domain"), decimal(domain), str("name"), r.name);
    found = alias != 0;
    if (!found) soap_log("Could not find user %s", r.name);
    return memory_table(table_id::user_alias).get(alias, str("user")).to_int();
}

void log_no_account(const account_request& r) {
    log_message(log_category::soap, 5, "Could not find %s account %s", format_arg_str(r.kind), format_arg_str(r.name));
}

}  // namespace

str soap_api_create_account(const str& content) {
    account_request r = read_request(content, true);
    int32_t account = 0;
    // The parameters are checked before the account is made, with 0 standing for the new account,
    // so a refused request leaves no account behind.
    if (int32_t domain = request_domain(r, content); domain != 0 && !soap_refused_parameters(0, r.kind, r.parameters)) {
        account = soap_create_account(domain, r.name, r.kind);
        if (account == 0) {
            soap_log("User already exists %s", r.name);
        } else if (r.kind != "colines") {
            // The kind row must exist before the parameters are applied, because columns of the
            // kind's own table are written into it. Accounts of kind "colines" get neither a row
            // nor parameters here.
            int32_t row = add_kind_row(account, r.kind);
            soap_apply_account_parameters(account, r.kind, row, r.parameters, "SOAP: Create account value %s to %s");
        }
    }
    return soap_reply("CreateAccountResponse", soap_index(account));
}

// Finds the account by alias, compares its type with the request, checks the parameters and then
// writes them. When the check refuses them, the account is set to 0, so the answer carries 0 as it
// does for a failed creation.
str soap_api_modify_account(const str& content) {
    account_request r = read_request(content, true);
    bool found = false;
    int32_t account = named_account(r, content, found);
    if (found) {
        // The "id" column of "users" holds the number of the account's row in its kind's table; 0
        // means that it has none.
        int32_t row = users().get(account, str("id")).to_int();
        // The type has to match because `row` is meaningful in one table alone: under another kind
        // the same number would select a row of a different account.
        if (account == 0 || row == 0 || !(users().get(account, str("type")) == r.kind))
            log_no_account(r);
        else if (soap_refused_parameters(account, r.kind, r.parameters))
            account = 0;
        else
            soap_apply_account_parameters(account, r.kind, row, r.parameters, "SOAP: Modifz account value %s to %s");
    }
    return soap_reply("ModifyAccountResponse", soap_index(account));
}

str soap_api_delete_account(const str& content) {
    account_request r = read_request(content, false);
    bool found = false;
    int32_t account = named_account(r, content, found);
    if (found && account == 0) log_no_account(r);
    if (account != 0) delete_user_aliases(account);
    // The number was read before the deletion, so the answer can still name the account that is
    // gone; it is 0 when none was found.
    return soap_reply("DeleteAccountResponse", soap_index(account));
}
