// A trunk's registration and discovery.
#include "trunks/trunk_registration.h"

#include "channel/message.h"
#include "channel/reports.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/random.h"
#include "core/split_join.h"
#include "core/clock.h"
#include "core/timer.h"
#include "crypto/digest.h"
#include "sip/digest_auth.h"
#include "sip/digest_gates.h"
#include "sip/inbound_processing.h"
#include "sip/local_cseq.h"
#include "sip/send_packet.h"
#include "sip/server_identity.h"
#include "trunks/server_trunks.h"
#include "trunks/trunk_address_index.h"
#include "trunks/trunk_keep_alive.h"

namespace {

// Used after a failed registration and after a success without a usable interval. The log line and
// the status text of a failure spell out 60 seconds themselves, so a new value means changing them
// too.
constexpr int32_t retry_after_s = 60;

// The text without blanks, tabs, CR and LF, also inside.
str without_blanks(const str& text) {
    std::string out;
    for (char c : text.view())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
    return str(out.c_str(), static_cast<int>(out.size()));
}

// A SIP token (RFC 3261 section 25.1): what a header name may be.
bool sip_token(const str& text) {
    // An empty name is no token; apply_other_headers relies on this for a line whose name part
    // consists of blanks only.
    if (text.empty()) return false;
    for (char c : text.view()) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("-.!%*_+`'~").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// reg_registrar as the host and port of a "sip" URI.
sip_uri registrar_uri(const trunk& t) { return sip_uri(str("sip:") + t.reg_registrar); }

// Sends the address set that identification uses for this trunk: the trusted one without aadr, the
// inbound one with it. The metrics stay empty when no registration answer is being reported.
void post_trunk_status(const trunk& t, const str& status, const str& minor, const str& metrics = str()) {
    const std::set<str>& addresses = t.aadr.empty() ? t.trusted_addresses : t.inbound_addresses;
    report_trunk_status(t.id.to_int(), status, minor, metrics, addresses);
}

// Declared ahead because arm_refresh needs it as the timer's callback, while its own work leads
// back to arm_refresh.
void refresh_procedure(const str& id);

void arm_refresh(trunk& t, int32_t seconds) {
    t.refresh_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(seconds)),
                             callback_argument(refresh_procedure, t.id));
}

// Timer callback: known by this name in the timer statistics.
void refresh_procedure(const str& id) {
    trunk* t = find_server_trunk(id);
    if (!t) {
        log_message(log_category::trunk, 1, "Refresh Procedure: could not find the trunk %s", format_arg_str(id));
        return;
    }
    log_message(log_category::trunk, 8, "Trunk %s: Preparing for re-registration", format_arg_str(id));
    // A registered trunk with a known flow registers again directly. After a failure the flow has
    // been cleared, so the retry starts with discovery and can arrive at another destination;
    // discovery then registers by itself.
    if (t->registered && t->learned_proxy.is_set())
        send_trunk_register(*t);
    else
        discover_trunk(*t);
}

// The administrator's extra header lines, cleaned.  The names of Supported,
// Allow, Accept, User-Agent, Require and Expires replace the defaults; a
// line that would not make a well-formed header is dropped with a log line
// (nothing from the row can add a header line of its own).
void apply_other_headers(const trunk& t, sip_message& request, str_pair_list& defaults) {
    for (const str& line : split(t.other_headers, '\n')) {
        const int colon = line.find_char(':');
        // Lines without a colon, empty ones included, and lines that start with one are skipped
        // without a log entry.
        if (colon <= 0) continue;
        const str name = without_blanks(line.left(colon));
        // Blanks inside the value go too, so "a, b" is sent as "a,b". CR is removed as well, which
        // takes care of lines that ended in CR LF; a NUL is caught by the test below.
        const str value = without_blanks(line.mid(colon + 1));
        if (!sip_token(name) || value.view().find('\0') != std::string_view::npos) {
            log_domain_message(log_category::trunk, 3, static_cast<int32_t>(t.domain),
                               "Trunk %s: dropping the malformed header line of other_headers",
                               format_arg_str(t.name));
            continue;
        }
        const str lower = name.to_lower();
        bool replaced = false;
        // Names are compared without regard to case. Proxy-Require is in the list too, so a line
        // can replace the trunk's own value. An empty value removes a default, since
        // send_trunk_register adds only non-empty ones.
        for (str_pair& d : defaults)
            if (d.name.to_lower() == lower) {
                d.value = value;
                replaced = true;
            }
        if (!replaced) request.add_header(name, str(), value);
    }
}

