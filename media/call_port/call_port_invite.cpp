// The messages that open a call port's dialog: the INVITE the port sends,
// the responses it gives to the INVITE it received, their capability
// headers (Supported, Allow, Allow-Events, Accept, User-Agent), and the
// caller-ID update of a running dialog by UPDATE or INFO.
//
// Reliable provisional responses (RFC 3262): RSeq starts at a random value
// per dialog and rises by one with each reliable provisional response, so
// a caller never drops a second one as a repeat of the first.
//
// Server timer thread, under srv_run_mutex; the trunk lookups assert it
// under the caller's name.
#include <vector>

#include "channel/server_settings.h"
#include "core/clock.h"
#include "core/http_date.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/random.h"
#include "core/split_join.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/dialog_lookups.h"
#include "media/ringtone_header.h"
#include "sip/server_identity.h"

namespace {

const char* const invite_blank_set = " \t\r\n";

// True when the SDP names this port's RTP port by the placeholder the
// control half fills in, and the port could not bind one: such a packet
// would leave with the placeholder or port 0 in it.
bool sdp_without_media_port(call_port& p, const sdp_session& sdp) {
    // One media line with the placeholder is enough. An SDP whose ports are all literal returns
    // false below without opening a port, whatever rtp_port holds.
    bool placeholder = false;
    for (const sdp_media& m : sdp.media) placeholder = placeholder || m.port.find(str("{x-pre-lport}")) >= 0;
    if (!placeholder) return false;
    // The family of the remote offer when one came, else IPv4; the family
    // the signalling takes opens when the message leaves (port_for_call).
    // A browser is offered both.
    if (p.is_webrtc)
        p.open_browser_media();
    else
        p.allocate_ports(p.sdp_media_adr.address.length() == 16 ? call_port::media_families::ipv6
                                                                : call_port::media_families::ipv4);
    // Read only after the attempt to open ports, so 0 here means that none could be bound.
    return p.rtp_port == 0;
}

// The caller-ID update table built from the setting no_cid_update: method
// and lower-case User-Agent prefix, in the setting's order.
struct cid_update_rule {
    str method;
    // Already trimmed and lower-cased when stored; "*" matches every non-empty User-Agent.
    str prefix;
};

}  // namespace

// The first matching rule wins, so a "*" entry hides those after it. An empty User-Agent gets
// "update" before any rule is looked at, even "*". The method keeps the case it has in the
// setting, and send_cid compares it with lower-case "update" and "none", so the setting must spell
// them that way.
str cid_update_method(const str& user_agent) {
    if (user_agent.empty()) return str("update");
    // One table serves all ports. Both objects are allocated and never deleted, so no destructor
    // runs on them at process exit.
    static str& seen = *new str;
    static auto& rules = *new std::vector<cid_update_rule>;
    // The server half reads its own copy of the setting.
    str text = srv_read_registry(setting_no_cid_update);
    // The table is rebuilt only when the text differs from the last one parsed. At the start both
    // text and table are empty, so an empty setting needs no parsing.
    if (text != seen) {
        seen = text;
        rules.clear();
        // With "none:abc 1;info:*" the agent "ABC 12" is lowered, its first five characters equal
        // "abc 1", and the result is "none"; any other agent gets "info". Entries without a colon,
        // or with a blank half, are skipped.
        for (const str& entry : split(text, ';')) {
            std::vector<str> fields = split(entry, ':');
            if (fields.size() < 2) continue;
            str method = fields[0].trim_set(str(invite_blank_set));
            str prefix = fields[1].trim_set(str(invite_blank_set)).to_lower();
            if (method.empty() || prefix.empty()) continue;
            rules.push_back({method, prefix});
        }
    }
    str ua = user_agent.to_lower();
    for (const cid_update_rule& r : rules)
        if (r.prefix == "*" || ua.left(r.prefix.length()) == r.prefix) return r.method;
    return str("update");
}

// Goes into the INVITE and into every response to one. A port without a trunk, or whose trunk is
// not found, gets the full list; t is read only after a successful lookup.
void call_port::supported_list(sip_message& message) {
    dialog_trunk t;
    bool known = !trunk.empty() && find_dialog_trunk(trunk, t, "supported_list");
    if (known && t.type == "options") {
        message.add_header(str("Supported"), str("k"), str("100rel, replaces, norefersub"));
        message.add_header(str("Allow"), str(), str("INVITE, ACK, CANCEL, BYE, PRACK, INFO, UPDATE"));
    } else if (known && !t.prack) {
        // 100rel and PRACK are left out together, because PRACK is the request that acknowledges
        // the reliable responses 100rel offers.
        message.add_header(str("Supported"), str("k"), str("replaces, norefersub"));
        message.add_header(str("Allow"), str(), str("INVITE, ACK, CANCEL, BYE, REFER, INFO, UPDATE"));
    } else {
        message.add_header(str("Supported"), str("k"), str("100rel, replaces, norefersub"));
        message.add_header(str("Allow"), str(), str("INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE"));
    }
}

