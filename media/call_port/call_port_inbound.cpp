// Every request that the SIP stack routes to a call port enters here
// (`process_invite`): duplicates and loops are dropped, a new incoming
// dialog is held until the control half authorises the caller, the request
// is challenged when the port's credentials ask for it, its SDP is checked
// (an opening offer that could carry no audio is refused with 488 before
// the control half hears of the call), and then it goes to the handler of
// its method, or is queued until the control half takes the dialog up
// (except a CANCEL, answered at once).
// 100 "Trying" goes out at most once per received request.
//
// Bounds: at most 10 requests are held for authorisation; the 11th empties
// the list (all of them are dropped unanswered), so a caller that floods an
// unauthorised dialog holds no more than ten messages.  At most
// `queued_request_limit` requests wait for the control half to take the
// dialog up; a further one is dropped unanswered (the queue keeps the
// INVITE that opened the dialog and the requests that came first).
//
// Server timer thread, under srv_run_mutex.
#include "channel/reports.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/random.h"
#include "core/split_join.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/dialog_lookups.h"
#include "sip/digest_gates.h"
#include "sip/local_cseq.h"
#include "sip/registrar.h"
#include "sip/srv_packet_log.h"

namespace {

constexpr size_t held_request_limit = 10;
constexpr size_t queued_request_limit = 10;
const char* const blank_set = " \t\r\n";

// From or To reduced to display name and URI.
str reduced_party(const name_addr& party) {
    name_addr reduced = name_addr::from_uri(party.uri());
    if (!party.display_name().empty()) reduced.set_display_name(party.display_name());
    return reduced.format();
}

str called_party(const sip_message& request) {
    str called = request.get_header(str("P-Called-Party-ID"), str());
    if (!called.empty()) return name_addr(called).uri().to_string();
    return request.request_uri.to_string();
}

str source_text(const sip_message& request) {
    str address = ip_bytes_to_string(request.source.address, false);
    const str& transport = transport_name(request.transport);
    if (request.source.address.length() == 16)
        return str("%s:[%s]:%d", format_arg_str(transport), format_arg_str(address),
                   format_arg_int(request.source.port));
    return str("%s:%s:%d", format_arg_str(transport), format_arg_str(address), format_arg_int(request.source.port));
}

// True for text of optional blanks or tabs, an optional "-" and at least
// one digit up to its end, whose value is 0.
bool integer_zero(const str& text) {
    str t = text.trim_left_set(str(" \t"));
    if (t.left(1) == "-") t = t.mid(1);
    if (t.empty()) return false;
    for (int i = 0; i < t.length(); ++i)
        if (t.at(i) < '0' || t.at(i) > '9') return false;
    return text.to_int() == 0;
}

bool privacy_mark(const sip_message& request) {
    for (const str& field : split_words(request.get_header(str("Privacy"), str()), ' ')) {
        if (field.empty()) break;
        int semicolon = field.find_char(';');
        str token = (semicolon >= 0 ? field.left(semicolon) : field).trim_set(str(blank_set));
        if (token == "id") return true;
    }
    return false;
}

bool auto_answer_mark(const sip_message& request) {
    std::vector<name_addr> entries;
    split_name_addr_values(request.get_header(str("Alert-Info"), str()), entries);
    for (const name_addr& e : entries) {
        if ((e.get_parameter(str("info")).to_lower() == "alert-autoanswer" &&
             integer_zero(e.get_parameter(str("delay")))) ||
            integer_zero(e.get_parameter(str("auto-answer"))) || integer_zero(e.get_parameter(str("answer-after"))))
            return true;
    }
    entries.clear();
    split_name_addr_values(request.get_header(str("Call-Info"), str()), entries);
    for (const name_addr& e : entries)
        if (integer_zero(e.get_parameter(str("auto-answer"))) || integer_zero(e.get_parameter(str("answer-after"))))
            return true;
    str mode = request.get_header(str("Answer-Mode"), str());
    int semicolon = mode.find_char(';');
    if (semicolon >= 0) mode = mode.left(semicolon);
    return mode.trim_set(str(blank_set)).to_lower() == "auto";
}

void send_trying(call_port& p, const sip_message& request) {
    if (p.trying_sent) return;
    sip_message trying = sip_message::response(100, str("Trying"), request);
    port_send_message(std::move(trying));
    p.trying_sent = true;
}

}  // namespace