name_addr registration_contact(const trunk& t) {
    if (!t.contact_header.empty()) {
        // A configured contact that begins with "<" is taken as a whole name-addr with its
        // parameters; otherwise it is a bare URI. Neither gets the "line" parameter added here.
        if (t.contact_header.view()[0] == '<') return name_addr(t.contact_header);
        return name_addr::from_uri(sip_uri(t.contact_header));
    }
    // An authentication name with an "@" cannot serve as the user part of the URI, so the account
    // is used then.
    const bool own_user = !t.reg_auth_user.empty() && t.reg_auth_user.find_char('@') < 0;
    sip_uri uri(str("sip"), own_user ? t.reg_auth_user : t.reg_account, str("{x-pre-adr}"), str("{x-pre-port}"));
    uri.set_parameter(str("transport"), str("{x-pre-trans}"));
    // The token comes back in the Request-URI of requests sent to this contact, where find_trunk
    // reads it. granted_interval also uses it to tell the trunk's own binding from others.
    uri.set_parameter(str("line"), t.line);
    name_addr contact = name_addr::from_uri(uri);
    if (t.no_uuid && !t.uuid.empty())
        contact.add_parameter(str("+sip.instance"), str("\"<urn:uuid:%s>\"", format_arg_str(t.uuid)));
    return contact;
}

// The refresh interval a success grants (0: none).
int32_t granted_interval(const trunk& t, const sip_message& p) {
    // An OPTIONS trunk registers nothing, so its answer grants no interval and a fixed one is
    // used.
    if (t.type == "options") return 60;
    const std::vector<name_addr>& contacts = p.contact();
    // An answer without a contact yields 0, which the caller treats like a failure and retries.
    if (contacts.empty()) return 0;
    if (contacts.size() == 1) {
        str e = contacts.front().get_parameter(str("expires"));
        // The contact's own parameter wins over the Expires header: "expires=300" with a header of
        // 3600 gives 300.
        return (e.empty() ? p.expires() : e).to_int();
    }
    // With several bindings only the one carrying this trunk's line counts; the others may belong
    // to other devices on the account.
    if (!t.line.empty())
        for (const name_addr& c : contacts)
            if (c.uri().get_parameter(str("line")) == t.line) return c.get_parameter(str("expires")).to_int();
    log_message(log_category::sip, 4, "Registrar returned %d bindings, but line parameter has been erased",
                format_arg_int(static_cast<int32_t>(contacts.size())));
    // When the own binding cannot be told, the shortest interval is taken so that it does not run
    // out unnoticed: 600, 300 and 1800 give 300.
    int32_t r = 0;
    for (const name_addr& c : contacts) {
        const int32_t e = c.get_parameter(str("expires")).to_int();
        if (r == 0 || e < r) r = e;
    }
    return r;
}

// Whitelists one address of the trunk in the control half's access filter.
void whitelist(const trunk& t, const ip_adr& address, int32_t prefix, int32_t kind) {
    report_trust_address(address, prefix, kind, 0, str("Trunk %s", format_arg_str(t.name)));
}

