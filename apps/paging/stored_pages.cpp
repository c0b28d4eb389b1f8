/*
 * Keeps each group's stored pages as a queue in the messages table and plays them one at a time
 * through call objects without a leg. The "new" column is a message's place in the queue:
 * "to_be_played" goes first and becomes "wait_for_delete", "permanent" is taken when no such
 * message is left, and "marked_for_delete" is removed before the next choice. Requests, the web
 * interface and the end of other calls' work meet in play_next_stored_page, which starts nothing
 * while another page of the group is playing. Recordings also have a one-hour timer that deletes
 * the message and wipes its file.
 */
#include "apps/paging/stored_pages.h"

#include <map>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/wipe_list.h"
#include "apps/paging/hoot_cobj.h"
#include "apps/mailbox/message_store.h"
#include "calls/call_hangup.h"
#include "calls/call_objects.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_user.h"
#include "calls/emergency_notice.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/line_break.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/system_notice.h"

namespace {

db_table& sp_messages() { return memory_table(table_id::messages); }
db_table& sp_cobjs() { return memory_table(table_id::cobjs); }

// Keyed by message number. An entry means that the message belongs to its timer, and
// drop_page_message leaves it alone.
std::map<int32_t, timeout>& page_timers() {
    static std::map<int32_t, timeout> timers;
    return timers;
}

// The same key registers the file and later wipes it, so both must use this function: message 42
// gives "page-42".
str page_context(int32_t message) { return str("page-%d", format_arg_int(message)); }

// The first call object of the group without a primary leg: its playing
// stored page.
int32_t playing_page(int32_t group) {
    db_table& cobjs = sp_cobjs();
    for (int32_t c : cobjs.select(str("iu"), str(group, 0)))
        if (cobjs.get(c, str("leg")).empty()) return c;
    return 0;
}

int32_t first_page_message(int32_t group, const char* file_state) {
    return sp_messages().find3(str("user"), str(group, 0), str("type"), str("page"), str("new"), str(file_state));
}

// A leg-less call object of the group with the given parties.
int32_t new_page_call(int32_t group, const str& from, const str& to) {
    // The columns are written silently up to the last one, so the notification goes out when the
    // id, domain and parties are all in place. The user and type must be set before a hoot_cobj is
    // built on the row, since it loads the group from there.
    db_table& cobjs = sp_cobjs();
    int32_t call = cobjs.new_row(false);
    cobjs.set(call, str("id"), new_call_id(), db_write::none);
    cobjs.set(call, str("domain"), str(account_domain(group), 0), db_write::none);
    cobjs.set(call, str("ofrom"), from, db_write::none);
    cobjs.set(call, str("oto"), to, db_write::none);
    cobjs.set(call, str("from"), from, db_write::none);
    cobjs.set(call, str("to"), to, db_write::notify);
    set_call_user(call, group, str("hoot"), 0);
    set_call_state(call, str("idle"));
    return call;
}

// A requested file names prompt words or files below the working
// directory; anything that could leave it is never played.
bool local_file_words(const str& file) {
    // One bad word refuses the whole list: "ding.wav jingles/a.wav" passes, while "/tmp/a.wav" and
    // "a/../b.wav" do not. An empty list passes, so the caller tests for that itself.
    for (const str& word : split_words(file, ' '))
        if (word.at(0) == '/' || word.find(str("..")) >= 0) return false;
    return true;
}

void page_timer_fired(int32_t message) { page_timer_expired(message); }

}  // namespace

void play_next_stored_page(int32_t group, int32_t call) {
    int32_t playing = playing_page(group);
    // `call` is a leg-less call object of the requester's own, which would otherwise look like a
    // playing page; 0 when there is none.
    if (playing != 0 && playing != call) return;
    db_table& messages = sp_messages();
    for (int32_t m :
         messages.select3(str("user"), str(group, 0), str("type"), str("page"), str("new"), str("marked_for_delete")))
        drop_page_message(m);
    // The state changes before playback, so a later pass cannot choose the same message again. A
    // "permanent" message keeps its state and can be chosen again.
    int32_t message = first_page_message(group, "to_be_played");
    if (message != 0)
        messages.set(message, str("new"), str("wait_for_delete"), db_write::notify);
    else
        message = first_page_message(group, "permanent");
    if (message == 0) return;
    // The new call object takes the parties of the message, so it shows who recorded or requested
    // the page.
    int32_t page = new_page_call(group, messages.get(message, str("from")), messages.get(message, str("to")));
    hoot_cobj h(page, 0);
    h.play_stored_page(message);
}