void call_port::refuse_unusable_offer() {
    if (log_wanted(log_category::media, 5))
        log_line(log_category::media, 5,
                 str("Port %d: Refuse the call before it rings: %s", format_arg_int(index),
                     format_arg_str(refused_audio_reason)));
    call_state = 488;
    call_state_reason = str("Not Acceptable Here");
    // 488 for an offer that cannot be taken (RFC 3264, section 6), with
    // warning 302, "Incompatible transport protocol" (RFC 3261, section
    // 20.43): the profile offered is the one this side cannot speak.
    send_invite_response(call_state, call_state_reason, nullptr,
                         str("302 %s \"RTP/SAVP refused: %s\"", format_arg_str(local_party.uri().host_lowercase()),
                             format_arg_str(refused_audio_reason)));
    // The ACK frees the port (the SIP stack does, after a final failure);
    // a caller that never sends it loses the port with the transaction's
    // end (64 times T1, RFC 3261, section 17.2.1), as a challenged one does.
    challenge_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(32)),
                             callback_argument(call_port::cleanup_hangup, index));
}

bool call_port::is_looped_request(const sip_message& request) const {
    auto same = [&](const sip_message& own) {
        return !own.method.empty() && own.cseq() == request.cseq() && own.method == request.method &&
               own.from().tag() == request.from().tag();
    };
    return same(*invite_sent) || same(*request_sent);
}

