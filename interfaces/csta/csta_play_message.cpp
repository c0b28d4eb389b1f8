/*
 * Plays an application's audio file into the legs of a call and later reports the end of the
 * playing to the monitors that wait for it. csta_play_message finds the legs by the call id, hands
 * the file to their channels and then stores the message id in the "m" of the device's monitors.
 * That stored id is the link to csta_stop_event, which reports for the monitors whose "m" is not
 * empty. Calls, legs and monitors are rows of memory tables, so the state between the two entry
 * points lives there.
 */
#include "interfaces/csta/csta_play_message.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "channel/audio_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/csta/csta_call_control.h"
#include "interfaces/csta/csta_documents.h"
#include "interfaces/csta/csta_events.h"
#include "interfaces/csta/csta_monitor_table.h"
#include "interfaces/csta/csta_reading.h"

namespace {

db_table& legs() { return memory_table(table_id::legs); }
db_table& cobjs() { return memory_table(table_id::cobjs); }

struct play_request {
    csta_connection over;
    str files;
    str message;
    bool dtmf_ends = false;
};

// The names are lower-case because csta_element stores them so. The dot in
// "extensions.playmessage" is part of one element's name; no path is followed. The connection is
// taken as raw content since its call id and device id stand one level deeper.
play_request read_play(const str& content) {
    csta_element e(content);
    play_request p;
    p.over = csta_read_connection(e.content("overconnection"));
    p.files = e.text("extensions.playmessage");
    p.message = e.text("messagetobeplayed");
    p.dtmf_ends = e.text("termination").to_lower() == "dtmfdigitdetected";
    return p;
}

void play_on_legs(const id_set& targets, const str& files) {
    for (int leg : targets) post_set_playfile(legs().get(leg, str("id")), files, true, false, str());
}

// The message recorded in the account's monitors.
void record_message(int32_t domain, int32_t account, const play_request& p, const char* kind) {
    db_table& monitors = csta_monitor_table();
    for (int monitor : csta_monitors_of_account(account)) {
        log_domain_message(log_category::csta, 5, domain, "CSTA PlayMessage to %s: %s %s (%d)", format_arg_cstr(kind),
                           format_arg_str(p.files), format_arg_str(p.message), format_arg_int(monitor));
        // Overwrites an id that still waits, so the last one is reported. An empty message id
        // leaves the monitor not waiting, since waiting_monitors passes over an empty "m".
        monitors.set(monitor, str("m"), p.message, db_write::none);
    }
}

void end_at_dtmf(int32_t domain, int32_t call) {
    log_domain_message(log_category::csta, 8, domain, "Termination for %d set to DTMF", format_arg_int(call));
    cobjs().set(call, str("dtmf"), str("true"), db_write::none);
}

// The monitors of the account that wait for a StopEvent, logged.
id_set waiting_monitors(int32_t account) {
    id_set waiting;
    db_table& monitors = csta_monitor_table();
    for (int monitor : csta_monitors_of_account(account)) {
        str message = monitors.get(monitor, str("m"));
        if (message.empty()) continue;
        log_message(log_category::csta, 5, "CSTA Stop: %d %s", format_arg_int(monitor), format_arg_str(message));
        waiting.insert(monitor);
    }
    return waiting;
}

}  // namespace

void csta_play_message(csta_request& r) {
    play_request p = read_play(r.content);
    log_domain_message(log_category::csta, 8, r.domain, "CSTA PlayMessage (%s, %s, %s, %s)",
                       format_arg_str(p.over.device), format_arg_str(p.over.call_id), format_arg_str(p.files),
                       format_arg_str(p.message));
    int32_t account = find_account(r.domain, p.over.device);
    bool node = account_is_ivr_node(account), extension = account_is_extension(account);
    if (node || extension) {
        id_set found = legs().select2(str("cid"), p.over.call_id, str("domain"), str(r.domain, 0));
        if (found.empty()) return csta_refuse(r, "invalidCallID");
        if (!csta_allowed_on_leg(r, p.over, *found.begin())) return;
        if (node) {
            for (int leg : found) {
                int32_t call = legs().get(leg, str("ref")).to_int();
                // For a node the file goes to the very leg that carries the call id, while the
                // extension branch below leaves that leg out.
                play_on_legs(id_set(leg), p.files);
                record_message(r.domain, account, p, "IVR node");
                if (p.dtmf_ends) end_at_dtmf(r.domain, call);
            }
        } else {
            int32_t own = *found.begin();
            int32_t call = legs().get(own, str("ref")).to_int();
            // The extension's own leg is taken out so that the other parties hear the file: with
            // legs 31 (own), 32 and 33 in the call, 32 and 33 get it.
            id_set others = legs().select(str("ref"), str(call, 0));
            others.erase(own);
            play_on_legs(others, p.files);
            // The own leg names the leg it listens to in "listener". After a barge the file goes
            // to that leg's whole call as well: with listener 40, and "ref" 15 on leg 40, to the
            // legs whose "ref" is 15.
            int32_t listened = legs().get(own, str("listener")).to_int();
            if (legs().get(own, str("tap")) == "barge" && listened != 0)
                play_on_legs(legs().select(str("ref"), legs().get(listened, str("ref"))), p.files);
            record_message(r.domain, account, p, "extension");
            if (p.dtmf_ends) end_at_dtmf(r.domain, call);
        }
    }
    r.response = csta_reply(r.header, str("%s<PlayMessageResponse xmlns=\"%s\"/>", format_arg_cstr(xml_declaration),
                                          format_arg_cstr(csta_ed3_namespace)));
}

void csta_stop_event(int32_t call) {
    int32_t node = cobjs().get(call, str("iu")).to_int();
    if (!account_is_ivr_node(node)) return;
    id_set waiting = waiting_monitors(node);
    if (!waiting.empty()) csta_stop_event_report(waiting, cobjs().get(call, str("id")));
    // A leg that listens to this call's leg belongs to an extension. A file it played into this
    // call was recorded in the extension's monitors, not the node's, so those are looked through
    // separately, and their report carries the "cid" of the extension's leg instead of the call's
    // "id".
    int32_t barged = legs().find(str("listener"), cobjs().get(call, str("leg")));
    if (barged == 0) return;
    id_set listeners = waiting_monitors(legs().get(barged, str("ext")).to_int());
    if (!listeners.empty()) csta_stop_event_report(listeners, legs().get(barged, str("cid")));
}
