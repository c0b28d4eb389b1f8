// Inbound REGISTER and SUBSCRIBE requests.
#include "sip/inbound_registrations.h"

#include <map>

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/address_text.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/quoted_text.h"
#include "core/split_join.h"
#include "core/timer.h"
#include "sip/dialog_hashes.h"
#include "sip/load_shedding.h"
#include "sip/registrar.h"
#include "sip/send_packet.h"

namespace {
// The call port index that names no port.
constexpr int32_t no_call_port = 1024;
// Counted from the latest request: store_device_subscription arms the timer again for a phone that
// repeats its SUBSCRIBE.
constexpr int32_t device_subscription_life_s = 30;

// State of one device, from its first request until the timer or a reset erases it. Between calls
// at most one of the two flags is true: answer_pending means the 200 is still owed, terminated
// means the end has already come, so later requests are answered on arrival.
struct device_subscription {
    sip_message request;
    sip_uri contact;
    str event;
    timeout expiry_timer;
    bool terminated = false;
    bool answer_pending = false;
};

// Keyed by MAC exactly as given. forward_registration stores the key in upper case, so a caller
// that ends or drops a subscription must pass it in upper case too, or the lookup finds nothing.
std::map<str, device_subscription>& device_subscriptions() {
    static no_destroy<std::map<str, device_subscription>> m;
    return m.value;
}

// sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}
sip_uri device_contact_template() {
    sip_uri uri(str("sip"), str(), str("{x-pre-adr}"), str("{x-pre-port}"));
    uri.set_parameter(str("transport"), str("{x-pre-trans}"));
    return uri;
}

// Builds the 200 from the kept copy of the request, so it can go out long after the request itself
// was processed. It returns over the connection and to the source that request came from. Both
// d.request and d.contact must be set before the call.
void answer_device(const device_subscription& d) {
    sip_message answer = sip_message::response(200, str("Ok"), d.request);
    answer.contact().push_back(name_addr::from_uri(d.contact));
    send_sip_via_ctrl(0, no_call_port, d.request.connection, d.request.source, answer.print(str("udp")),
                      d.request.cseq_method(), 0, false);
}

// The value of a ";"-separated name=value parameter of an Event value,
// without enclosing double quotes.
str event_parameter(const str& event, const char* name) {
    str wanted(name);
    // The first part is the package name, not a parameter, and is skipped. From
    // ua-profile;vendor="abc";model=x1 the name vendor gives abc and model gives x1. A parameter
    // without "=" gives an empty text, just as a missing one does.
    bool first = true;
    for (const str& part : split(event, ';')) {
        if (first) {
            first = false;
            continue;
        }
        int eq = part.find_char('=');
        str key = (eq < 0 ? part : part.left(eq)).trim_set(whitespace_str);
        // Phones write the values quoted or bare; the report carries them bare.
        if (!key.equals_nocase(wanted)) continue;
        str value = eq < 0 ? str() : part.mid(eq + 1).trim_set(whitespace_str);
        return value.left(1) == "\"" ? unquote(value) : value;
    }
    return str();
}

// The host of a URI as an address and its port; false when the host is not
// an address.
bool contact_destination(const sip_uri& uri, ip_adr& out) {
    str host = uri.host_lowercase();
    // An IPv6 host stands in brackets inside a URI; they are cut off before the text is tested and
    // parsed as an address.
    if (host.left(1) == "[" && host.right(1) == "]") host = host.substr(1, host.length() - 2);
    if (is_host_name(host)) return false;
    str port = uri.get_port();
    out = ip_adr::from_bytes(parse_ip_address(host), port.empty() ? 5060 : port.to_int());
    return true;
}

void answer(sip_message& request, int32_t status, const char* reason) {
    sip_message a = sip_message::response(status, str(reason), request);
    send_packet(a);
}

// Step 5: the binding's source changed.
void note_source_change(reg_instance& b, sip_message& request) {
    // The key must be taken from the binding while it still holds the old transport and address;
    // forward_registration overwrites both right after this call. A binding that was never
    // answered moves without a log line or e-mail, but its old index entry is removed all the
    // same.
    str old_key = reg_source_key(b.transport, b.source_address);
    if (b.answered) {
        str line("Source address for %s has changed from %s:%s to %s:%s",
                 format_arg_str(request.from().uri().to_string()), format_arg_str(transport_name(b.transport)),
                 format_arg_str(b.source_address.to_string()), format_arg_str(transport_name(request.transport)),
                 format_arg_str(request.source.to_string()));
        log_domain_message_lazy(log_category::reg, 3, static_cast<int32_t>(b.domain_id), [&] { return line; });
        if (request.method == "REGISTER" && !request.websocket)
            report_admin_email(static_cast<int32_t>(b.domain_id), str("email_address_change"),
                               str("Address change for %s", format_arg_str(request.from().uri().to_string())), line,
                               request.text());
    }
    unfile_reg_source(old_key, b.call_id);
}
}  // namespace