void call_port::process_invite(sip_message& request, bool replay) {
    log_sip_rx(request, static_cast<int32_t>(domain), index);
    const str& method = request.method;
    // The SIP stack hands on requests with a method and a Call-ID only; a
    // start line it could not read (a broken status line read as a request,
    // say) gets no answer from the port either: it has nothing to answer to.
    if (!request.is_request || method.empty() || !method.is_token() || request.call_id().empty()) {
        if (log_wanted(log_category::sip, 5))
            log_line(log_category::sip, 5, str("Port %d: Dropping a malformed request", format_arg_int(index)));
        return;
    }
    if (!replay) {
        read_peer_capabilities(request);
        sip_source = request.source;
        sip_transport = static_cast<uint32_t>(request.transport);
        if (method == "ACK") {
            if (invite_received->method.empty() || request.cseq() != invite_received->cseq()) return;
            invite_received.clear();
            process_message_sdp(request);
            return;
        }
        if (method == "INVITE") {
            if (!invite_received->method.empty() && invite_received->cseq() == request.cseq()) return;
            invite_received = request;
        } else if (method == "CANCEL") {
            if (invite_received->method.empty() || invite_received->cseq() != request.cseq()) return;
            request_received = request;
        } else {
            if (!request_received->method.empty() && request_received->cseq() >= request.cseq()) return;
            request_received = request;
        }
        if (is_looped_request(request)) {
            sip_message loop = sip_message::response(482, str("Loop Detected"), request);
            port_send_message(std::move(loop));
            return;
        }
    }

    if (!caller_authorised && is_incoming) {
        if (!authorisation_requested) {
            incoming_call_report r;
            r.port = index;
            r.from = reduced_party(request.from());
            r.to = reduced_party(request.to());
            r.called_uri = called_party(request);
            r.source = source_text(request);
            r.connection = contact_text;
            r.trunk = trunk;
            r.preferred_identity = request.get_header(str("P-Preferred-Identity"), str());
            r.registration = find_registration_of_request(request);
            r.asserted_identity = request.get_header(str("P-Asserted-Identity"), str());
            r.remote_party_id = request.get_header(str("Remote-Party-ID"), str());
            r.request = request.text();
            r.source_address = request.source;
            report_authorise_call(r);
            authorisation_requested = true;
        }
        held_invites.push_back(request);
        if (held_invites.size() > held_request_limit) {
            log_message(log_category::sip, 4, "Security has %d pending packets",
                        format_arg_int(static_cast<int32_t>(held_invites.size())));
            held_invites.clear();
        }
        send_trying(*this, request);
        return;
    }

    if (challenge_request(request)) {
        challenge_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(10)),
                                 callback_argument(call_port::cleanup_hangup, index));
        str new_tag = random_alnum(10);
        rekey_local_cseq(call_id, local_party.tag(), new_tag);
        local_party.set_tag(new_tag);
        return;
    }
    challenge_timer.clear();
    request.authenticated = true;

    if (!process_message_sdp(request)) {
        if (log_wanted(log_category::media, 5))
            log_line(log_category::media, 5, str("Port %d: Process sdp returned failed", format_arg_int(index)));
        if (method == "INVITE")
            send_invite_response(415, str("Unsupported Media Type"));
        else
            answer_request(415, str("Unsupported Media Type"), request.cseq(), request.cseq_method(), str(), str());
        return;
    }

    // An opening offer whose audio must be refused could never carry a
    // word: it is refused now, before the control half rings anyone.
    if (method == "INVITE" && !claimed && !call_reported && audio_offer_unusable()) {
        refuse_unusable_offer();
        return;
    }

    // The caller's CANCEL cannot wait for the control half to take the
    // dialog up: a call that rings without ringback (an agent group, say) is
    // never taken up before an agent answers, and the caller's transactions
    // want their 200 and 487 now.  The parked INVITE is answered by the 487.
    if (!claimed && method == "CANCEL") {
        queued_requests.clear();
        process_cancel(request);
        return;
    }

    if (claimed) {
        if (method == "INVITE")
            process_reinvite(request);
        else if (method == "CANCEL")
            process_cancel(request);
        else if (method == "BYE")
            process_bye(request);
        else if (method == "INFO")
            process_info(request);
        else if (method == "REFER")
            process_refer(request);
        else if (method == "PRACK")
            process_prack(request);
        else if (method == "UPDATE")
            process_update(request);
        else if (method == "OPTIONS")
            process_options(request);
        else if (method == "NOTIFY")
            process_notify(request);
        else {
            sip_message refused = sip_message::response(501, str("Not Implemented"), request);
            port_send_message(std::move(refused));
        }
        return;
    }

    if (method == "INVITE" && !call_reported) {
        incoming_call_report r;
        r.port = index;
        r.call_id = call_id;
        r.from = reduced_party(request.from());
        r.to = reduced_party(request.to());
        if (!request.contact().empty()) r.contact = request.contact().front().format();
        r.called_uri = called_party(request);
        r.source = source_text(request);
        r.connection = contact_text;
        r.codec = codec;
        r.trunk = trunk;
        r.replaces = request.get_header(str("Replaces"), str());
        r.preferred_identity = request.get_header(str("P-Preferred-Identity"), str());
        r.registration = find_registration_of_request(request);
        r.privacy = privacy_mark(request);
        r.auto_answer = auto_answer_mark(request);
        r.asserted_identity = request.get_header(str("P-Asserted-Identity"), str());
        r.remote_party_id = request.get_header(str("Remote-Party-ID"), str());
        r.diversion = request.get_header(str("Diversion"), str());
        r.user_agent = user_agent;
        for (const name_addr& entry : request.history_info()) r.history_info.push_back(entry.format());
        report_incoming_call(r);
        call_reported = true;
    }
    if (queued_requests.size() >= queued_request_limit) {
        log_message(log_category::sip, 4, "Port %d: %d requests wait for the call to be taken up, %s dropped",
                    format_arg_int(index), format_arg_int(static_cast<int32_t>(queued_requests.size())),
                    format_arg_str(method));
        return;
    }
    queued_requests.push_back(request);
    send_trying(*this, request);
}

bool call_port::challenge_request(sip_message& request) {
    dialog_auth_policy policy;
    policy.realm = inbound_realm;
    policy.accounts = inbound_credentials;
    policy.trusted_networks = allowed_addresses;
    policy.authenticate_cancel = auth_cancel;
    policy.authenticate_bye = auth_bye;
    policy.authenticate_later = auth_after_invite;
    return authenticate_dialog_request(request, policy, inbound_nonces, final_response_done, !trunk.empty());
}
