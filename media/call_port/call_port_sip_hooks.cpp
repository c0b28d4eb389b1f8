// What the SIP stack below asks of the call ports' dialogs: the ports of a
// Call-ID with their tags, the hand-off of responses, the state it reads
// when a response ends a call, the release, the digest challenge a port
// keeps for its later requests, its media port and ICE credentials.
//
// Each function checks the index it is given (0 to 1023 and in use)
// because the SIP stack passes indexes it read from messages and timers.
// Server timer thread, under srv_run_mutex.
#include "media/call_port/call_port_sip_hooks.h"

#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"

namespace {

// Common gate of the functions below: null for an index outside the table or a free port. The
// setters then do nothing, and the getters return an empty, zero or false value.
call_port* port_in_table(int32_t index) {
    if (index < 0 || index >= call_port_count) return nullptr;
    call_port& p = call_ports[static_cast<size_t>(index)];
    return p.is_free() ? nullptr : &p;
}

}  // namespace

// An empty result can mean either that the port is not in use or that no tag is set yet.
str port_local_tag(int32_t index) {
    call_port* p = port_in_table(index);
    return p ? p->local_party.tag() : str();
}

// Several ports can share a Call-ID, so the whole range of the map is walked. Entries whose port
// is free are left out, and an unknown Call-ID gives an empty list.
std::vector<port_tags> ports_of_call(const str& call_id) {
    std::vector<port_tags> out;
    auto [first, last] = call_port_map.equal_range(call_id);
    for (auto it = first; it != last; ++it) {
        call_port* p = port_in_table(it->second);
        if (!p) continue;
        out.push_back({it->second, p->local_party.tag(), p->remote_party.tag()});
    }
    return out;
}

bool port_in_use(int32_t index) { return port_in_table(index) != nullptr; }

void port_set_proxy_mode(int32_t index) {
    if (call_port* p = port_in_table(index)) p->proxy_mode = true;
}

void port_set_webrtc(int32_t index) {
    if (call_port* p = port_in_table(index)) p->is_webrtc = true;
}

void port_process_response(int32_t index, sip_message& response) {
    if (call_port* p = port_in_table(index)) p->process_response(response);
}

// Judged by the answer time, which is zero until the call has been answered.
bool port_connected(int32_t index) {
    call_port* p = port_in_table(index);
    return p && p->answer_time != 0;
}

str port_hangup_reason(int32_t index) {
    call_port* p = port_in_table(index);
    return p ? p->hangup_cause : str();
}

void port_record_bye_delay(int32_t index) {
    if (call_port* p = port_in_table(index)) p->note_bye_response();
}

// An index whose port is already free is ignored, so a repeated release does no harm.
void port_erase(int32_t index) {
    if (port_in_table(index)) erase_call_port(index);
}

void port_keep_digest(int32_t index, const digest_state& state) {
    call_port* p = port_in_table(index);
    if (!p) return;
    p->auth_qop = state.qop;
    // Stored as the count for the next request: digest authentication wants a higher count each
    // time a nonce is used again, so a state that used 1 is kept as 2.
    p->auth_nc = static_cast<int32_t>(state.nonce_count) + 1;
    p->auth_realm = state.realm;
    p->auth_nonce = state.nonce;
    p->auth_user = state.user;
    p->auth_password = state.password;
    p->auth_opaque = state.opaque;
    p->auth_header = state.header_name;
}

// The result says whether this is a browser port, not whether the port exists: call_id is filled
// in for a port in use even when false is returned, and left unchanged otherwise.
bool port_on_websocket(int32_t index, str& call_id) {
    call_port* p = port_in_table(index);
    if (!p) return false;
    call_id = p->call_id;
    return p->is_webrtc;
}

void port_media(int32_t index, bool allocate, int32_t& domain, int32_t& rtp_port) {
    call_port* p = port_in_table(index);
    if (!p) return;
    // Must come before the reads below, so that the caller gets the port number just allocated.
    // Without a port in use, both outputs keep their previous values.
    if (allocate) p->allocate_ports();
    domain = static_cast<int32_t>(p->domain);
    rtp_port = static_cast<int32_t>(p->rtp_port);
}

