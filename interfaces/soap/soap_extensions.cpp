// Extensions and paging groups over SOAP (see the header).
#include "interfaces/soap/soap_extensions.h"

#include "accounts/account_deletion.h"
#include "accounts/account_lookup.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "interfaces/soap/soap_account_writes.h"
#include "interfaces/soap/soap_vocabulary.h"
#include "web/classic/account_forms.h"

namespace {

// Creates and deletes accounts of two kinds with one shared pair of functions, steered by a
// constant record per kind; the public functions only pick the record. Creation checks names,
// domain, refused parameters and the account itself in turn, and the first failure leaves the
// Index at 0. Only after that are the kind row and the settings written. Deletion builds the
// address from name and domain and compares the stored type with the record's kind before it
// removes anything.
struct account_kind_actions {
    const char* names;  // lower-case name of the element with the names
    const char* kind;
    const char* create_response;
    const char* delete_response;
    // A format with one %s, filled with the whole names text of the request.
    const char* refused;
    bool logs_parameters;
};

constexpr account_kind_actions extension_actions{
    "extension", "extensions", "CreateExtensionResponse", "DeleteExtensionResponse", "User already exists %s", false};
// The names come from "Name" here, so that element is taken out before the settings are applied;
// for an extension a "Name" child stays among the settings.
constexpr account_kind_actions paging_actions{
    "name", "hoots", "CreatePagingResponse", "DeletePagingResponse", "Paging already exists %s", true};

str create_account_of_kind(const account_kind_actions& actions, const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str names = soap_take(parameters, actions.names);
    str domain_name = soap_take(parameters, "domain");
    if (actions.logs_parameters)
        for (const auto& [name, value] : parameters) soap_log_parameter("Other parameter %s, %s", name, value);
    // Declared ahead of the chain because a condition in it assigns the account and the reply
    // below needs it on every path.
    int32_t account = 0;
    if (names.empty() || domain_name.empty()) {
        soap_log_invalid("Invalid SOAP message", content);
    } else if (int32_t domain = find_domain(domain_name); domain == 0) {
        soap_log("Wrong domain %s", domain_name);
    } else if (soap_refused_parameters(0, str(actions.kind), parameters)) {
        // Logged; nothing is made.
    } else if (account = soap_create_account(domain, names, actions.kind); account == 0) {
        soap_log(actions.refused, names);
    } else {
        // The kind row has to be made first, since its number is passed on to the function that
        // applies the settings.
        int32_t row = add_kind_row(account, str(actions.kind));
        soap_apply_account_parameters(account, str(actions.kind), row, parameters,
                                      "SOAP: Create extension value %s to %s");
    }
    return soap_reply(actions.create_response, soap_index(account));
}

str delete_account_of_kind(const account_kind_actions& actions, const str& content) {
    str name, domain;
    bool has_name = false, has_domain = false;
    for (const soap_child& child : soap_children(content)) {
        // The last name before both are seen counts: Name a, Name b, Domain d addresses b@d, but
        // Name a, Domain d, Name b addresses a@d.
        if (has_name && has_domain) break;
        if (child.name.equals_nocase(actions.names)) {
            name = child.text;
            has_name = true;
        } else if (child.name.equals_nocase("domain")) {
            domain = child.text;
            has_domain = true;
        }
    }
    bool deleted = false;
    // Tests whether the elements were present, not whether they hold text, so an empty Domain goes
    // on to the address lookup; creation demands text in both.
    if (!has_name || !has_domain) {
        soap_log_invalid("Invalid SOAP message", content);
    } else {
        int32_t account = find_account_by_address(str("%s@%s", format_arg_str(name), format_arg_str(domain)));
        // The type comparison keeps a paging delete from removing an extension that has the same
        // address, and the other way round.
        if (account != 0 && memory_table(table_id::users).get(account, str("type")) == actions.kind) {
            delete_user(account);
            deleted = true;
        } else {
            log_attached_lazy(log_category::soap, 5, [&] {
                return log_attached_line{str("User does not exist"), name};
            });
        }
    }
    return soap_reply(actions.delete_response, soap_ok(deleted));
}

}  // namespace

str soap_api_create_extension(const str& content) { return create_account_of_kind(extension_actions, content); }

str soap_api_delete_extension(const str& content) { return delete_account_of_kind(extension_actions, content); }

str soap_api_create_paging(const str& content) { return create_account_of_kind(paging_actions, content); }

str soap_api_delete_paging(const str& content) { return delete_account_of_kind(paging_actions, content); }
