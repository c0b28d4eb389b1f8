// Domains over SOAP (see the header).
#include "interfaces/soap/soap_domains.h"

#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/domain_deletion.h"
#include "core/decimal.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"

// Creates and removes domains by name. Creation takes the name and aliases out of the parameter
// map, so that what remains can be written as column values once `create_domain` has succeeded and
// `find_domain` has given the row. Deletion works through the alias table: the name leads to an
// alias row, that row to its domain, and the removal itself is done alias by alias.
str soap_api_create_domain(const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str name = soap_take(parameters, "name");
    str aliases = soap_take(parameters, "alias");
    for (const auto& [column, value] : parameters) soap_log_parameter("Other parameter %s, %s", column, value);
    if (name.empty()) {
        soap_log_invalid("Invalid SOAP message", content);
        return soap_reply("CreateDomainResponse", soap_index(0));
    }
    // The name goes first, then the aliases in their given order: name a with alias "b c" gives a,
    // b, c.
    std::vector<str> names{name};
    for (const str& alias : split_words(aliases, ' ')) names.push_back(alias);
    if (create_domain(names) != "ok") {
        soap_log("domain %s creation failed", name);
        return soap_reply("CreateDomainResponse", soap_index(0));
    }
    int32_t domain = find_domain(name);
    db_table& domains = memory_table(table_id::domains);
    // The domain exists by now, so an unknown column is skipped and the reply still carries the
    // new Index.
    for (const auto& [column, value] : parameters) {
        if (domains.column_index(column) < 0)
            soap_log("Unknown parameter %s", column);
        else
            domains.set(domain, column, value, db_write::notify);
    }
    return soap_reply("CreateDomainResponse", soap_index(domain));
}

str soap_api_delete_domain(const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str name = soap_take(parameters, "name");
    str only_alias = soap_take(parameters, "alias");
    if (name.empty()) {
        soap_log_invalid("Invalid SOAP message", content);
        return soap_reply("DeleteDomainResponse", soap_index(0));
    }
    db_table& aliases = memory_table(table_id::domain_alias);
    int32_t alias = aliases.find(str("name"), name);
    int32_t domain = alias == 0 ? 0 : aliases.get(alias, str("domain")).to_int();
    // The second test covers an alias row whose domain row does not exist.
    if (domain == 0 || !memory_table(table_id::domains).exists(domain))
        return soap_reply("DeleteDomainResponse", soap_index(0));
    // The comparison is case-sensitive: "True" or "1" takes the other branch and removes the whole
    // domain.
    if (only_alias == "true") {
        delete_domain_alias(alias);
    } else {
        for (int each : aliases.select(str("domain"), decimal(domain))) delete_domain_alias(each);
    }
    return soap_reply("DeleteDomainResponse", soap_index(domain));
}
