// The server half's trunks: one record per trunk of the control half's
// table "trunks", kept current by command 61 and deleted by command 13,
// with the indexes from a browser trunk's line key and from the Call-ID of
// a trunk's registration to the trunk's id; its writers keep the
// source-address index (trunk_address_index.h) current.
//
// A trunk set up (command 61) or asked to register again starts here: its
// registration (trunk_registration.h) when it names a registration
// account, else the discovery of its addresses; the records keep every
// setting the control half sends.
//
// Server timer thread, under srv_run_mutex (the dispatcher checks it).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/str.h"
#include "core/timer.h"
#include "net/ip_adr.h"
#include "sip/digest_auth.h"
#include "sip/sip_message.h"
#include "trunks/registration_metrics.h"

enum class trunk_registration_state { idle, discovering, discovery_timed_out, registering };
// How the path to the registrar is kept open (trunk_keep_alive.h); none:
// by registering often enough.
enum class trunk_keepalive_mode { none, stun, crlf };

// The transport, address and connection a registration's success came
// from; refreshes go straight there.  Unset while `connection` and
// `address` are empty.
struct learned_flow {
    transport_kind transport = transport_kind::other;
    ip_adr address;
    str connection;
    bool is_set() const { return !connection.empty() || !address.is_empty(); }
    void clear() { *this = learned_flow(); }
};

struct trunk {
    str id;  // decimal text, the key of the map
    uint32_t domain = 0;
    str name;
    str type;  // "register", "options", "wrtc", ...
    str reg_display;
    str reg_account;
    str reg_registrar;
    str reg_auth_user;
    str reg_pass;
    str outbound_proxy;
    str expires;
    str fraction;
    str minimum;
    int32_t keep_alive_s = 0;  // seconds between keep-alives; from reg_keep, then chosen
    trunk_keepalive_mode keepalive_mode = trunk_keepalive_mode::none;
    timeout keepalive_timer;
    int32_t keep_alive_count = 0;
    int32_t request_timeout_s = 0;
    int32_t rtp_begin = 0;
    int32_t rtp_end = 0;
    int32_t sip_port = 0;
    bool rfc_rtp = false;
    bool analog = false;
    bool prack = true;  // set by every command 61
    bool ice = false;
    bool dtmf = false;
    bool reregister_dns = false;
    bool rtcp_xr = false;
    bool behind_nat = false;
    bool disabled = false;
    bool no_uuid = true;               // kept when command 61 leaves its item out
    int32_t history_threshold = 1000;  // set by every command 61
    bool ignore_early_sdp = false;
    str sdp_requirement;
    str dial_extension;
    str uuid;
    str direction;
    str require;
    str other_headers;
    str aadr;  // blank-separated extra addresses
    str area_code;
    str country_code;
    str glob;
    str caller_id_update;
    str contact_header;
    str sdes;
    std::vector<str> domain_names;
    std::vector<str> numbers;

    // The registration (trunk_registration.h).  line, reg_call_id and
    // reg_from_tag are made once and kept for the trunk's life.
    str line;  // 8 hex digits: the Contact's "line" parameter
    str reg_call_id;
    str reg_from_tag;
    bool registered = false;  // the last registration succeeded
    trunk_registration_state registration_state = trunk_registration_state::idle;
    timeout refresh_timer;
    sip_message stored_register;  // the last REGISTER or OPTIONS built
    learned_flow learned_proxy;   // where the last success came from
    bool firewall_option = false;
    nonce_table nonces;
    digest_state stored_challenge;
    // Addresses a discovery run resolved; the pending sets fill during the
    // run and replace the others at its end.
    std::set<str> trusted_addresses, inbound_addresses;
    std::set<str> pending_trusted_addresses, pending_inbound_addresses;
    // Outgoing INVITEs cancelled before a ringing or success answer, since
    // the last such answer (trunk_port_services.h).
    uint32_t service_access_fail_count = 0;
    struct registration_metrics registration_metrics;
};

// Trunk id -> trunk.
std::map<str, trunk>& server_trunks();
// The number of trunks as text, for the memory report, which runs in the
// control half: it takes srv_run_mutex itself, since the server half adds
// and removes trunks under it.
str srvtrunks_size();
// Line key -> trunk id; registration Call-ID -> trunk id.
std::map<str, str>& trunk_line_index();
std::map<str, str>& trunk_call_id_index();
// The trunk of the id, or null.
trunk* find_server_trunk(const str& id);
// "name (id)" of the trunk of the id; the id itself when there is none.
str trunk_display(const str& id);
// Files the trunk's id under the key of the index.
void set_trunk_index(const trunk& t, std::map<str, str>& index, const str& key);
// The trunk the index names under the key; null when the key is absent or
// its trunk is gone.
trunk* find_from_index(const std::map<str, str>& index, const str& key);
// Forgets every trunk and every index (the server half's reset).
void reset_server_trunks();

// 61: the trunk's id (item 85) and settings; creates the trunk when new.
void soap_setup_trunk(const str& payload);
// 13: item 85; deletes the trunk with its index entries and local CSeq entry.
void soap_delete_trunk(const str& payload);
// 48: item 85; starts the trunk's registration (or discovery) anew.  The
// control half has closed the trunk's own connections before it posted
// the command (`reregister_trunk`).
void soap_reregister_trunk(const str& payload);