bool arrived_with_to_tag(const sip_message& request) {
    if (request.text().empty()) return !request.to().tag().empty();
    // The received text still holds the To as it came; only it is read.
    return !sip_message::parse_text(request.text()).to().tag().empty();
}

// Sorts the request into one of three ends: kept as a device subscription, refused or answered
// here, or handed to the registrar with its binding brought up to date. The checks that refuse
// come before reg_instance_for, so a refused request leaves no new binding behind.
void forward_registration(sip_message& request) {
    str event = request.get_header(str("Event"), str("o"));
    int semi = event.find_char(';');
    str package = (semi < 0 ? event : event.left(semi)).trim_set(whitespace_str).to_lower();

    str user = request.request_uri.get_user();
    // The last 12 characters of the user part are taken as the MAC, whatever prefix stands before
    // them, and upper-cased so that one device has one key. A ua-profile request with a shorter
    // user part falls through to the ordinary registration path.
    if (package == "ua-profile" && user.length() >= 12) {
        str mac = user.right(12).to_upper();
        // At the limit a device that is already held still gets through, because its request
        // replaces an entry and does not make the map grow.
        if (device_subscriptions().size() >= device_subscription_limit && !device_subscriptions().count(mac)) {
            log_message(log_category::sip, 4, "%d device subscriptions held, the one of %s is refused",
                        format_arg_int(static_cast<int32_t>(device_subscriptions().size())), format_arg_str(mac));
            answer_overloaded(request);
            return;
        }
        report_device_subscription(ip_bytes_to_string(request.source.address, true), mac,
                                   event_parameter(event, "vendor"), event_parameter(event, "model"),
                                   event_parameter(event, "version"));
        store_device_subscription(mac, request, event);
        return;
    }

    int usable = 0;
    bool wildcard = false;
    for (const name_addr& c : request.contact()) {
        if (c.to_string().trim_set(whitespace_str) == "*") {
            wildcard = true;
            continue;
        }
        str scheme = c.uri().get_scheme().to_lower();
        // A Contact whose URI carries expires=0 is not counted, so a request that drops an old
        // Contact and brings one new one still has exactly one usable Contact and passes.
        if ((scheme == "sip" || scheme == "sips") && !(c.uri().get_parameter(str("expires")) == "0")) ++usable;
    }
    if (usable != 1) {
        if (wildcard)
            answer(request, 200, "Ok");
        else
            answer(request, 500, "Expecting One Contact");
        return;
    }

    reg_instance* b = find_reg_instance(request.call_id());
    // Transport and source are compared together, so the same address and port over another
    // transport is a change as well. This has to run before the binding's fields are overwritten
    // below.
    if (b && (b->transport != request.transport || !(b->source_address == request.source)))
        note_source_change(*b, request);
    if (!b && request.method == "SUBSCRIBE") {
        str resubscribe = srv_read_registry(setting_resubscribe);
        // A SUBSCRIBE inside a dialog for which no binding exists gets 410, which tells the phone
        // to subscribe anew. The setting "false" turns this off; a positive number is sent as
        // Retry-After, so "120" gives 120 seconds, and a number of zero or less gives 3600.
        if (!(resubscribe == "false") && arrived_with_to_tag(request)) {
            int32_t seconds = resubscribe.to_int();
            sip_message gone = sip_message::response(410, str("Gone"), request);
            gone.add_header(str("Retry-After"), str(), str("%d", format_arg_int(seconds > 0 ? seconds : 3600)));
            send_packet(gone);
            return;
        }
    }
    // Only a request that would add a binding is tested for room; one with a known Call-ID goes on
    // even when the registrar is full.
    if (!b && !reg_room_for_binding(reg_source_key(request.transport, request.source))) {
        answer_overloaded(request);
        return;
    }
    reg_instance& binding = b ? *b : reg_instance_for(request.call_id());
    binding.transport = request.transport;
    binding.source_address = request.source;
    binding.call_id = request.call_id();
    // Files the Call-ID under the new source key. After a change, note_source_change has already
    // removed the entry under the old key, so the index does not keep both.
    file_reg_source(reg_source_key(request.transport, request.source), binding.call_id);
    handle_register_request(binding, request);
}

