// The control half's registrar: the "registrations" rows of phones and
// subscriptions, and the decision on every binding the server half forwards.
//
// The server half keeps the SIP side of each binding (one per Call-ID) and
// forwards a new or changed one with message 43; `registration_request`
// decides whether it may exist, which target it serves and for how long,
// writes its row and answers with command 45.  An unchanged refresh only
// re-dates the row (message 44); a binding the server half dropped loses its
// row (message 42).  Rows expire lazily: every reader asks
// `registration_is_current`, which deletes a row whose date has passed.
//
// Rows: "date" and "start" hold scheduler-clock nanoseconds as u64_to_hex
// gives them; "ad" (only with the setting save_registration "true") the
// wall-clock expiry, which is also the only write that stores the row file,
// so that bindings survive a restart.
//
// Safe forms: a REGISTER whose To names another account than the From's is
// refused with 403 (a phone must not capture another extension's calls;
// star-code targets stay open), and the bindings of an account are bounded
// by max_regs.
//
// Hazards: control half only, under ctrl_run_mutex; the handlers keep no
// state between a message and its answer.
#pragma once

#include <cstdint>
#include <functional>

#include "core/id_set.h"
#include "core/str.h"
#include "net/ip_adr.h"

// One message-43 request, as its handler reads it.
struct registration_request_record {
    str call_id;
    uint32_t cseq = 0;
    str from, to, transport, connection, expiry, contact, event, instance, web_address, user_agent, supported,
        proxy_require, body, auth_user;
    ip_adr source;
};

// Decides on one forwarded request and posts exactly one command 45.  With
// save_registration "true" the answer to a request that makes a binding or
// changes one waits until its row is on the disk, without holding the
// thread meanwhile (a refresh is answered at once); a store that fails is
// answered 500 and the binding is not kept.
void registration_request(const registration_request_record& request);
// Re-dates the row of the Call-ID after an unchanged refresh; posts nothing.
void registration_request_update(const str& call_id, uint32_t cseq, const str& expiry, const str& body);
// Deletes the row of the Call-ID (nothing when none).
void delete_registration_by_callid(const str& call_id);
// False, after deleting it, for a row whose date lies before `now`
// (scheduler-clock nanoseconds); true for a row without a date, false for
// one that does not exist.
bool registration_is_current(int32_t registration, uint64_t now);
// The account whose bindings ring for the account: the one its `cfr` names
// in its domain, else the account itself.
int32_t registration_account(int32_t account);
// Ten random decimal digits that no users row has as its "epid".
str new_unique_epid();

// The channel handlers of messages 43, 44 and 42.
void ctrl_on_register(const str& payload);
void ctrl_on_register_refresh(const str& payload);
void ctrl_on_registration_expired(const str& payload);

// Neighbours that the decisions tell; each is installed by its owner at
// start-up, and an absent one does nothing (or refuses, where noted).
struct registration_request_services {
    // Web server: whether the connection id names an open WebSocket
    // connection (absent: none does, so an "app"-only account cannot
    // register).
    bool (*connection_is_websocket)(int64_t connection) = nullptr;
    // Web server: raises the idle time-out of an open connection.
    void (*raise_connection_timeout)(int64_t connection, int32_t seconds) = nullptr;
    // Presence: whether the watcher may watch the account (absent: no).
    bool (*has_blf_permission)(int32_t watched, int32_t watcher) = nullptr;
    // CSTA: the REGISTER feature of the account went on or off.
    void (*csta_register_feature)(int32_t account, bool registered) = nullptr;
    // Notices to a new or refreshed subscription row: the phone feature
    // event body, message waiting, a dialog or star-code watch (code empty
    // for a plain dialog watch), the DND and forwarding state.  Message
    // waiting for row 0 goes to every subscription of the account.
    void (*apply_phone_feature_event)(int32_t account, int32_t row, const str& body) = nullptr;
    void (*notify_new_voicemail)(int32_t account, int32_t row) = nullptr;
    void (*notify_dialog_subscription)(int32_t account, int32_t row) = nullptr;
    void (*notify_code_subscription)(int32_t account, const str& code, int32_t row) = nullptr;
    void (*send_dnd_forwarding_events)(int32_t account, int32_t row) = nullptr;
    // Voicemail: sends the row's stored NOTIFY again.
    void (*resend_notify)(int32_t row) = nullptr;
    // Web server's serving writer (web/durable_answers.h): runs the change
    // with its files off this thread and calls the answer once they are
    // on the disk (0) or failed (the error).  Absent: the change writes
    // as any write does and the answer comes at once.
    void (*store_then_answer)(const std::function<void()>& change, std::function<void(int32_t error)> answer) =
        nullptr;
};
registration_request_services& registration_request_services_to_install();
