// The contract between call routing and the call applications above it.
//
// A call object's "type" column names the application that owns it.  No
// application object lives between events: each handler below is a free
// function that builds the application's handle on the call object (leg 0,
// the primary leg), does its work and lets the handle go, writing back what
// it changed while the row still exists.  The dispatchers of this folder
// (call_event_dispatch.h, call_responses.h) and the dialling code call them;
// the applications' folder fills one record per type at start-up
// (`call_application_to_install`).
//
// A null handler means the type has none: the caller applies the generic
// treatment of its event (ringback, detach and connect, hang-up with 486,
// nothing), exactly as for a type text that names no application.
//
// Hazards: control half only, under `ctrl_run_mutex`.  A handler may delete
// the call object and its legs; callers work on afterwards only from ids
// read before the call and must tolerate rows that have gone.
#pragma once

#include <cstdint>
#include <optional>

#include "calls/call_response.h"
#include "core/str.h"

// The application types, by the text of the "type" column.
#define CALVORN_CALL_APPLICATIONS(X) \
    X(attendant)                     \
    X(extcall)                       \
    X(hunt)                          \
    X(acd)                           \
    X(hoot)                          \
    X(ivrnode)                       \
    X(caller)                        \
    X(mailbox)                       \
    X(conference)                    \
    X(orbit)                         \
    X(starcode)                      \
    X(srvflag)                       \
    X(alert)

enum class call_application : uint8_t {
#define CALVORN_CALL_APPLICATION_ENUM(name) name,
    CALVORN_CALL_APPLICATIONS(CALVORN_CALL_APPLICATION_ENUM)
#undef CALVORN_CALL_APPLICATION_ENUM
};
inline constexpr int call_application_count = 0
#define CALVORN_CALL_APPLICATION_ONE(name) +1
    CALVORN_CALL_APPLICATIONS(CALVORN_CALL_APPLICATION_ONE)
#undef CALVORN_CALL_APPLICATION_ONE
    ;

// The type of a "type" text (exact, lower case); none for any other text.
std::optional<call_application> find_call_application(const str& type);
// The "type" text of an application.
const char* call_application_name(call_application application);

// How call routing starts an application on a call object whose type it has
// just set.
enum class call_start_kind : uint8_t {
    dialled,    // the number reached the application (every type)
    intercom,   // attendant: an intercom call to `number` (an extension name)
    cell_call,  // attendant: a call to the cell phone of the extension `number`
    fax,        // mailbox: fax reception of the account
};
struct call_start {
    call_start_kind kind = call_start_kind::dialled;
    // attendant: the dialled extension, 0 for the call object's auto attendant.
    int32_t account = 0;
    // attendant: the "user_alias" row the extension was dialled through.
    int32_t alias = 0;
    // attendant: into the auto attendant, with the check of known cell
    // phones; starcode: the code came from a cell phone's options menu.
    bool flag = false;
    // extcall, hunt, ivrnode: the dialled number (empty: the account's own
    // flow); starcode: the code; mailbox: the message to open.
    str number;
};

// One application's handlers.  `call` is the call object; `leg` the leg of
// the event (0 where the event is the call's own).
struct call_application_handlers {
    void (*start)(int32_t call, const call_start& start) = nullptr;
    // Responses on legs other than the primary leg (the primary leg's own
    // responses reach only IVR nodes): 180-199, 200-299, 300 and above.
    void (*on_progress)(int32_t call, int32_t leg, const call_response& response) = nullptr;
    // True when routing should connect the answering leg (ignored by types
    // that connect always or never, call_responses.cpp).
    bool (*on_connected)(int32_t call, int32_t leg, const call_response& response) = nullptr;
    void (*on_failed)(int32_t call, int32_t leg, const call_response& response) = nullptr;
    // The leg's dialog ended; `primary` is the call's primary leg.
    void (*on_hangup)(int32_t call, int32_t leg, int32_t primary) = nullptr;
    // Audio played on the primary leg, or on another leg (`port` its call
    // port index), ended.
    void (*on_eof)(int32_t call) = nullptr;
    void (*on_leg_eof)(int32_t call, int32_t leg, const str& port) = nullptr;
    // A DTMF key on the primary leg, or on another leg.
    void (*on_dtmf)(int32_t call, int32_t leg, const str& key) = nullptr;
    void (*on_leg_dtmf)(int32_t call, int32_t leg, const str& key) = nullptr;
    // A call-object callback fired (call_callbacks.h).
    void (*on_timeout)(int32_t call, int32_t leg, const str& name, const str& argument) = nullptr;
    // A hold (`hold` true) or resume on a leg; true asks for the standard
    // hold handling (music to the other party, reconnection on resume).
    bool (*on_hold)(int32_t call, int32_t leg, bool primary_leg, bool hold) = nullptr;
    // The music a party hears while the leg holds it: the source, its start
    // position, its volume (per cent) and the "mohs" row (0 for none).  Null:
    // the domain's music.
    void (*hold_music)(int32_t call, int32_t leg, int32_t domain, str& source, str& seek, int32_t& volume,
                       int32_t& moh) = nullptr;
    // An account of the call transferred it blind.
    void (*on_refer)(int32_t call, int32_t user) = nullptr;
    // A new caller was transferred into the call (its "from" changed): a
    // greeting that plays starts again for it.
    void (*restart_greeting)(int32_t call) = nullptr;
};

// The record an application fills at start-up (before the threads run).
call_application_handlers& call_application_to_install(call_application application);
// The handlers of a "type" text; null for a text that names no application.
const call_application_handlers* call_application_of(const str& type);
// Whether the application has filled its record (any handler set).
bool call_application_installed(call_application application);

// Starts the application named by `type` on the call object; false (nothing
// done) when the type has no start handler, so the caller can end the call.
bool start_call_application(int32_t call, const str& type, const call_start& start);
