// "ReferCallRequest" (see the header).
#include "interfaces/soap/soap_refer_call.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "calls/refer_transfer.h"
#include "core/format.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"
#include "web/http/web_sessions.h"

namespace {

int32_t session_number(const http_session& session, const char* property) {
    auto found = session.properties.find(str(property));
    return found == session.properties.end() ? 0 : found->second.to_int();
}

bool session_reaches(const http_session& session, int32_t account) {
    if (is_system_admin_level(session.level)) return true;
    int32_t domain = session_number(session, "domain");
    if (domain == 0 || account_domain(account) != domain) return false;
    return session.level != session_level_user || session_number(session, "id") == account;
}

// The Refer-To of the transfer: a name-addr or SIP URI as given; a number
// (with or without a domain) becomes the SIP URI a phone would have sent,
// in the user's domain unless it names one.
str refer_target(const str& destination, int32_t account) {
    if (destination.right(1) == ">" || destination.find_char(':') >= 0) return destination;
    if (destination.find_char('@') >= 0) return str("sip:") + destination;
    return str("sip:%s@%s", format_arg_str(destination), format_arg_str(domain_name(account_domain(account))));
}

}  // namespace

str soap_api_refer_call(http_session& session, const str& content) {
    str user, destination;
    for (const soap_child& child : soap_children(content)) {
        if (child.name == "User") user = child.text;
        if (child.name == "Destination") destination = child.text;
    }
    int32_t account = find_account_by_address(user);
    if (account != 0 && session_reaches(session, account)) {
        db_table& legs = memory_table(table_id::legs);
        int32_t leg = legs.find(str("ext"), str(account, 0));
        if (leg != 0)
            handle_refer_request(
                refer_request{legs.get(leg, str("id")), refer_target(destination, account), str(), str(), 0});
    }
    return soap_reply("ReferCallResponse", str());
}