// Serves the first INVITE and later ones in the same dialog. While final_response_done is false
// the INVITE also gets Identity, Date, the history entries, P-Early-Media and the ring timer; the
// flag is set near the end, so the next INVITE goes without them.
void call_port::send_invite() {
    sip_message invite = sip_message::request(str("INVITE"), local_party, remote_party, call_id, str("INVITE"));
    sdp_state = 3;
    set_sdp_role();
    if (sdp_without_media_port(*this, local_sdp)) {
        if (log_wanted(log_category::media, 2))
            log_line(log_category::media, 2, str("Port %d: No RTP port, INVITE not sent", format_arg_int(index)));
        // Leaves before invite_pending, the timer and final_response_done change, so a later
        // attempt still counts as the first INVITE.
        return;
    }
    invite.bodies().push_back(sip_body_part::from_sdp(local_sdp));
    invite.add_header(str("Allow-Events"), str("u"), str("refer"));
    supported_list(invite);
    invite.add_header(str("Accept"), str(), str("application/sdp"));
    invite.add_header(str("User-Agent"), str(), server_identity());
    invite.require_tls = srtp_required;
    if (!ringtone.empty())
        add_ringtone_header(invite, ringtone, is_webrtc ? str("Zelbo-WebRTC") : user_agent, web_addresses);
    if (!hdr_diversion.empty()) invite.add_header(str("Diversion"), str(), hdr_diversion);
    if (!final_response_done && !hdr_identity.empty()) {
        invite.add_header(str("Identity"), str(), hdr_identity);
        // Date travels only beside Identity, and a date_time of 0 leaves it out.
        if (date_time != 0) invite.add_header(str("Date"), str(), format_http_date(date_time));
    }
    if (!hdr_spam_score.empty() && trunk.empty()) invite.add_header(str("X-SPAM-Score"), str(), hdr_spam_score);
    dialog_trunk t;
    if (!final_response_done && !trunk.empty() && find_dialog_trunk(trunk, t, "send_invite")) {
        // The threshold is all or nothing: with 2, a single entry is not sent, while two entries
        // are both sent. The cast keeps the comparison signed, so a negative threshold lets any
        // number through.
        if (static_cast<int32_t>(extra_invite_headers.size()) >= t.history_threshold)
            for (const str& entry : extra_invite_headers) invite.history_info().push_back(name_addr(entry));
        if (t.early) invite.add_header(str("P-Early-Media"), str(), str("supported"));
    }
    if (!hdr_in_reply_to.empty()) invite.add_header(str("In-Reply-To"), str(), hdr_in_reply_to);
    invite_pending = true;
    int32_t ring_seconds = srv_read_registry(setting_max_ring_duration).to_int();
    // A setting of zero or less starts no timer.
    if (!final_response_done && ring_seconds > 0)
        invite_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(ring_seconds)),
                              callback_argument(call_port::invite_timed_out, index));
    invite.timeout_s = static_cast<int32_t>(ring_limit);
    // The limit applies to one INVITE; the next leaves with timeout_s 0 unless ring_limit is set
    // again.
    ring_limit = 0;
    if (!recording_meta.empty())
        invite.bodies().emplace_back(recording_metadata_xml(recording_meta), str("application/rs-metadata+xml"));
    if (!hdr_geolocation.empty()) {
        invite.add_header(str("Geolocation"), str(), hdr_geolocation);
        // Tells proxies not to use the location for routing the call (RFC 6442).
        invite.add_header(str("Geolocation-Routing"), str(), str("no"));
    }
    // Must stay below the tests above, which read it to recognise the first INVITE.
    final_response_done = true;
    prack_sent.clear();
    send_request(std::move(invite));
}

// Tests and records in one step, so call it once per response. After a 200 for CSeq 7, another 200
// for CSeq 7 is a repeat, but a 486 for it is not. Provisional codes are never repeats, yet they
// replace the remembered code.
bool call_port::is_repeated_final_response(int32_t code) {
    uint32_t cseq = invite_received->cseq();
    if (code >= 200 && code == last_final_code && cseq == last_final_cseq) return true;
    last_final_code = code;
    last_final_cseq = cseq;
    return false;
}

void call_port::send_invite_response(int32_t code, const str& reason) { send_invite_response(code, reason, nullptr); }

void call_port::send_invite_response(int32_t code, const str& reason, const sdp_session& sdp) {
    if (sdp_without_media_port(*this, sdp)) {
        if (log_wanted(log_category::media, 2))
            log_line(
                log_category::media, 2,
                str("Port %d: No RTP port, answering 503 instead of %d", format_arg_int(index), format_arg_int(code)));
        call_state = 503;
        call_state_reason = str("Service Unavailable");
        // The null pointer selects the overload that does no port check, so the 503 cannot lead
        // back here.
        send_invite_response(503, call_state_reason, nullptr);
        hangup(str("bye"));
        return;
    }
    send_invite_response(code, reason, &sdp);
}