void whitelist_inbound(const trunk& t, const str& entry) {
    const int slash = entry.find_char('/');
    const str host = slash < 0 ? entry : entry.left(slash);
    if (without_blanks(host).empty()) return;
    // An entry whose host part is not a numeric address is skipped, as a prefix can only be
    // reported for address bytes.
    const str bytes = parse_ip_address(without_blanks(host));
    if (bytes.empty()) return;
    // An entry without a slash covers just the one address, a prefix of 32 or 128 bits.
    const int32_t prefix = slash < 0 ? 8 * bytes.length() : entry.mid(slash + 1).to_int();
    // An inbound entry names no transport, so it is reported for both kinds; whitelist_trusted
    // uses 1 for UDP and 2 for the rest.
    for (int32_t kind : {1, 2}) whitelist(t, ip_adr::from_bytes(bytes, 0), prefix, kind);
}

void whitelist_trusted(const trunk& t, const str& entry) {
    // The transport ends at the first colon and the port starts after the last, so the colons of
    // an IPv6 address stay together in between.
    const int colon = entry.find_char(':');
    if (colon < 0) return;
    const str transport = entry.left(colon).to_lower();
    str rest = entry.mid(colon + 1);
    const int port_colon = rest.find_last(str(":"));
    if (port_colon < 0) return;
    str host = rest.left(port_colon);
    if (host.length() > 1 && host.view()[0] == '[') host = host.substr(1, host.length() - 2);
    const str bytes = parse_ip_address(host);
    if (bytes.empty()) return;
    // The prefix also spans the 16 bits of the port, which makes 48 bits for IPv4 and 144 for
    // IPv6, so the report is for this port only.
    whitelist(t, ip_adr::from_bytes(bytes, rest.mid(port_colon + 1).to_int()), 8 * bytes.length() + 16,
              transport == "udp" ? 1 : 2);
}

// The SIP folder's slots.
bool registration_of(const str& call_id, str& mode, int32_t& domain) {
    // Lets inbound processing recognise an answer to a trunk's registration by its Call-ID. For an
    // unknown one mode and domain are left as they were.
    const trunk* t = find_from_index(trunk_call_id_index(), call_id);
    if (!t) return false;
    mode = t->type;
    domain = static_cast<int32_t>(t->domain);
    return true;
}

// An answer whose trunk is no longer in the index is dropped.
void register_response(const str& call_id, sip_message& response) {
    trunk* t = find_from_index(trunk_call_id_index(), call_id);
    if (t) handle_trunk_register_response(*t, response);
}

// Keeps the challenge on the trunk, so that send_trunk_register can answer it in advance the next
// time.
void keep_trunk_digest(const str& call_id, const digest_state& state) {
    trunk* t = find_from_index(trunk_call_id_index(), call_id);
    if (t) t->stored_challenge = state;
}

// Collects in the pending set only. Identification goes on with the old addresses until
// finish_trusted_address puts the new ones in place. The text has the "transport:address:port"
// form that whitelist_trusted takes apart.
void add_to_trusted(const str& id, ip_transport transport, const ip_adr& address) {
    trunk* t = find_server_trunk(id);
    if (t) t->pending_trusted_addresses.insert(ip_transport_text(transport) + ":" + address.to_string());
}

// The counterpart for the extra addresses; it too has no effect before finish_trusted_address.
void add_to_inbound(const str& id, const str& value) {
    trunk* t = find_server_trunk(id);
    if (t) t->pending_inbound_addresses.insert(value);
}

void discover_timed_out(const str& id) { set_trunk_registration_state_timed_out(id); }

}  // namespace

// By default half the granted time. A fraction counts in 256ths, and the minimum applies only
// together with it: 3600 seconds give 1800 without a fraction, 2700 with "192", and 3000 with
// "192" and a minimum of "3000".
int32_t trunk_refresh_delay(int32_t granted, const str& fraction, const str& minimum) {
    int64_t d = granted / 2;
    if (!fraction.empty()) {
        // Computed in 64 bits because the product of two 32-bit values can overflow before the
        // division.
        d = static_cast<int64_t>(fraction.to_int()) * granted / 256;
        if (d < minimum.to_int()) d = minimum.to_int();
    }
    if (d > INT32_MAX) d = INT32_MAX;
    // Never below 1 second: a grant of 1 would halve to 0 and make the timer fire at once.
    return d < 1 ? 1 : static_cast<int32_t>(d);
}