void store_device_subscription(const str& mac, const sip_message& request, const str& event) {
    // An entry already held is reused, and its terminated flag survives. A phone that asks again
    // after the end is therefore answered below at once and not left waiting.
    device_subscription& d = device_subscriptions()[mac];
    d.request = request;
    d.expiry_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(device_subscription_life_s)),
                            callback_argument(static_cast<callback_fn_str>(drop_device_subscription), mac));
    d.event = event;
    d.contact = device_contact_template();
    d.answer_pending = !d.terminated;
    // Comes last because answer_device reads the request and the contact set above.
    if (d.terminated) answer_device(d);
}

// Also clears the memory of an earlier end: the next request of this device starts a fresh entry
// that waits for its answer again.
void drop_device_subscription(const str& mac) { device_subscriptions().erase(mac); }

// The owed 200 goes out before the NOTIFY. A second call for the same device sends another NOTIFY
// but no second 200, and a MAC that is not held is ignored.
void end_device_subscription(const str& mac, const str& body, bool to_contact) {
    auto it = device_subscriptions().find(mac);
    if (it == device_subscriptions().end()) return;
    device_subscription& d = it->second;
    d.terminated = true;
    if (d.answer_pending) {
        d.answer_pending = false;
        answer_device(d);
    }
    // Without a Contact there is no request URI for a NOTIFY, so the device gets just the 200.
    if (d.request.contact().empty()) return;

    // To and From of the kept request change places because the NOTIFY runs in the opposite
    // direction; the Call-ID stays the same, which ties it to the subscription.
    sip_message notify =
        sip_message::request(str("NOTIFY"), d.request.to(), d.request.from(), d.request.call_id(), str("NOTIFY"));
    notify.set_cseq(1);
    notify.request_uri = d.request.contact().front().uri();
    notify.contact().push_back(name_addr::from_uri(d.contact));
    notify.add_header(str("Subscription-State"), str(), str("terminated;reason=timeout"));
    notify.add_header(str("Event"), str("o"), d.event);
    notify.bodies().push_back(sip_body_part(body, str("application/url")));
    notify.via().push_back(str("SIP/2.0/UDP %s:%s;branch=%s", format_arg_str(d.contact.host_lowercase()),
                               format_arg_str(d.contact.get_port()), format_arg_str(branch_key(notify))));

    ip_adr destination = d.request.source;
    // The source stays the destination unless the Contact is asked for and holds an address. A
    // host name is not resolved: the NOTIFY is then logged and dropped, although the 200 may
    // already have gone out.
    if (to_contact && !contact_destination(d.request.contact().front().uri(), destination)) {
        log_message(log_category::sip, 4, "Device subscription %s: Contact %s is no address", format_arg_str(mac),
                    format_arg_str(d.request.contact().front().uri().to_string()));
        return;
    }
    send_sip_via_ctrl(0, no_call_port, d.request.connection, destination, notify.print(str("udp")), str("NOTIFY"), 0,
                      false);
}

// Sends nothing: phones still waiting for their 200 do not get one from here.
void reset_device_subscriptions() { device_subscriptions().clear(); }

int device_subscription_count() { return static_cast<int>(device_subscriptions().size()); }
