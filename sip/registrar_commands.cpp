// The control half's commands to the registrar.
#include "sip/registrar_commands.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "channel/credential_pairs.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/format.h"
#include "core/log.h"
#include "sip/contact_requests.h"
#include "sip/inbound_registrations.h"
#include "sip/registrar.h"

// Stores the answer to a policy question in the binding, then runs the requests that waited for
// it. The fields are filled before the queue runs, because handle_register_request gets the same
// binding and must meet the new policy.
void soap_register_policy_set(const str& payload) {
    msg_fields f(payload);
    str call_id = f.text(msg_tag::port);
    reg_instance* b = find_reg_instance(call_id);
    if (!b) {
        log_message(log_category::sip, 4, "SetRegisterPolicy: Call-ID not found");
        return;
    }
    b->policy_known = true;
    b->allowed = f.flag(msg_tag::accepted);
    b->domain_id = f.to_unsigned(msg_tag::domain);
    // Without the flag the countdown keeps its value; the answer does not restart it.
    if (f.flag(msg_tag::unchecked)) b->reauth_countdown = -1;
    // A refusal leaves networks, realm and credentials as they were before, so they have to be
    // read together with allowed.
    if (b->allowed) {
        b->allowed_networks = f.text(msg_tag::networks);
        b->realm = f.text(msg_tag::realm);
        make_credential_pairs(f, b->credentials);
    }
    // Taken out first: processing may not queue for the policy again, but
    // the queue must not change under the walk either way.
    std::vector<sip_message> waiting;
    // The swap leaves the binding's queue empty and hands the requests to this function, which
    // frees them when it returns.
    waiting.swap(b->waiting_for_policy);
    for (sip_message& request : waiting) handle_register_request(*b, request);
}

void soap_register_response(const str& payload) {
    msg_fields f(payload);
    str call_id = f.text(msg_tag::port);
    reg_instance* b = find_reg_instance(call_id);
    if (!b) {
        log_message(log_category::soap, 7, "RegisterResponse: Can't find Call-ID %s", format_arg_str(call_id));
        return;
    }
    // A missing status means success; one that is present goes on as it was sent, so 403 stays
    // 403.
    int32_t status = f.has(msg_tag::status) ? f.to_int(msg_tag::status) : 200;
    register_response(*b, f.to_unsigned(msg_tag::cseq), status, f.text(msg_tag::reason), f.to_int(msg_tag::expiry));
}

void soap_set_password(const str& payload) {
    msg_fields f(payload);
    reg_instance* b = find_reg_instance(f.text(msg_tag::registration));
    if (!b) return;
    make_credential_pairs(f, b->credentials);
    // Zero also replaces the -1 that a policy answer marked unchecked may have left here, so new
    // credentials bring authentication back for such a binding.
    b->reauth_countdown = 0;
}

void soap_terminate_subscription(const str& payload) {
    msg_fields f(payload);
    end_device_subscription(f.text(msg_tag::device_mac), f.text(msg_tag::url), f.text(msg_tag::contact) == "true");
}

void soap_send_notify(const str& payload) {
    msg_fields f(payload);
    str call_id = f.text(msg_tag::port);
    reg_instance* b = find_reg_instance(call_id);
    if (!b) {
        log_message(log_category::general, 8, "Did not find call-id %s", format_arg_str(call_id));
        return;
    }
    send_notify_to_contact(*b, f.text(msg_tag::event), f.text(msg_tag::setting), f.text(msg_tag::body));
}

void soap_send_message(const str& payload) {
    msg_fields f(payload);
    std::vector<str> listed = f.all(msg_tag::registration);
    // The set drops repeats and sorts: b, a, b becomes a, b.
    std::set<str> targets(listed.begin(), listed.end());
    std::map<str, str> headers;
    for (const str& item : f.all(msg_tag::extra_header)) {
        // An extra header is a field list packed inside one item, so it gets a parser of its own.
        msg_fields h(item);
        headers[h.text(msg_tag::name)] = h.text(msg_tag::value);
    }
    // Names the request being sent, not a binding; the targets share this one Call-ID.
    const str call_id = f.text(msg_tag::port);
    for (const str& target : targets) {
        reg_instance* b = find_reg_instance(target);
        if (!b) {
            log_message(log_category::general, 8, "Send Message: Did not find call-id %s", format_arg_str(call_id));
            // A target that is not found does not keep the remaining ones from getting the
            // request.
            continue;
        }
        send_message_to_contact(*b, f.text(msg_tag::method), f.text(msg_tag::to), f.text(msg_tag::from), call_id,
                                f.text(msg_tag::setting), f.text(msg_tag::body), headers);
    }
}