void reset_trunk_registration_dialog(trunk& t) {
    // Does its work once per trunk. Call-ID and tag must stay the same across registrations,
    // because the CSeq count and the index entries hang on them.
    if (!t.reg_call_id.empty()) return;
    t.reg_call_id = random_alnum(8) + "@pbx";
    t.reg_from_tag = str("%d", format_arg_int(random_int()));
    // Derived from the trunk's id rather than drawn at random, so the token is the same after a
    // restart and a contact still held by the registrar keeps leading to this trunk.
    t.line = md5_hex(t.id).left(8).to_lower();
    set_trunk_index(t, trunk_line_index(), t.line);
    set_trunk_index(t, trunk_call_id_index(), t.reg_call_id);
    // Registers the Call-ID and tag for CSeq counting, which handle_trunk_register_response later
    // consults to spot late answers.
    add_local_cseq(t.reg_call_id, t.reg_from_tag);
}

void start_trunk_registration(trunk& t) {
    if (t.disabled) {
        log_domain_message(log_category::trunk, 5, static_cast<int32_t>(t.domain),
                           "Trunk %s is disabled. Not sending registration", format_arg_str(t.name));
        return;
    }
    reset_trunk_registration_dialog(t);
    discover_trunk(t);
}

void discover_trunk(trunk& t) {
    // Repeated here because refresh_procedure calls this function without going through
    // start_trunk_registration.
    reset_trunk_registration_dialog(t);
    // Starts from empty sets, so addresses that no longer resolve drop out when the result is
    // taken over.
    t.pending_trusted_addresses.clear();
    t.pending_inbound_addresses.clear();
    // With no proxy and no extra addresses there is nothing to resolve, so the discovery counts as
    // finished with empty sets. That call also goes on to the registration.
    if (t.outbound_proxy.empty() && t.aadr.empty()) {
        log_message(log_category::trunk, 8, "Trunk %s: no need to send discover message", format_arg_str(t.id));
        finish_trusted_address(t.id);
        return;
    }
    const name_addr anonymous(str("<sip:anonymous@anonymous.invalid>"));
    sip_message d = sip_message::request(str("DISCOVER"), anonymous, anonymous, t.reg_call_id, str("DISCOVER"));
    d.outbound_proxy = t.outbound_proxy;
    for (const str& entry : split(t.aadr, ' ')) {
        const str clean = without_blanks(entry);
        // One line per extra address; repeated blanks in aadr give empty pieces, which are left
        // out.
        if (!clean.empty()) d.discover += str("discover %s\r\n", format_arg_str(clean));
    }
    const sip_uri registrar = registrar_uri(t);
    d.request_uri = sip_uri(str("sip"), str(), registrar.host_lowercase(), registrar.get_port());
    // The trunk's id travels with the message, as the slots that collect the results find the
    // trunk by it.
    d.connection_name = t.id;
    d.domain = t.domain;
    // Set before sending, so a timeout reported during send_packet would not be overwritten by
    // this state.
    t.registration_state = trunk_registration_state::discovering;
    log_message(log_category::trunk, 8, "Trunk %s: sending discover message for %s", format_arg_str(t.id),
                format_arg_str(t.reg_registrar));
    send_packet(d);
}

// The address of record serves as both From and To, and its host and port also become the
// Request-URI of the registration.
name_addr trunk_aor(const trunk& t) {
    const sip_uri registrar = registrar_uri(t);
    name_addr aor = name_addr::from_uri(sip_uri(str("sip"), t.reg_account, registrar.host_lowercase(), registrar.get_port()));
    if (!t.reg_display.empty()) aor.set_display_name(t.reg_display);
    return aor;
}

