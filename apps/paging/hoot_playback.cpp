// The stored and static pages of the paging application: the play list,
// the member calls of a page without a speaking caller, the playback once
// the members settled, the recording of record mode and the page's file.
#include "accounts/account_names.h"
#include "apps/paging/hoot_cobj.h"
#include "apps/mailbox/message_store.h"
#include "apps/paging/page_destinations.h"
#include "apps/paging/stored_pages.h"
#include "calls/call_hangup.h"
#include "calls/call_limits.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/file.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// The tone when it is there and the group plays tones.
void add_tone(str& list, const str& tone, bool announce) {
    // A tone without a name or without a file on disk leaves the list unchanged, so the page still
    // plays without it.
    if (!announce || tone.empty() || !file_exists(tone)) return;
    list = list.empty() ? tone : str("%s %s", format_arg_str(list), format_arg_str(tone));
}

}  // namespace

str hoot_cobj::play_list(const str& page_file, bool tones) const {
    bool announce = tones && group_column("announce") != "false";
    str list;
    add_tone(list, start_audio(str()), announce);
    list = list.empty() ? page_file : str("%s %s", format_arg_str(list), format_arg_str(page_file));
    add_tone(list, end_audio(str()), announce);
    return list;
}

// An urgent message plays without tones. The page file is set with id 0, so playing a message does
// not arm another expiry timer for it. `message` is stored first because play_stored_members
// reports a failure by it.
void hoot_cobj::play_stored_page(int32_t id) {
    message = str(id, 0);
    db_table& messages = memory_table(table_id::messages);
    str page_file = messages.get(id, str("filename"));
    files = play_list(page_file, messages.get(id, str("urgent")) != "true");
    set_page_file(page_file, 0);
    call_members_for_playback(str("2r"), id);
}

// `files` must be set before this call. A multicast group has no answers to wait for, so its
// stream gets the files at once; otherwise the members are only called here and the files follow
// when they have settled. An `id` of 0 means a static page without a stored message.
void hoot_cobj::call_members_for_playback(const str& next, int32_t id) {
    if (group_column("mode") == "multicast") {
        start_stream();
        post_set_playfile_multi({members}, files, true, false, true);
        set_call_state(call, str("connected"));
        set_state(next);
        return;
    }
    page_registrations found;
    // Depth 3 lets groups nest three levels below this one. The playback rule runs after the
    // collection, so it can also remove a caller who is a member, and the empty test must follow
    // both.
    id_set destinations = collect_page_destinations(domain(), group_column("ext"), 3, found);
    apply_playback_rule(destinations, user, calling_extension(), found);
    if (destinations.empty()) {
        report_page_failure(domain(), id);
        log(5, str("Paging: No registered destinations at this moment"));
        set_call_state(call, str("idle"));
        hangup_call(call, 404, str("Not Found"), false);
        return;
    }
    // Checked for the whole page before the first member is called, so a page over the limit rings
    // nobody. The size counts accounts, not the registrations of each.
    if (!check_call_limits(domain(), static_cast<int32_t>(destinations.size()), false)) {
        report_page_failure(domain(), id);
        log(5, str("Paging: Paging would cause too many active calls"));
        set_state(str("n"));
        hangup_call(call, 503, str("Service Unavailable"), false);
        return;
    }
    // Assigned directly rather than through set_state, so the entry action does not run before a
    // member has been called.
    state = next;
    call_members(destinations, found, false, true);
    // There were destinations, but no leg could be made for them. Without an open member call no
    // answer or timeout would ever settle the page, so it ends here.
    if (pending == 0) {
        report_page_failure(domain(), id);
        hangup_call(call, 486, str("Busy Here"), false);
        return;
    }
    // Comes after the refusals above, so a page that reached nobody sends no start notification.
    notify_start();
}

// The members settled in "2r" or "ps1": the files go to every answered
// member at once.
void hoot_cobj::play_stored_members() {
    update_call_state_times(call, str("dt"));
    set_call_state(call, str("connected"));
    memory_table(table_id::cobjs).set(call, str("sc"), str("200"), db_write::notify);
    std::vector<str> ports;
    for (const str& p : split_words(members, '\t')) ports.push_back(p);
    if (!ports.empty()) {
        post_set_playfile_multi(ports, files, true, false, true);
        return;
    }
    // Nobody answered. For a static page `message` holds no id, and the report then names no
    // parties.
    report_page_failure(domain(), message.to_int());
    log(5, str("Paging: No device available for message playback"));
    hangup_call(call, 503, str("Service Unavailable"), false);
}

// Unlike a stored page, the call is marked connected and its maximum duration armed before the
// members are called.
void hoot_cobj::start_static_page() {
    update_call_state_times(call, str("dt"));
    set_call_state(call, str("connected"));
    memory_table(table_id::cobjs).set(call, str("sc"), str("200"), db_write::notify);
    arm_max_duration();
    str wav = group_column("wavfile");
    if (wav.empty()) {
        log(5,
            str("Paging: no static file associated with the paging group %s", format_arg_str(account_address(user))));
        hangup_call(call, 487, str("Temporarily Unavailable"), false);
        return;
    }
    files = play_list(wav, true);
    set_page_file(wav, 0);
    call_members_for_playback(str("ps1"), 0);
}

// A member that has connected is no longer waiting, so its timer must not lower `pending`. The
// last open call settles the page: with one left, `pending` goes from 1 to 0 and members_settled
// runs.
void hoot_cobj::member_timeout(int32_t member, const str& extension) {
    if (memory_table(table_id::legs).get(member, str("state")) == "connected") return;
    log(6, str("Paging member timeout: Looks like %s is on another call", format_arg_str(extension)));
    if (--pending == 0) members_settled();
}

// The ended leg is left out by its id, as its row may still be there. With primary leg 10 and
// members 11 and 12, the end of 11 leaves 1.
int32_t hoot_cobj::other_legs_left(int32_t ended) const {
    int32_t n = 0;
    for (int32_t l : memory_table(table_id::legs).select(str("ref"), str(call, 0)))
        if (l != ended && l != leg) ++n;
    return n;
}

// The message row is made first because it supplies the file name. Passing its id on arms the
// expiry timer before the recording begins.
void hoot_cobj::start_page_recording() {
    int32_t id = new_message_file(call, user, str("page"), str("wav"));
    message = str(id, 0);
    set_page_file(memory_table(table_id::messages).get(id, str("filename")), id);
    post_set_recording(port, str("page"), file, str("ulaw"), false, str());
}

// Only a recording still marked "true" is queued, so a second call changes nothing.
// play_next_stored_page later looks for "to_be_played".
void hoot_cobj::queue_recording() {
    db_table& messages = memory_table(table_id::messages);
    int32_t id = message.to_int();
    if (id == 0 || messages.get(id, str("new")) != "true") return;
    messages.set(id, str("new"), str("to_be_played"), db_write::notify);
}

void hoot_cobj::set_page_file(const str& page_file, int32_t id) {
    file = page_file;
    if (id != 0) arm_page_timer(domain(), id, page_file);
}
