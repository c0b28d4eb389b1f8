// Trunks over SOAP (see the header).
#include "interfaces/soap/soap_trunks.h"

#include <map>

#include "accounts/account_lookup.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"
#include "trunks/trunk_creation.h"
#include "web/http/web_sessions.h"

str soap_api_create_trunk(const str& content) {
    soap_parameters parameters;
    for (const soap_child& child : soap_children(content)) {
        if (child.name.empty()) continue;
        parameters[child.name.to_lower()] = child.text;
        soap_log_parameter("trunk parameter %s, %s", child.name.to_lower(), child.text);
    }
    str name = parameters[str("name")];
    str domain_name = parameters[str("domain")];
    str answer;
    int32_t trunk = 0;
    if (name.empty() || domain_name.empty()) {
        answer = soap_ok(false);
        soap_log_invalid("Invalid SOAP message", content);
    } else if (int32_t domain = find_domain(domain_name); domain == 0) {
        answer = soap_ok(false);
        soap_log("Wrong domain name (%s)", domain_name);
    } else {
        std::map<str, str> properties{{str("domain"), decimal(domain)}};
        trunk = create_trunk_from_soap(properties, parameters);
        if (trunk == 0) log_message(log_category::soap, 5, "There was a problem in creating the trunk");
    }
    return soap_reply("CreateTrunkResponse", answer + soap_index(trunk));
}

str soap_api_delete_trunk(http_session& session, const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str name = soap_take(parameters, "name");
    str domain_name = soap_take(parameters, "domain");
    bool deleted = false;
    if (name.empty() || domain_name.empty()) {
        soap_log_invalid("Invalid SOAP message", content);
    } else if (int32_t domain = find_domain(domain_name); domain == 0) {
        soap_log("Wrong domain name (%s)", domain_name);
    } else {
        db_table& trunks = memory_table(table_id::trunks);
        for (int trunk : trunks.select(str("domain"), decimal(domain)))
            if (trunks.get(trunk, str("name")) == name) deleted = delete_trunk(&session, trunk) || deleted;
        if (!deleted)
            log_message(log_category::soap, 5, "trunk(%s) does not exists in domain (%s)", format_arg_str(name),
                        format_arg_str(domain_name));
    }
    return soap_reply("DeleteTrunkResponse", soap_ok(deleted));
}