void send_trunk_register(trunk& t) {
    const int32_t domain = static_cast<int32_t>(t.domain);
    if (t.disabled) {
        log_domain_message(log_category::trunk, 5, domain, "Trunk %s is disabled. Not sending registration",
                           format_arg_str(t.name));
        return;
    }
    name_addr from = trunk_aor(t);
    // Only From gets a tag, the fixed one of the trunk, so that all its registrations share one
    // CSeq count. To stays without one, since no dialog exists.
    from.set_tag(t.reg_from_tag);
    const name_addr to = trunk_aor(t);
    const bool options = t.type == "options";
    const str method = options ? str("OPTIONS") : str("REGISTER");
    sip_message r = sip_message::request(method, from, to, t.reg_call_id, method);
    // In the order they are added: Supported, Allow, Accept, User-Agent,
    // Require, Proxy-Require; Expires goes last, into its own field.
    str_pair_list headers = {{str("Supported"), options ? str() : str("outbound")},
                             {str("Allow"), str()},
                             {str("Accept"), str()},
                             {str("User-Agent"), server_identity()},
                             {str("Require"), str()},
                             {str("Proxy-Require"), t.require},
                             {str("Expires"), str()}};
    // Allow and Accept are reached by position, so the order of the list above must not change
    // without these indexes.
    if (options) {
        headers[1].value = str("REGISTER, OPTIONS, INVITE, ACK, CANCEL, BYE, SUBSCRIBE, NOTIFY, PRACK, REFER, INFO, UPDATE");
        headers[2].value = str("application/sdp, application/simple-message-summary, message/sipfrag");
    }
    // Must run before the list is used, so that the administrator's values replace the defaults
    // instead of being sent beside them.
    apply_other_headers(t, r, headers);
    // Relies on Expires being the last entry. It is taken out because it goes through set_expires,
    // where a header line wins over the trunk's setting and that over 3600.
    const str expires = headers.back().value;
    headers.pop_back();
    for (const str_pair& h : headers)
        if (!h.value.empty()) r.add_header(h.name, str(), h.value);
    r.contact().push_back(registration_contact(t));
    r.set_expires(!expires.empty() ? expires : !t.expires.empty() ? t.expires : str("3600"));
    // Added beside the trunk's own Proxy-Require value, once check_firewall_option has seen the
    // option in an answer.
    if (t.firewall_option) r.add_header(str("Proxy-Require"), str(), str("com.nortelnetworks.firewall"));
    r.outbound_proxy = t.outbound_proxy;
    // The "lr" parameter marks a loose router, which expects to find itself in a Route header.
    if (!t.outbound_proxy.empty() && sip_uri(t.outbound_proxy).has_parameter(str("lr")))
        r.set_routes({str("<%s>", format_arg_str(t.outbound_proxy))});
    const sip_uri aor_uri = to.uri();
    // The registration is addressed to the registrar itself, so the Request-URI has no user part.
    r.request_uri = sip_uri(str("sip"), str(), aor_uri.host_lowercase(), aor_uri.get_port());
    r.connection_name = t.id;
    r.domain = t.domain;
    // Names the transport, address and port that answered the last successful registration, so a
    // refresh goes to the same place.
    if (t.learned_proxy.is_set())
        r.discover = str("%s %s %d\r\n", format_arg_str(transport_name(t.learned_proxy.transport)),
                         format_arg_str(ip_bytes_to_string(t.learned_proxy.address.address, true)),
                         format_arg_int(t.learned_proxy.address.port));
    r.credentials = {{t.reg_auth_user, t.reg_pass}};
    // With a challenge at hand the answer goes along at once, which can save a round trip. It is
    // computed over the Request-URI, so that must be final by now.
    if (!t.stored_challenge.header_name.empty()) {
        const str answer = next_authorization(t.stored_challenge, str("REGISTER"), r.request_uri.to_string());
        if (!answer.empty()) r.add_header(t.stored_challenge.header_name, str(), answer);
    }
    // The trunk keeps the message that is handed to send_packet, while r ends with this call.
    t.stored_register = r;
    record_registration_sent(t.registration_metrics, r.request_uri.host_lowercase());
    t.registration_state = trunk_registration_state::registering;
    log_message(log_category::trunk, 8, "Trunk %s: Sending registration to %s", format_arg_str(t.name),
                format_arg_str(t.outbound_proxy));
    send_packet(t.stored_register);
}

