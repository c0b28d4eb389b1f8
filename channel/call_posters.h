// Control-side posters of call control: starting a dialog, releasing held
// INVITEs, a dialog's credentials and codecs, linking the media of call
// ports, caller-ID updates, re-INVITE and REFER, IVR moves, muting and the
// release of a port.
//
// Each poster encodes its items in the order the server half's handler
// reads them, wraps them in one outer item with the command tag, hands it
// to `pbxsrv_post` and returns: nothing waits, nothing is flushed, no
// result comes back.  A call-port reference (item 19) is passed through
// unchanged: a port index or a Call-ID, checked by the server half.
// Control half, holding ctrl_run_mutex (the leg and registration rows that
// `post_dialog_cid` reads rely on it).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// What these posters need of the subsystems above the channel; a service
// that is not installed reads as 0 / false and sends nothing.
struct call_poster_services {
    // The longest call of a domain in seconds (0: no limit).
    int32_t (*max_call_duration)(int32_t domain) = nullptr;
    bool (*account_is_extension)(int32_t account) = nullptr;
    str (*get_account_setting)(int32_t account, const str& name) = nullptr;
    // Whether the trunk's calls are captured.
    bool (*check_pcap_setting)(int32_t trunk) = nullptr;
    // Sets a leg's "state" and tells whoever watches the leg.
    void (*set_leg_state)(int32_t leg, const str& state) = nullptr;
    // Sends the JSON text to every WebSocket client of the account.
    void (*notify_account_web_clients)(int32_t account, const str& json) = nullptr;
    // When the web server's connection of that id is a WebSocket
    // connection, sends it {"action":"callerid","callid","assertedid",
    // "name","number"} for the leg's Call-ID and the new caller-ID (display
    // name and user part of its name-addr).
    void (*send_caller_id_event)(const str& connection_id, const str& call_id, const str& caller_id) = nullptr;
};
call_poster_services& call_poster_services_to_install();

// The INVITE that command 78 makes the server half send.
struct dialog_start {
    int32_t domain = 0;
    str call_id;               // of the new dialog
    str trunk;                 // trunk id
    str callee_registration;   // Call-ID of the registration reaching the callee
    str other_port;            // the call's other port (proxy mode, received SDP)
    bool secure_media = false; // offer RTP/SAVP
    std::vector<str_pair> credentials;
    str targets;               // target and routes, comma-separated
    str connection;            // connection key for the port's requests
    str from, to, outbound_proxy;
    str preferred_identity, asserted_identity, remote_party_id, privacy, charging_vector, referred_by,
        geolocation, spam_score;
    str ringtone, ringtone_parameter;
    str diversion;
    std::vector<str> history_info;
    bool follow_redirect = false;
    bool no_in_reply_to = false;
    str codecs;
    bool codec_lock = false;
    int32_t codec_limit = 0;
    str dtmf_mode;
    str header_lines;          // "Name: value" lines separated by line feeds
    uint32_t identity_time = 0;
    str identity;
};

// 78: the items of `dialog_start` in the handler's order; empty optional
// texts, clear flags, an identity time of 0 and empty lists add nothing.
void post_start_dialog(const dialog_start& d);
// 78 without signalling (paging, intercom): 19 Call-ID, 72 multicast
// target ("ip:host:port:payload type"), 144 the port's label, 27 codecs when
// set, 43 domain, 48 the domain's longest call.
void post_start_page_dialog(int32_t domain, const str& call_id, const str& multicast, const str& label,
                            const str& codecs);
// The answer or progress of one leg (leg 0: a call without a leg row).
struct dialog_state {
    int32_t leg = 0;
    str port;
    str audio;  // unresolved audio list
    bool loop = false;
    bool report_end = false;
    bool cache = false;
    str conference;
    int32_t code = 0;
    str reason;
    bool chair = false;
    str related_port;
};
// 65.  Keeps the leg's first final code in "code", stamps "connect" at the
// first 2xx, moves the leg's state (1xx: "ringback" inbound, "alerting"
// outbound; 2xx: "connected" from empty, "alerting" or "ringback"), then
// posts 19, 48 the domain's longest call, 99 resolved list, 100, 98, 31
// conference, 16 cache, 136 code, 121 ("true" for 180, "false" for 183), 137
// reason, for a code up to 299 on a captured extension or trunk 96 call and
// 111 the call's capture name, 32 chair, 90 related port.  Held back like
// every command that names audio until its files exist.
void post_dialog_state(const dialog_state& d);
// 64, the answer to a caller-authorisation question.  Accepted: 19, 55
// "true", 148 trusted addresses, 106 realm, the pairs, 146 trunk flag, 43
// domain, 48 the domain's longest call.  Refused: 19 and 55 "false" only.
void post_release_held_invites(bool accepted, bool trunk, int32_t domain, const str& port, const str& trusted,
                               const str& realm, const std::vector<str_pair>& credentials);
// 37: 19 and the pairs.
void post_dialog_credentials(const str& port, const std::vector<str_pair>& credentials);
// 63: 19, 27 codecs when set, 28 lock, 29 most codecs, 47 DTMF mode when set.
void post_set_codecs(const str& port, const str& codecs, bool lock, int32_t limit, const str& dtmf_mode);
// 10: 19 first, 19 second.
void post_connect_calls(const str& first, const str& second);
// 6: 19 the port, 2 the port that receives its media.
void post_change_rtp_dest(const str& port, const str& receiver);
// 7: 19.
void post_clear_rtp_dest(const str& port);
// 68: 19, 2 the port that starts listening and 139 the one that stops, each
// when set.
void post_set_listener(const str& port, const str& add, const str& remove);
// 62: 19, 17 caller-ID.  First, when the leg of that port index was reached
// through a registration over a WebSocket connection, tells the device's
// client the new caller-ID.
void post_dialog_cid(const str& port, const str& caller_id);
// 57: 19, 17 caller-ID when set.
void post_send_reinvite(const str& port, const str& caller_id);
// 56: 19, 144 the Refer-To target.
void post_refer_call(const str& port, const str& target);
// 36: 57 source index, 144 target index.
void post_move_ivr(const str& source, const str& target);
// 4: 19, 84 muted; then tells the web clients of an extension account.
void post_call_mute(const str& port, bool muted, int32_t account);
// 9: 30 conference number, 84 muted.
void post_conf_mute(const str& conference, bool muted);
// 84: 19 the port index, 132 the connection key.
void post_update_socket(const str& port, const str& connection);
// 11: 66 the port index.
void post_delete_callport(int32_t port);
// 26: 19 the browser call's Call-ID, 74 what to do ("send", "keys",
// "reset"), 73 its data.
void post_wrtc_dtls_output(const str& call_id, const str& kind, const str& text);