void start_hoot_request(int32_t from, int32_t domain, const str& group_name, const str& file, bool urgent) {
    log_domain_message(log_category::app, 5, domain, "Hoot %s: Request received from %s to play %s",
                       format_arg_str(group_name), format_arg_str(account_name(from)), format_arg_str(file));
    int32_t group = find_account(domain, group_name);
    if (group == 0 || !account_is_hoot(group)) {
        log_domain_message(log_category::app, 5, domain, "Hoot: %s Not a paging account", format_arg_str(group_name));
        return;
    }
    if (file.empty() || !local_file_words(file)) {
        log_domain_message(log_category::app, 5, domain, "Hoot %s: File %s is outside the working directory",
                           format_arg_str(group_name), format_arg_str(file));
        return;
    }
    int32_t call = new_page_call(group, account_sip_uri(from), account_sip_uri(group));
    int32_t message = new_message_file(call, group, str("page"), file);
    db_table& messages = sp_messages();
    // Must be stored before the page starts, because play_stored_page reads it to leave out the
    // tones.
    if (urgent) messages.set(message, str("urgent"), str("true"), db_write::none);
    messages.set(message, str("new"), str("permanent"), db_write::notify);
    {
        hoot_cobj h(call, 0);
        play_next_stored_page(group, call);
    }
    // Ends the request's own call object whether or not a page began. The page runs on a separate
    // one made by play_next_stored_page.
    hangup_call(call, 486, str("Busy Here"), false);
}

// The message must already be queued through its "new" column; here its number only serves the
// log. If another page is playing, nothing starts now.
void play_page_message(int32_t group, int32_t message) {
    log_domain_message(log_category::app, 5, account_domain(group), "Hoot %s: Message %d queued to play %s",
                       format_arg_str(account_name(group)), format_arg_int(message),
                       format_arg_str(sp_messages().get(message, str("filename"))));
    play_next_stored_page(group, 0);
}

void drop_page_message(int32_t message) {
    if (message == 0 || page_timers().contains(message)) return;
    if (sp_messages().exists(message)) delete_voicemail_message(message);
}

// Deletes the message directly, because drop_page_message does nothing while the timer entry
// exists. The file is wiped even when the row is already gone, and the entry is erased last.
void page_timer_expired(int32_t message) {
    auto found = page_timers().find(message);
    if (found == page_timers().end()) return;
    if (sp_messages().exists(message)) delete_voicemail_message(message);
    wipe_files_of_context(page_context(message));
    page_timers().erase(found);
}

// The file is registered under the message's key, so the expiry can wipe it knowing only the
// number. Arming the same message again reuses its one timer entry.
void arm_page_timer(int32_t domain, int32_t message, const str& file) {
    register_wipe_file(domain, page_context(message), file);
    page_timers()[message].callback(http_thread_queue, s_to_ns(3600), callback_argument(page_timer_fired, message));
}

void report_page_failure(int32_t domain, int32_t message) {
    str from, to;
    if (message != 0) {
        from = sp_messages().get(message, str("from"));
        to = sp_messages().get(message, str("to"));
    }
    str body = break_lines(
        str("The system could not play back the message from %s to %s.", format_arg_str(from), format_arg_str(to)), 72);
    send_system_notice(domain, setting_email_page_failure, str("Page playback failed"), body, str());
    // Comes after the parties were read, since it may delete the row. Nothing is dropped for
    // message 0 or for a recording whose timer is still armed.
    drop_page_message(message);
}

void stop_page_from_web(int32_t group, int32_t message) {
    int32_t page = playing_page(group);
    log_domain_message(log_category::app, 4, account_domain(group), "Web interface requested to stop this paging");
    if (page == 0) return;
    // Marked before the hangup, so that the next pass of play_next_stored_page removes the message
    // instead of choosing it. With no page playing, the message keeps its state.
    if (sp_messages().exists(message))
        sp_messages().set(message, str("new"), str("marked_for_delete"), db_write::notify);
    hangup_call(page, 486, str("Busy Here"), false);
}

// Each group has one fixed file: account 57 gives "recordings/pag57.wav".
str paging_group_wave_file(int32_t account) { return str("recordings/pag%d.wav", format_arg_int(account)); }

str paging_group_file_for_column(int32_t account, const str& column) {
    return column == "wavfile" ? paging_group_wave_file(account) : str();
}

void install_stored_pages() {
    // Passes call 0, as there is no call object of its own to disregard when looking for a playing
    // page.
    call_state_services_to_install().start_next_page = [](int32_t group) { play_next_stored_page(group, 0); };
    emergency_notice_services_to_install().start_hoot_request = [](int32_t from, int32_t domain, const str& name,
                                                                   const str& file, int32_t urgent) {
        start_hoot_request(from, domain, name, file, urgent != 0);
    };
    register_callback_name(page_timer_fired, "page_timer_expired");
}