void handle_trunk_register_response(trunk& t, const sip_message& p) {
    // A provisional answer decides nothing; the final one is still to come.
    if (p.status < 200) return;
    const int32_t domain = static_cast<int32_t>(t.domain);
    const int32_t next = peek_local_cseq(p.cseq_method(), p.call_id(), p.from().tag());
    // The next CSeq must be one above the answered one. If 7 was sent last, next is 8, and a late
    // answer to 6 is dropped before it can change any state. When next is 0 there is no count to
    // compare with, and the answer is accepted.
    if (next != 0 && static_cast<int64_t>(p.cseq()) + 1 != next) {
        log_domain_message(log_category::reg, 5, domain, "Received out of sequence response on trunk %s (%s)",
                           format_arg_str(t.id), format_arg_str(t.name));
        return;
    }
    // Clearing the flow makes the next refresh go through discovery. With reregister_dns that
    // happens after a success as well, so the names are resolved anew each time.
    if (p.status > 299 || t.reregister_dns) {
        if (t.learned_proxy.is_set()) {
            log_message(log_category::reg, 5, "Clearing outbound proxy for trunk %s (%s)", format_arg_str(t.id),
                        format_arg_str(t.name));
            t.learned_proxy.clear();
            // Only an answer produced on this side, not by the registrar, reports the flow as
            // lost.
            if (p.local_origin) report_trunk_flow_lost(t.id);
        }
    } else if (!t.learned_proxy.is_set()) {
        // The first success records the flow the answer came by; keep-alives and later
        // registrations use it, and further successes leave it as it is.
        t.learned_proxy.transport = p.transport;
        t.learned_proxy.address = p.source;
        t.learned_proxy.connection = p.connection;
    }
    if (p.status > 299) {
        // Makes the digest start afresh after a failure, which a new challenge then fills in.
        t.stored_challenge.qop = str();
        t.stored_challenge.nonce_count = 0;
    }
    // Has to come before start_trunk_keep_alive below, which builds on the mode and interval set
    // here.
    check_firewall_option(t, p);
    for (const str& info : p.get_header_values(str("Authentication-Info"), str(), true, ',')) {
        const str item = info.trim_set(whitespace_str);
        // "nextnonce=" has 10 characters, the same number that is cut off below. The new nonce
        // replaces the stored one and so goes into the next request's authorization.
        if (item.left(10).to_lower() != "nextnonce=") continue;
        str nonce = item.mid(10);
        if (nonce.length() >= 2 && nonce.view()[0] == '"') nonce = nonce.substr(1, nonce.length() - 2);
        if (!nonce.empty()) t.stored_challenge.nonce = nonce;
    }
    const str status = str("%d %s", format_arg_int(p.status), format_arg_str(p.reason));
    if (p.status > 299) {
        // Together with the cleared flow this sends the retry through discovery instead of
        // straight to the registrar.
        t.registered = false;
        log_message(log_category::trunk, 5, "Registration on trunk %s (%s) failed with code %d. Retry in 60 seconds",
                    format_arg_str(t.id), format_arg_str(t.name), format_arg_int(p.status));
        post_trunk_status(t, status, str("Registration failed, retry after 60 seconds"),
                          registration_metrics_report(t.registration_metrics, p.status, 0));
        stop_trunk_keep_alive(t);
        arm_refresh(t, retry_after_s);
        return;
    }
    int32_t r = granted_interval(t, p);
    // A success without a usable interval leaves nothing to schedule by, so the trunk counts as
    // not registered and tries again like after a failure.
    if (r < 1) {
        post_trunk_status(t, status, str("No refresh interval"), registration_metrics_report(t.registration_metrics, p.status, r));
        arm_refresh(t, retry_after_s);
        t.registered = false;
        return;
    }
    // Here the registrations themselves keep the path open. The value is doubled because
    // trunk_refresh_delay halves it by default: 30 seconds become 60 and then a delay of 30 again.
    if (t.keep_alive_s > 0 && t.keepalive_mode == trunk_keepalive_mode::none) r = 2 * t.keep_alive_s;
    const int32_t delay = trunk_refresh_delay(r, t.fraction, t.minimum);
    post_trunk_status(t, status, str("%d s", format_arg_int(delay)), registration_metrics_report(t.registration_metrics, p.status, r));
    arm_refresh(t, delay);
    t.registered = true;
    log_message(log_category::trunk, 8, "Trunk %s: setup callback to send re-registration after %d seconds",
                format_arg_str(t.id), format_arg_int(delay));
    start_trunk_keep_alive(t);
}

