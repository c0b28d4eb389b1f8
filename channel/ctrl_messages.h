// The control half's message table and dispatcher.
//
// Everything the server half reports arrives on `out_queue`, is drained by
// `calvorn_soap` on the control timer thread under ctrl_run_mutex, and
// reaches `ctrl_soap_dispatch`, which hands the payload of each outer item to
// the handler of its message type inside a location scope "Process SOAP %d".
// The table below is the one list of message types; the enum, the rows and
// the lookup come from it.
//
// The handlers act on calls, legs, registrations, accounts and connections,
// which the subsystems above this library own; each installs its handlers at
// start-up with `set_ctrl_message_handler` (before the threads start).  A row
// whose handler is not installed does nothing.  Types without a row go down
// one reject path that counts them and logs at SOAP level 9 only.
#pragma once

#include <cstdint>

#include "core/str.h"

// Message types: X(type, handler name).
#define CALVORN_CTRL_MESSAGES(X)        \
    X(1, soap_admin_email)              \
    X(3, ctrl_on_trust_address)         \
    X(14, ctrl_on_client_code)          \
    X(15, ctrl_on_dtmf)                 \
    X(16, ctrl_on_terminate_call)       \
    X(17, ctrl_on_audio_eof)            \
    X(18, ctrl_on_hangup)               \
    X(19, ctrl_on_hold)                 \
    X(20, ctrl_on_recording)            \
    X(21, ctrl_on_refer)                \
    X(22, ctrl_on_call_response)        \
    X(24, ctrl_on_dns_answer)           \
    X(25, webrtc_dtls_message)          \
    X(27, ctrl_on_failed_digest)        \
    X(28, ctrl_on_proven_digest)        \
    X(30, ctrl_on_file_written)         \
    X(31, ctrl_on_authorise_call)       \
    X(32, ctrl_on_incoming_call)        \
    X(33, ctrl_on_check_registration)   \
    X(34, ctrl_on_instant_message)      \
    X(35, ctrl_on_message_answered)     \
    X(42, ctrl_on_registration_expired) \
    X(43, ctrl_on_register)             \
    X(44, ctrl_on_register_refresh)     \
    X(47, ctrl_on_rejected_certificate) \
    X(50, ctrl_on_codec)                \
    X(58, send_via_sip_client)          \
    X(67, ctrl_on_connection_timeout)   \
    X(80, ctrl_on_trunk_status)         \
    X(82, ctrl_on_device_seen)          \
    X(83, ctrl_on_leg_port)             \
    X(85, ctrl_on_fax_progress)         \
    X(200, ctrl_on_trunk_flow_lost)

enum class ctrl_message : uint8_t {
#define CALVORN_CTRL_MESSAGE_ENUM(type, name) name = type,
    CALVORN_CTRL_MESSAGES(CALVORN_CTRL_MESSAGE_ENUM)
#undef CALVORN_CTRL_MESSAGE_ENUM
};

// A handler takes the message's payload (its run of inner items).
using ctrl_message_handler = void (*)(const str& payload);

struct ctrl_message_row {
    uint8_t type;
    const char* name;
};

// The rows in type order, and the row of a type (null for a type without one).
extern const ctrl_message_row* const ctrl_message_table;
extern const int ctrl_message_count;
const ctrl_message_row* find_ctrl_message(int type);

// Installs the handler of a message; start-up only, before the threads run.
void set_ctrl_message_handler(ctrl_message message, ctrl_message_handler handler);
// True when the message has an installed handler.
bool ctrl_message_handled(ctrl_message message);

// Hands each outer item of the message, in order, to its handler.  Called
// by `calvorn_soap` only, holding ctrl_run_mutex.
void ctrl_soap_dispatch(const str& message);

// Outer items whose type has no row, since start.
uint64_t ctrl_messages_rejected();

// Answers to the server half.
// Command 45: the control half's answer to a REGISTER or subscription
// (message 43).
void post_register_response(const str& call_id, uint32_t cseq, int32_t status, const str& reason, int32_t expiry);
// Command 39: the answer to a received REFER (message 21); nothing is posted
// for CSeq 0.
void post_refer_response(const str& port, uint32_t cseq, int32_t status, const str& reason);
// Command 40: a NOTIFY body about the progress of a transfer.
void post_refer_notify(const str& port, const str& body);