port_ice_texts port_ice(int32_t index) {
    call_port* p = port_in_table(index);
    if (!p) return {};
    // Positional: remote name and password first, then the local pair, in the field order of
    // port_ice_texts.
    return {p->ice_ufrag_remote, p->ice_pwd_remote, p->ice_ufrag_local, p->ice_pwd_local};
}

// Replaces all four texts, so an empty one clears the stored value. A local password that is not
// empty also makes media_blocked hold back audio until the SRTP keys and a first received packet
// are there.
void port_set_ice(int32_t index, const port_ice_texts& texts) {
    call_port* p = port_in_table(index);
    if (!p) return;
    p->ice_ufrag_remote = texts.remote_ufrag;
    p->ice_pwd_remote = texts.remote_pwd;
    p->ice_ufrag_local = texts.local_ufrag;
    p->ice_pwd_local = texts.local_pwd;
}

void port_prepare_incoming(int32_t index, const sip_message& invite, const str& trunk) {
    call_port* p = port_in_table(index);
    if (!p) return;
    p->prepare_dialog(invite.call_id());
    p->is_incoming = true;
    // On an incoming call the sender of the INVITE is the far end, so From becomes the remote
    // party and To the local one.
    p->remote_party = invite.from();
    p->local_party = invite.to();
    p->contact_text = invite.connection;
    p->set_trunk(trunk);
    p->learn_route_set(invite);
}

void port_set_outbound_proxy(int32_t index, const str& uri) {
    call_port* p = port_in_table(index);
    if (!p) return;
    p->outbound_proxy = uri;
    p->proxy_fixed = true;
}

void port_clear_trying(int32_t index) {
    if (call_port* p = port_in_table(index)) p->trying_sent = false;
}

void port_process_request(int32_t index, sip_message& request) {
    if (call_port* p = port_in_table(index)) p->process_invite(request, false);
}

// Gives 0 while no final status is known: a call state of 180 yields 0, one of 486 yields 486.
int32_t port_final_invite_status(int32_t index) {
    call_port* p = port_in_table(index);
    return p && p->call_state >= 200 ? p->call_state : 0;
}

bool port_is_webrtc(int32_t index) {
    call_port* p = port_in_table(index);
    return p && p->is_webrtc;
}

void port_ice_restart(int32_t index) {
    if (call_port* p = port_in_table(index)) p->reset_media_path();
}

bool port_for_call(int32_t index, const str& call_id, bool ipv6, int32_t& domain, int32_t& rtp_port) {
    call_port* p = port_in_table(index);
    // The index alone is not enough, since the slot may meanwhile belong to another call; the
    // Call-ID must match as well. On a mismatch nothing is opened and the outputs are left
    // unchanged.
    if (!p || p->call_id != call_id) return false;
    if (p->is_webrtc) {
        p->open_browser_media();
    } else {
        // Only the requested address family is allocated and opened, and this happens before the
        // port number is read for the caller.
        p->allocate_ports(ipv6 ? call_port::media_families::ipv6 : call_port::media_families::ipv4);
        p->open_media_family(ipv6);
    }
    domain = static_cast<int32_t>(p->domain);
    rtp_port = static_cast<int32_t>(p->rtp_port);
    return true;
}

// On false both outputs are left as they were, so the caller must test the result before using
// them.
bool port_sdp_source(int32_t index, bool& proxy_mode, str& forward_sdp) {
    call_port* p = port_in_table(index);
    if (!p) return false;
    proxy_mode = p->proxy_mode;
    forward_sdp = p->remote_sdp_text;
    return true;
}

void port_set_video_payloads(int32_t index, const std::set<int>& payloads) {
    // The new set replaces the old one entirely; passing an empty set removes all relayed types.
    if (call_port* p = port_in_table(index))
        p->relay_payload_types = std::set<int32_t>(payloads.begin(), payloads.end());
}
