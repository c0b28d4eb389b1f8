// The SOAP API's entry and its table of actions (see the header).
#include "interfaces/soap/soap_request.h"

#include "core/format.h"
#include "core/log.h"
#include "core/xml.h"
#include "interfaces/soap/soap_accounts.h"
#include "interfaces/soap/soap_conferences.h"
#include "interfaces/soap/soap_credit.h"
#include "interfaces/soap/soap_csta_requests.h"
#include "interfaces/soap/soap_dial_plans.h"
#include "interfaces/soap/soap_domains.h"
#include "interfaces/soap/soap_extension_parameters.h"
#include "interfaces/soap/soap_extensions.h"
#include "interfaces/soap/soap_refer_call.h"
#include "interfaces/soap/soap_registrations.h"
#include "interfaces/soap/soap_tables.h"
#include "interfaces/soap/soap_trunks.h"
#include "interfaces/soap/soap_vocabulary.h"
#include "web/http/log_masking.h"
#include "web/http/web_sessions.h"

namespace {

// Who may run an action: any session (also the temporary one of a request
// without a login), or the super administrator's and the system
// administrators' sessions.
enum class soap_access : uint8_t { any, system_admin };

using soap_action = str (*)(http_session& session, const str& content);
using soap_csta_action = soap_csta_reply (*)(http_session& session, const str& content);

// A row fills either `handle` or `csta`. `run_body` tests `handle` first, so a row with both would
// never reach its CSTA function.
struct soap_action_row {
    const char* name;
    soap_access access;
    // The complete reply of one of the API's own actions (200 "Ok"), or the
    // status, reason and document of a CSTA request.
    soap_action handle;
    // The default lets the rows of the API's own actions end after `handle`; a CSTA row has to
    // give null for `handle` explicitly.
    soap_csta_action csta = nullptr;
};

// Uses `find` because the session is const and must not gain an entry. A missing property reads as
// 0, the same as "no domain" or "no account".
int32_t request_session_property(const http_session& session, const char* name) {
    auto found = session.properties.find(str(name));
    return found == session.properties.end() ? 0 : found->second.to_int();
}

// The CSTA requests act for the session's domain, and a user's session for
// its own account.
int32_t session_domain(const http_session& session) { return request_session_property(session, "domain"); }
// For any other session level the CSTA functions get 0 in place of an account number.
int32_t acting_user(const http_session& session) {
    return session.level == session_level_user ? request_session_property(session, "id") : 0;
}

// Names are matched without regard to case, so "MakeCall" finds the "makecall" row. The lambdas
// adapt functions with other parameters to the two pointer types; they must stay without captures,
// or they would not convert to plain function pointers. Rows open to any session get no further
// check in `run_body`, so their functions receive the session, or the domain and user taken from
// it, and any narrower limit has to be applied there.
constexpr soap_action_row action_rows[] = {
    {"ReferCallRequest", soap_access::any, soap_api_refer_call},
    {"DBSet", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_db_set(c); }},
    {"DBGet", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_db_get(c); }},
    {"GetRegistrations", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_get_registrations(c); }},
    {"GetRegistrationCount", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_get_registration_count(c); }},
    {"DBSearch", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_db_search(c); }},
    {"SetExtensionParameterRequest", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_set_extension_parameter(c); }},
    {"ResetExtensionParameterRequest", soap_access::system_admin, soap_api_reset_extension_parameter},
    {"DBIndex", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_db_index(c); }},
    {"makecall", soap_access::any, nullptr,
     [](http_session& s, const str& c) { return soap_api_make_call(session_domain(s), acting_user(s), c); }},
    {"ClearCall", soap_access::any, nullptr,
     [](http_session& s, const str& c) { return soap_api_clear_call(session_domain(s), acting_user(s), c); }},
    {"DirectedPickup", soap_access::any, nullptr,
     [](http_session& s, const str& c) { return soap_api_directed_pickup(session_domain(s), acting_user(s), c); }},
    {"transfercall", soap_access::any, nullptr,
     [](http_session& s, const str& c) { return soap_api_transfer_call(session_domain(s), acting_user(s), c); }},
    {"getdonotdisturb", soap_access::any, nullptr,
     [](http_session& s, const str& c) { return soap_api_get_do_not_disturb(session_domain(s), acting_user(s), c); }},
    {"setdonotdisturb", soap_access::any, nullptr,
     [](http_session& s, const str& c) {
         // The two set requests get the session itself as well as the domain and user drawn from
         // it; the other CSTA rows pass only those two.
         return soap_api_set_do_not_disturb(session_domain(s), acting_user(s), s, c);
     }},
    {"getforwarding", soap_access::any, nullptr,
     [](http_session& s, const str& c) { return soap_api_get_forwarding(session_domain(s), acting_user(s), c); }},
    {"setforwarding", soap_access::any, nullptr,
     [](http_session& s, const str& c) { return soap_api_set_forwarding(session_domain(s), acting_user(s), s, c); }},
    {"CreateExtension", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_create_extension(c); }},
    {"DeleteExtension", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_delete_extension(c); }},
    {"CreatePaging", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_create_paging(c); }},
    {"DeletePaging", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_delete_paging(c); }},
    {"CreateDialplan", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_create_dialplan(c); }},
    {"DeleteDialplan", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_delete_dialplan(c); }},
    {"CreateTrunk", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_create_trunk(c); }},
    {"DeleteTrunk", soap_access::system_admin, soap_api_delete_trunk},
    {"AddCredit", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_add_credit(c); }},
    {"CountRegistrations", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_count_registrations(c); }},
    {"CreateDomain", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_create_domain(c); }},
    {"DeleteDomain", soap_access::system_admin, [](http_session&, const str& c) { return soap_api_delete_domain(c); }},
    {"CreateAccount", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_create_account(c); }},
    {"ModifyAccount", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_modify_account(c); }},
    {"DeleteAccount", soap_access::system_admin,
     [](http_session&, const str& c) { return soap_api_delete_account(c); }},
    {"ScheduleConference", soap_access::any, soap_api_schedule_conference},
    {"ModifyConference", soap_access::any, soap_api_modify_conference},
    {"DeleteConference", soap_access::any, soap_api_delete_conference},
};
// Adding or removing a row fails the build until this number is changed with it.
static_assert(sizeof(action_rows) / sizeof(action_rows[0]) == 35);