// The other two overloads end here. The response is built from invite_received, which
// process_invite clears on the matching ACK, so this must run while the INVITE is still held.
void call_port::send_invite_response(int32_t code, const str& reason, const sdp_session* sdp, const str& warning) {
    // Comes first, so that a repeat sends nothing and leaves rseq alone.
    if (is_repeated_final_response(code)) return;
    sip_message response = sip_message::response(code, reason, *invite_received);
    add_response_contact(response);
    if (sdp) response.bodies().push_back(sip_body_part::from_sdp(*sdp));
    if (!warning.empty()) response.add_header(str("Warning"), str(), warning);
    supported_list(response);
    response.add_header(str("Allow-Events"), str("u"), str("refer"));
    response.add_header(str("Accept"), str(), str("application/sdp"));
    response.add_header(str("User-Agent"), str(), server_identity());
    if (!hdr_p_asserted_identity.empty())
        response.add_header(str("P-Asserted-Identity"), str(), hdr_p_asserted_identity);
    dialog_trunk t;
    // False only for a trunk that is found and has prack off; no trunk, or an unknown one, counts
    // as reliable. The peer must still support 100rel, and 100 itself is excluded, as RFC 3262
    // requires.
    bool reliable = !(!trunk.empty() && find_dialog_trunk(trunk, t, "send_invite_response") && !t.prack);
    if (reliable && peer_100rel && code > 100 && code < 200) {
        if (rseq == 0)
            rseq = static_cast<uint32_t>(random_int() & 0x3FFFFFFF) + 1;
        else
            ++rseq;
        response.add_header(str("Require"), str(), str("100rel"));
        response.add_header(str("RSeq"), str(), str(rseq, 0));
    }
    response.timeout_s = static_cast<int32_t>(ring_limit);
    response.port_index = index;
    response.domain = domain;
    port_send_message(std::move(response));
}

void call_port::send_cid(const str& caller_id, bool send) {
    dialog_trunk t;
    // Returns before the identity is stored, so such a trunk's responses do not pick up the new
    // caller ID either.
    if (!trunk.empty() && find_dialog_trunk(trunk, t, "send_cid") && t.cid_update.empty()) return;
    bool changed;
    // The first update is compared with local_party by display name and user part, so a different
    // host alone is no change. Later ones are compared as whole text, where any difference counts.
    if (hdr_p_asserted_identity.empty()) {
        name_addr next(caller_id);
        changed =
            next.display_name() != local_party.display_name() || next.uri().get_user() != local_party.uri().get_user();
    } else {
        changed = caller_id != hdr_p_asserted_identity;
    }
    // Stored after the comparison, which needs the old value, and even when nothing is sent:
    // send_invite_response puts it in P-Asserted-Identity.
    hdr_p_asserted_identity = caller_id;
    if (!send || !changed) return;
    if (call_state > 179 || provisional_received) {
        str method = cid_update_method(user_agent);
        const char* request_method = nullptr;
        // "update" gives UPDATE if the peer supports it and INFO if not; "none" sends nothing; any
        // other method gives INFO.
        if (peer_update && method == "update")
            request_method = "UPDATE";
        else if (method != "none")
            request_method = "INFO";
        if (!request_method) return;
        sip_message request =
            sip_message::request(str(request_method), local_party, remote_party, call_id, str(request_method));
        send_request(std::move(request));
    } else if (log_wanted(log_category::media, 9)) {
        log_line(log_category::media, 9,
                 str("Port %d: Could not change CID in state %d", format_arg_int(index), format_arg_int(call_state)));
    }
}

void call_port::invite_timed_out(int32_t port_index) {
    // The timer hands back a plain port number, checked before it indexes the table.
    if (port_index < 0 || port_index >= call_port_count) return;
    call_ports[static_cast<size_t>(port_index)].hangup(str("timeout"));
}

// Returns nothing; the caller must look at offered_codecs, which stays empty on failure, with
// local_sdp then untouched. A local SDP that already exists is kept, not rebuilt.
void call_port::prepare_answer() {
    if (offered_codecs.empty()) update_available_codecs();
    if (offered_codecs.empty()) return;
    if (local_sdp.is_empty()) build_audio_media();
    offer_answer_update();
}

void call_port::answer_call() {
    prepare_answer();
    if (!offered_codecs.empty()) {
        // The answer time is taken only once there is a codec to talk with, so a failed answer
        // leaves it unchanged.
        answer_time = clock_ns();
        return;
    }
    // State and reason are set before the hangup, so they already hold the cause when it runs.
    call_state = 415;
    call_state_reason = str("Unsupported Media Type");
    if (log_wanted(log_category::media, 5))
        log_line(log_category::media, 5,
                 str("Port %d: Available codec list is empty when trying to connect", format_arg_int(index)));
    hangup(str("bye"));
}
