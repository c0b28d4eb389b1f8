// CSTA XML over the web ports: the link between a CSTA connection and the
// CSTA request handlers.
//
// `process_csta` takes every complete frame off the front of a CSTA
// connection's input (web/streams/csta_frames.h) and answers each in order: the
// session check, the dispatch by the request's name, then the response and
// after it every event frame that handling the request queued in the
// connection's `csta_pending`, so that a client always reads the response
// before the events its request caused.  A frame whose length field is
// below 8 ends the connection: its input is dropped and it closes once
// written.  A partial frame waits for more input (the idle time-out
// bounds the wait).
//
// Names come from the root element, a namespace prefix dropped and
// lower-cased; `csta_requests` lists each known name once.  The handlers
// belong to the CSTA server, installed in `csta_request_services`; while
// none is installed, and for the names the system never supports, the
// answer is CSTAErrorCode "serviceNotSupported" (status 500) under the
// request's invoke id.  A name that is not listed is also logged
// ("Unsupported CSTA request %s").
//
// Sessions: a connection without a live web session gets one when its peer
// is covered by the setting csta_trusted_ip (an account and domain, then a
// network list); otherwise every request but StartApplicationSession is
// answered "invalidSessionID".
//
// The XML attached to the "Processing" log line has its secrets masked
// (`mask_xml`): no password of a login reaches the log.
//
// Main thread of the control half, under ctrl_run_mutex, inside on_input.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// name, request name on the wire (lower-case), whether the system can
// serve it at all.
#define CSTA_REQUESTS(X)                                                     \
    X(start_application_session, "startapplicationsession", true)            \
    X(stop_application_session, "stopapplicationsession", true)              \
    X(reset_application_session_timer, "resetapplicationsessiontimer", true) \
    X(get_csta_features, "getcstafeatures", true)                            \
    X(get_switching_function_caps, "getswitchingfunctioncaps", true)         \
    X(get_logical_device_information, "getlogicaldeviceinformation", true)   \
    X(snapshot_device, "snapshotdevice", true)                               \
    X(get_switching_function_devices, "getswitchingfunctiondevices", true)   \
    X(monitor_start, "monitorstart", true)                                   \
    X(monitor_stop, "monitorstop", true)                                     \
    X(alternate_call, "alternatecall", true)                                 \
    X(answer_call, "answercall", true)                                       \
    X(clear_connection, "clearconnection", true)                             \
    X(consultation_call, "consultationcall", true)                           \
    X(deflect_call, "deflectcall", true)                                     \
    X(generate_digits, "generatedigits", false)                              \
    X(hold_call, "holdcall", true)                                           \
    X(make_call, "makecall", true)                                           \
    X(reconnect_call, "reconnectcall", true)                                 \
    X(retrieve_call, "retrievecall", true)                                   \
    X(single_step_transfer_call, "singlesteptransfercall", true)             \
    X(transfer_call, "transfercall", true)                                   \
    X(directed_pickup_call, "directedpickupcall", false)                     \
    X(get_message_waiting_indicator, "getmessagewaitingindicator", true)     \
    X(set_message_waiting_indicator, "setmessagewaitingindicator", true)     \
    X(play_message, "playmessage", true)                                     \
    X(get_do_not_disturb, "getdonotdisturb", true)                           \
    X(set_do_not_disturb, "setdonotdisturb", true)                           \
    X(get_forwarding, "getforwarding", true)                                 \
    X(set_forwarding, "setforwarding", true)                                 \
    X(get_agent_state, "getagentstate", true)                                \
    X(get_presence_state, "getpresencestate", true)

enum class csta_request_kind {
#define CSTA_KIND(name, wire, served) name,
    CSTA_REQUESTS(CSTA_KIND)
#undef CSTA_KIND
};

// One request as its handler sees it.  The handler writes the framed
// response (empty: nothing is sent) and may append event frames to the
// connection's `csta_pending`.
struct csta_request {
    csta_request_kind kind;
    http_request& connection;
    int32_t domain = 0;  // the session's "domain" and "user" (0 without)
    int32_t user = 0;
    str header;   // the 8 header bytes of the request
    str content;  // the content of the root element
    str response;
};

struct csta_request_services {
    // Handles every request of a kind that the system serves.
    void (*handle)(csta_request& request) = nullptr;
};
csta_request_services& csta_request_services_to_install();

// The input handler of a CSTA connection.
void process_csta(http_request& connection);
// Whether the peer address is covered by csta_trusted_ip, blank-separated
// entries "user@domain:network": the names of the first entry whose network
// holds it.  The network ends at the next ":" (so it cannot be an IPv6
// one) and the domain at the next "@"; an entry without ":" never matches.
bool csta_trusted_user(const str& peer_address, str& domain_name, str& account_name);
// A level-3 web session for the account, bound to the connection as its
// CSTA session (expiring after web_timeout seconds, 60 when not above 0,
// through `csta_session_expired`); false when the domain or the account
// does not exist.
bool csta_create_session(const str& domain_name, const str& account_name, http_request& connection);
// Timer callback "csta_session_expired": the CSTA server's removal of the
// session and its monitors (connection_services.csta_remove_session), the
// web session's removal while no CSTA server is installed.
void csta_session_expired(const str& session_id);