// The level matters only for rows marked `system_admin`; a new row that changes system data needs
// that mark, since this is the only access test made before its function runs.
bool may_use(const soap_action_row& row, const http_session& session) {
    return row.access == soap_access::any || is_system_admin_level(session.level);
}

// Runs the Body's actions, each answer replacing the one before.
void run_body(http_session& session, const str& body, int32_t& status, str& reason, str& reply) {
    // Every child is carried out, even though one answer survives: a Body with CreateDomain
    // followed by CountRegistrations makes the domain but returns only the count. Status and
    // reason likewise come from the last action that ran.
    for (const soap_child& element : soap_children(body)) {
        for (const soap_action_row& row : action_rows) {
            if (!element.name.equals_nocase(row.name)) continue;
            // Leaves the row loop without touching status, reason or reply. A refused action
            // therefore looks to the client exactly like an unknown one, and neither is logged
            // here.
            if (!may_use(row, session)) break;
            if (row.handle) {
                // These functions report failure inside the reply, as Index 0 or Ok false, so the
                // status is 200 even when the action did nothing.
                reply = row.handle(session, element.content);
                status = 200;
                reason = "Ok";
            } else if (row.csta) {
                // A CSTA function decides its own status, so unlike the branch above a failure can
                // show in the HTTP status as well as in the document.
                soap_csta_reply answer = row.csta(session, element.content);
                status = answer.status;
                reason = answer.reason;
                reply = answer.document;
            }
            break;
        }
    }
}

}  // namespace

// The three outputs are written only for a wrong root element or by an action that ran. The caller
// has to set them beforehand, because an Envelope without a known and permitted action leaves them
// as they were.
void soap_process_request(http_session& session, const str& request, int32_t& status, str& reason, str& reply) {
    // Logged ahead of parsing, so a request with a wrong root element is recorded too. The text
    // passes through `mask_xml` first, and any further logging of the raw request would need the
    // same step.
    log_attached_lazy(log_category::soap, 5, [&] {
        return log_attached_line{str("Receive SOAP request via HTTP interface"), mask_xml(request)};
    });
    xml_node root(request, 1);
    // Compares the name without its namespace prefix, so "soap:Envelope" and "Envelope" are both
    // accepted; the log line below shows the name in full.
    if (!soap_local_name(root.name()).equals_nocase("Envelope")) {
        status = 500;
        reason = "Not Implemented";
        log_message(log_category::soap, 5, "SOAP: Unrecognized type %s, expect envelope", format_arg_str(root.name()));
        return;
    }
    // Only direct children named "Body" are run, and a Header is passed over. Should there be
    // several, they run in document order and share the same outputs, so the last answer wins
    // across them too.
    for (const soap_child& part : soap_children(root.content()))
        if (part.name.equals_nocase("Body")) run_body(session, part.content, status, reason, reply);
}
