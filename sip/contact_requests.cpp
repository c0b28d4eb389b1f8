// Requests to a registered or subscribed device.
#include "sip/contact_requests.h"

#include "channel/server_settings.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "sip/local_cseq.h"
#include "sip/send_packet.h"

namespace {
name_addr contact_template() {
    sip_uri uri(str("sip"), str(), str("{x-pre-adr}"), str("{x-pre-port}"));
    uri.set_parameter(str("transport"), str("{x-pre-trans}"));
    return name_addr::from_uri(uri);
}

str subscription_state(const reg_instance& b, const str& event) {
    if (b.event.empty() || !(event == b.event) || !b.removal_timer.is_armed()) return str();
    int32_t remaining = seconds_until_timeout(b.removal_timer) - srv_read_registry(setting_reg_grace).to_int();
    if (remaining > 0) return str("active;expires=%d", format_arg_int(remaining));
    return str("terminated;reason=noresource");
}
}  // namespace

void send_notify_to_contact(reg_instance& b, const str& event, const str& content_type, const str& body) {
    str call_id = b.call_id;
    if (b.event.empty())
        call_id = random_alnum(10) + "@pbx";
    else
        add_local_cseq(b.call_id, b.to.tag());
    sip_message notify = sip_message::request(str("NOTIFY"), b.to, b.from, call_id, str("NOTIFY"));
    notify.contact().push_back(contact_template());
    notify.add_header(str("Event"), str("o"), event);
    notify.bodies().push_back(sip_body_part(body, content_type));
    if (content_type_base(content_type) == "multipart/mixed") notify.add_header(str("MIME-Version"), str(), str("1.0"));
    str state = subscription_state(b, event);
    if (state.empty()) {
        state = str("terminated;reason=noresource");
        notify.to().set_tag(str());
    }
    notify.add_header(str("Subscription-State"), str(), state);
    notify.set_cseq(static_cast<uint32_t>(b.notify_cseq++));
    send_to_contact(b, notify);
}

void send_message_to_contact(reg_instance& b, const str& method, const str& to, const str& from,
                             const str& call_id, const str& content_type, const str& body,
                             const std::map<str, str>& headers) {
    name_addr sender(from);
    if (sender.tag().empty()) sender.set_tag(str("%d", format_arg_int(random_int())));
    sip_message request = sip_message::request(method, sender, name_addr(to), call_id, method);
    for (const auto& [name, value] : headers) request.add_header(name, str(), value);
    request.contact().push_back(contact_template());
    request.bodies().push_back(sip_body_part(body, content_type));
    send_to_contact(b, request);
}

void send_refer_to_contact(const reg_instance& b, const str& party, const str& refer_to) {
    name_addr from(party);
    if (from.tag().empty()) from.set_tag(str("%d", format_arg_int(random_int())));
    name_addr to(party);
    to.set_tag(str());
    // A Call-ID of its own: each REFER starts an implicit subscription at
    // the device (RFC 3515 section 2.4.4), which must not meet another.
    sip_message refer = sip_message::request(str("REFER"), from, to, random_alnum(10) + "@pbx", str("REFER"));
    refer.add_header(str("Refer-To"), str(), refer_to);
    refer.contact().push_back(contact_template());
    send_to_contact(b, refer);
}

void send_to_contact(const reg_instance& b, sip_message& request) {
    const int32_t domain = static_cast<int32_t>(b.domain_id);
    if (b.route_set.empty()) {
        log_domain_message(log_category::sip, 5, domain, "Empty Route set, not sending NOTIFY");
        return;
    }
    const std::vector<name_addr>& routes = b.route_set;
    request.route().clear();
    if (routes.front().uri().has_parameter(str("lr"))) {
        request.route().assign(routes.begin(), routes.end() - 1);
        request.request_uri = routes.back().uri();
        request.strict_route = false;
    } else {
        request.request_uri = routes.front().uri();
        request.route().assign(routes.begin() + 1, routes.end());
        request.strict_route = true;
    }
    if (b.nat_detected) {
        request.outbound_proxy = str("sip:") + b.source_address.to_string() + ";transport=" + transport_name(b.transport);
        log_domain_message(log_category::sip, 9, domain, "Using outbound proxy %s because of flow-label",
                           format_arg_str(request.outbound_proxy));
    }
    request.connection = b.connection;
    request.domain = b.domain_id;
    request.credentials.clear();
    for (const str_pair& pair : b.credentials)
        if (pair.name == b.auth_user) request.credentials.push_back(pair);
    send_packet(request);
}
