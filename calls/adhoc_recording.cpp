/*
 * Turns a recording request for a call port into messages to that port and into the state words of
 * its leg. The request is resolved from port to leg, extension, call and domain, and each check
 * that fails returns before anything is changed. The helpers post the change and edit a set of
 * words in memory; the handler writes the set back to the leg once, then tells the watchers. Which
 * action "on" or "off" leads to depends on the words left by earlier requests.
 */
#include "calls/adhoc_recording.h"

#include <set>
#include <vector>

#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "calls/incoming_call_services.h"
#include "calls/leg_recording.h"
#include "calls/recording_list.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/record_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"

namespace {

db_table& legs() { return memory_table(table_id::legs); }

void mute_all_legs(int32_t call, bool muted) {
    db_table& l = legs();
    for (int leg : l.select(str("ref"), str(call, 0))) post_set_mute_recording(l.get(leg, str("id")), muted);
}

// Some leg of the call has a recording list: an automatic recording runs.
bool call_is_recorded(int32_t call) {
    // Looks at every leg and not just the requesting one, since the list may belong to the other
    // side of the call.
    db_table& l = legs();
    for (int leg : l.select(str("ref"), str(call, 0)))
        if (!l.get(leg, str("reci")).empty()) return true;
    return false;
}

// A new message of the extension for the recording; empty when none.
str new_recording_file(int32_t call, int32_t extension) {
    // The hook makes the message and returns its row; the file name is then read from that row.
    // Without the hook the result is empty, which start_recording treats as a failure.
    const call_state_services& s = call_state_hooks();
    if (!s.new_message_file) return str();
    return memory_table(table_id::messages).get(s.new_message_file(call, extension, str("rec"), str("wav")),
                                                str("filename"));
}

// False (logged, nothing changed) when no message could be made for it.
bool start_recording(int32_t call, int32_t leg, int32_t domain, int32_t extension, const str& port,
                     std::set<str>& modes) {
    // The file is obtained before anything is posted or noted, so a failure leaves the port and
    // the words as they were.
    str file = new_recording_file(call, extension);
    if (file.empty()) {
        log_domain_message(log_category::general, 2, domain,
                           "Call %d: No message file for the ad-hoc recording of extension %s",
                           format_arg_int(call), format_arg_str(call_account_name(extension)));
        return false;
    }
    post_set_recording(port, str("record"), file, str("gsm"), false, recording_announcement_file(domain));
    log_domain_message(log_category::app, 8, domain, "Call %d: Leg %d is being recorded at %s", format_arg_int(call),
                       format_arg_int(leg), format_arg_str(file));
    modes.insert(str("adhoc"));
    return true;
}

void stop_recording(int32_t call, int32_t leg, int32_t domain, const str& port, std::set<str>& modes) {
    // The same post that starts the recording ends it when the file is empty; "record" is the id
    // that both use and that the list entries are matched by below.
    post_set_recording(port, str("record"), str(), str(), false, str());
    db_table& l = legs();
    std::vector<recording_entry> list;
    parse_recording_list(l.get(leg, str("reci")), list);
    bool changed = false;
    for (recording_entry& e : list) {
        if (e.id != "record") continue;
        // Fixes the length at the moment of the stop. Entries with other ids keep their values,
        // and the column is rewritten only when an entry matched.
        e.duration = str(recording_seconds(e, clock_ns()), 0);
        changed = true;
    }
    if (changed) l.set(leg, str("reci"), recording_list_json(list), db_write::none);
    log_domain_message(log_category::app, 8, domain, "Call %d: Leg %d recording off", format_arg_int(call),
                       format_arg_int(leg));
    modes.erase(str("adhoc"));
}

// The set keeps the words sorted and free of duplicates, so the same state always gives the same
// text.
str joined(const std::set<str>& words) {
    str out;
    for (const str& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

}  // namespace

void handle_record_request(const str& port, const str& mode) {
    db_table& l = legs();
    // An empty port is not looked up at all and ends in the "not found" branch.
    int leg = port.empty() ? 0 : l.find(str("id"), port);
    if (leg <= 0) {
        log_message(log_category::sip, 1, "Record: Call %s not found", format_arg_str(port));
        return;
    }
    int32_t extension = l.get(leg, str("ext")).to_int();
    if (extension == 0 || !call_account_is_extension(extension)) {
        log_message(log_category::sip, 1, "Record: Not an extension");
        return;
    }
    int32_t call = l.get(leg, str("ref")).to_int();
    int32_t domain = memory_table(table_id::cobjs).get(call, str("domain")).to_int();
    bool on = mode == "on";
    const incoming_call_services& accounts = incoming_calls();
    // Only "on" needs the permission, so a running recording can be stopped after it was
    // withdrawn. A missing hook counts as no permission.
    if (on && !(accounts.has_permission && accounts.has_permission(extension, str(permission_word::ahrec)))) {
        log_domain_message(log_category::general, 2, domain,
                           "Call %d: Extension %s has no permission for ad-hoc recording", format_arg_int(call),
                           format_arg_str(call_account_name(extension)));
        return;
    }
    std::set<str> modes = split_words_to_set(l.get(leg, str("rm")), ' ');
    if (on) {
        // A leg that muted the call only lifts the mute here; no message is made and no ad-hoc
        // recording starts. Together with the test for "adhoc" under "off", this keeps the two
        // words from being added side by side.
        if (modes.count(str("mute")) > 0) {
            mute_all_legs(call, false);
            modes.erase(str("mute"));
            log_domain_message(log_category::app, 8, domain, "Call %d: Leg %d un-mute recording", format_arg_int(call),
                               format_arg_int(leg));
        } else if (!start_recording(call, leg, domain, extension, port, modes)) {
            // Leaves before the words are stored and the watchers are told.
            return;
        }
    } else if (mode == "off") {
        // The leg's own recording comes first: with "adhoc" set it is stopped even if the call is
        // recorded as well. With neither, the stop is still posted.
        if (modes.count(str("adhoc")) == 0 && call_is_recorded(call)) {
            mute_all_legs(call, true);
            modes.insert(str("mute"));
            log_domain_message(log_category::app, 8, domain, "Call %d: Leg %d mute recording", format_arg_int(call),
                               format_arg_int(leg));
        } else {
            stop_recording(call, leg, domain, port, modes);
        }
    }
    // Has to come before the notifications, so that whoever reads the leg because of them finds
    // the new words.
    l.set(leg, str("rm"), joined(modes), db_write::none);
    const call_state_services& s = call_state_hooks();
    if (s.schedule_call_state) s.schedule_call_state(domain);
    if (s.notify_user_change) s.notify_user_change(domain, extension);
}

void ctrl_on_recording(const str& payload) {
    msg_fields f(payload);
    handle_record_request(f.text(msg_tag::port), f.text(msg_tag::direction));
}
