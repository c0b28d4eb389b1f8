// The server half's command table and dispatcher.
//
// Every command that the control half posts arrives at `srv_soap_dispatch`
// on the server timer thread under srv_run_mutex, which hands the payload of
// each outer item to the handler of its tag.  The table below is the one
// list of command tags: the enum, the rows and the lookup are generated from
// it.  A row names the handler (its name is the holder name of its lock
// check) and whether the dispatcher asserts that the caller owns
// srv_run_mutex before calling it.
//
// Handlers live with the subsystem whose state they change; the subsystems
// above this library install theirs at start-up with `set_srv_command_handler`
// (before the threads start).  A row whose handler is not installed does
// nothing.  Tags without a row go down one reject path that counts them and
// logs at SOAP level 9 only, so they are silent at the usual thresholds; the
// items after them are still dispatched.
#pragma once

#include <cstdint>

#include "core/str.h"

// Command tags: X(tag, handler name, asserts srv_run_mutex).
#define CALVORN_SRV_COMMANDS(X)                  \
    X(0, soap_pcap_sip, false)                   \
    X(2, soap_audio_flush, true)                 \
    X(4, soap_call_mute, true)                   \
    X(5, soap_change_record_filename, true)      \
    X(6, soap_change_rtp_dest, true)             \
    X(7, soap_clear_rtp_dest, true)              \
    X(8, soap_play_conference_annoucement, true) \
    X(9, soap_conf_mute, true)                   \
    X(10, soap_connect_calls, true)              \
    X(11, soap_delete_callport, true)            \
    X(12, soap_delete_file, true)                \
    X(13, soap_delete_trunk, true)               \
    X(23, soap_dns_lookup, false)                \
    X(26, soap_wrtc_dtls_output, true)           \
    X(36, soap_move_ivr, true)                   \
    X(37, soap_set_dialog_credentials, true)     \
    X(38, soap_receive_packet, false)            \
    X(39, soap_refer_response, true)             \
    X(40, soap_refer_notify, true)               \
    X(41, refresh_trunk_registration, true)      \
    X(45, soap_register_response, true)          \
    X(46, soap_replicate_domains, true)          \
    X(48, soap_reregister_trunk, true)           \
    X(49, soap_reset, true)                      \
    X(51, soap_send_aoc, true)                   \
    X(52, soap_send_message, true)               \
    X(53, soap_send_notify, true)                \
    X(54, soap_send_notify_talk, true)           \
    X(55, soap_send_password, true)              \
    X(56, soap_send_refer, true)                 \
    X(57, soap_send_reinvite, true)              \
    X(59, soap_send_info, true)                  \
    X(60, soap_setting, true)                    \
    X(61, soap_setup_trunk, true)                \
    X(62, soap_dialog_cid_set, true)             \
    X(63, soap_set_codecs, true)                 \
    X(64, soap_release_held_invites, false)      \
    X(65, soap_dialog_state_set, true)           \
    X(66, soap_fax_detection, true)              \
    X(68, soap_set_listener, true)               \
    X(69, soap_set_mohfile, true)                \
    X(70, soap_set_mute_recording, true)         \
    X(71, soap_set_password, true)               \
    X(72, soap_set_pcap, true)                   \
    X(73, soap_set_playback_speed, true)         \
    X(74, soap_set_playfile, true)               \
    X(75, soap_set_recording, false)             \
    X(76, soap_register_policy_set, true)        \
    X(77, soap_sip_filter, true)                 \
    X(78, soap_start_dialog_set, true)           \
    X(79, ssoap_start_t38, true)                 \
    X(81, soap_terminate_subscription, false)    \
    X(84, soap_update_socket, true)              \
    X(85, soap_add_fax_page, true)               \
    X(86, soap_set_conf_recording, true)         \
    X(87, soap_end_conf_recording, true)

enum class srv_command : uint8_t {
#define CALVORN_SRV_COMMAND_ENUM(tag, name, owns) name = tag,
    CALVORN_SRV_COMMANDS(CALVORN_SRV_COMMAND_ENUM)
#undef CALVORN_SRV_COMMAND_ENUM
};

// A handler takes the command's payload (its run of inner items).
using srv_command_handler = void (*)(const str& payload);

struct srv_command_row {
    uint8_t tag;
    const char* name;
    bool owns_srv_run_mutex;
    srv_command_handler builtin;  // a handler of this library, or null
};

// The rows in tag order, and the row of a tag (null for a tag without one).
extern const srv_command_row* const srv_command_table;
extern const int srv_command_count;
const srv_command_row* find_srv_command(int tag);

// Installs the handler of a command; start-up only, before the threads run.
void set_srv_command_handler(srv_command command, srv_command_handler handler);
// True when the command has a handler of this library or an installed one.
bool srv_command_handled(srv_command command);

// Hands each outer item of the message, in order, to its handler.  Called
// by `pbxsrv_soap` only, holding srv_run_mutex.
void srv_soap_dispatch(const str& message);

// Outer items whose tag has no row, since start.
uint64_t srv_commands_rejected();