// Ends a discovery: puts the collected addresses in place, makes them known to the index and the
// access filter, and starts the registration. A trunk removed in the meantime is ignored.
void finish_trusted_address(const str& id) {
    srv_run_mutex.must_own("finish_trusted_address", 1);
    trunk* found = find_server_trunk(id);
    if (!found) return;
    trunk& t = *found;
    t.trusted_addresses = t.pending_trusted_addresses;
    t.inbound_addresses = t.pending_inbound_addresses;
    // Must follow the two assignments, since by_scan visits only trunks the index names for a
    // source address.
    index_trunk_addresses(t);
    for (const str& entry : t.inbound_addresses) whitelist_inbound(t, entry);
    for (const str& entry : t.trusted_addresses) whitelist_trusted(t, entry);
    // The flow belongs to the previous destinations; the next successful answer records a new one.
    t.learned_proxy.clear();
    post_trunk_status(t, str(), str());
    const std::set<str>& addresses = t.aadr.empty() ? t.trusted_addresses : t.inbound_addresses;
    str joined;
    for (const str& a : addresses) joined = joined.empty() ? a : joined + " " + a;
    if (!joined.empty())
        log_domain_message(log_category::trunk, 8, static_cast<int32_t>(t.domain),
                           "Trunk %s (%s) is associated with the following addresses: %s", format_arg_str(t.id),
                           format_arg_str(t.name), format_arg_str(joined));
    // A trunk without an account is complete at this point, as it is recognised without
    // registering.
    if (!t.reg_account.empty()) send_trunk_register(t);
}

// Picks up trunks whose discovery timed out. That outcome arms no refresh timer, so they would
// otherwise stay unregistered; failed registrations have their own timer and are not touched.
void refresh_trunk_registration(const str&) {
    std::vector<str> due;
    for (const auto& [id, t] : server_trunks())
        if (!t.reg_account.empty() && !t.disabled && !t.registered &&
            t.registration_state == trunk_registration_state::discovery_timed_out)
            due.push_back(id);
    // The ids are gathered first, so the walk over the trunks is finished before refresh_procedure
    // starts to change them.
    for (const str& id : due) {
        log_message(log_category::trunk, 1, "Re-Register after timeout on trunk %s", format_arg_str(id));
        refresh_procedure(id);
    }
}

// Only marks the state; the retry is left to refresh_trunk_registration. False means there is no
// such trunk.
bool set_trunk_registration_state_timed_out(const str& id) {
    trunk* t = find_server_trunk(id);
    if (!t) return false;
    t->registration_state = trunk_registration_state::discovery_timed_out;
    return true;
}

// Connects the trunk's side of the exchange: inbound processing delivers the answers, the sender
// delivers discovery results and timeouts, and the digest code hands over challenges.
void install_trunk_registration() {
    sip_inbound_services& in = sip_inbound_services_to_install();
    in.trunk_registration = registration_of;
    in.trunk_register_response = register_response;
    sip_send_services& send = sip_send_services_to_install();
    send.add_to_trusted = add_to_trusted;
    send.add_to_inbound = add_to_inbound;
    send.finish_trusted_address = finish_trusted_address;
    send.discover_timed_out = discover_timed_out;
    sip_auth_services_to_install().keep_trunk_digest = keep_trunk_digest;
}
