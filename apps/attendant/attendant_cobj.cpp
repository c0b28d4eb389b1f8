// The attendant handle: loading and writing back its working columns,
// entering a state with its media treatment, the log prefix, the timers and
// the small predicates the other attendant files share.
#include "apps/attendant/attendant_cobj.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/record_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "core/number_pattern.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/audio_languages.h"
#include "system/registry.h"

namespace {

// Loads a call object's working columns into a handle, lets an event handler change them as plain
// fields, and writes the differences back when the handle is destroyed. Entering a state drives
// the rest: it updates the call's timing, stops a recording, switches the music and posts the
// prompt, whose looping and status code follow from the state word. Settings come from the auto
// attendant's row, or read as empty on an extension call. The order of this array is also the
// index order of `loaded_` and of the destructor's `now`, so all three must change together.
constexpr const char* attendant_working_columns[9] = {"is", "if", "i1", "i2", "i3", "i4", "i5", "i6", "i7"};

// Process-wide numbering of the callers' recorded names, from 1.
int32_t anonymous_name_counter = 0;

db_table& att_cobjs() { return memory_table(table_id::cobjs); }
db_table& att_legs() { return memory_table(table_id::legs); }

}  // namespace

void attendant_take_leg(int32_t call, int32_t leg) {
    db_table& cobjs = att_cobjs();
    if (!cobjs.exists(call)) return;
    update_call_state_times(call, str());
    set_call_user(call, 0, str("attendant"), 0);
    // A handle built after this loads an empty state, destination 0 and a zero play count, so
    // nothing of the previous application leaks into the new call.
    for (const char* column : attendant_working_columns) cobjs.set(call, str(column), str(), db_write::none);
    cobjs.set(call, str("leg"), str(leg, 0), db_write::none);
    post_set_mohfile(att_legs().get(leg, str("id")), str(), str(), 0, 0);
}

attendant_cobj::attendant_cobj(int32_t call_id, int32_t leg_id) : call(call_id), leg(leg_id) {
    db_table& cobjs = att_cobjs();
    if (leg == 0) leg = cobjs.get(call, str("leg")).to_int();
    port = att_legs().get(leg, str("id"));
    user = cobjs.get(call, str("iu")).to_int();
    for (int i = 0; i < 9; ++i) loaded_[i] = cobjs.get(call, str(attendant_working_columns[i]));
    // A call object with an account is an auto attendant call, and the domain and settings row
    // come from that account. Otherwise `attendant_row` stays 0, which the setting, hang-up timer
    // and fax helpers test for.
    if (user != 0) {
        db_table& users = memory_table(table_id::users);
        domain = users.get(user, str("domain")).to_int();
        attendant_row = users.get(user, str("id")).to_int();
    } else {
        domain = cobjs.get(call, str("domain")).to_int();
    }
    state = loaded_[0].field(0, ' ');
    // "42 sales 7" loads as destination 42, dialled name "sales" and alias row 7.
    dest = loaded_[2].field(0, ' ').to_int();
    dest_name = loaded_[2].field(1, ' ');
    dest_alias = loaded_[2].field(2, ' ').to_int();
    name_file = loaded_[3];
    number = loaded_[4];
    search = loaded_[5];
    next_dest = loaded_[6];
    candidates = loaded_[7];
    welcome_count = loaded_[8].to_int();
}

attendant_cobj::~attendant_cobj() {
    if (call == 0) return;
    db_table& cobjs = att_cobjs();
    if (!cobjs.exists(call)) return;
    // "if" has no field of its own; its loaded text stands in the second place to keep the indexes
    // aligned, so it is never seen as changed.
    const str now[9] = {state,
                        loaded_[1],
                        str("%d %s %d", format_arg_int(dest), format_arg_str(dest_name), format_arg_int(dest_alias)),
                        name_file,
                        number,
                        search,
                        next_dest,
                        candidates,
                        str(welcome_count, 0)};
    bool changed = false;
    for (int i = 0; i < 9; ++i) {
        // "is" may hold more than the state word: only a new state replaces it.
        bool differs = i == 0 ? !(loaded_[0].field(0, ' ') == state) : !(now[i] == loaded_[i]);
        // An empty "i7" reads as 0: writing "0" over it would be no change.
        if (i == 8 && welcome_count == loaded_[8].to_int()) differs = false;
        // The destination is compared by its parts, not its text: an empty column would be rebuilt
        // as zeros around an empty name, which differs as text but means the same.
        if (i == 2 && dest == loaded_[2].field(0, ' ').to_int() && dest_name == loaded_[2].field(1, ' ') &&
            dest_alias == loaded_[2].field(2, ' ').to_int())
            differs = false;
        if (!differs) continue;
        cobjs.set(call, str(attendant_working_columns[i]), now[i], db_write::none);
        changed = true;
    }
    // The columns were set without a write of their own, so this one call writes the row, and an
    // event that changed nothing causes no write.
    if (changed) cobjs.write_row(call, true);
}

str attendant_cobj::log_text(const str& text) const {
    if (user != 0)
        return str("Call %d: [Attendant %s] %s", format_arg_int(call), format_arg_str(account_name(user)),
                   format_arg_str(text));
    return str("Call %d: [Call Handler]\xC2\xA0%s", format_arg_int(call), format_arg_str(text));
}

void attendant_cobj::log(int level, const str& text) const {
    log_domain_message_lazy(log_category::app, level, domain, [&] { return log_text(text); });
}

str attendant_cobj::attendant_setting(const str& column) const {
    // An extension call gets an empty text for any column, which the callers here take as not set.
    if (attendant_row == 0) return str();
    return memory_table(table_id::attendants).get(attendant_row, column);
}

int32_t attendant_cobj::caller_extension() const { return att_legs().get(leg, str("ext")).to_int(); }

str attendant_cobj::caller_number() const { return name_addr(att_cobjs().get(call, str("from"))).uri().get_user(); }

bool attendant_cobj::caller_is(const str& name) const {
    int32_t extension = caller_extension();
    // Without this test a caller with no extension would match any name that the account lookup
    // resolves to 0.
    if (extension == 0) return false;
    return find_account(domain, name) == extension;
}

void attendant_cobj::schedule(int32_t seconds, const char* name) {
    // Widening before the multiplication matters: above 2147483 seconds the milliseconds no longer
    // fit in 32 bits.
    schedule_call_object_callback(call, int64_t(seconds) * 1000, str(name), str(), false);
}

void attendant_cobj::set_press_timer(int32_t seconds, const str& text) {
    // A call of 0 means the handle has given the call object away, so the timer is no longer its
    // own to change.
    if (call == 0) return;
    if (seconds <= 0)
        cancel_call_object_callback(call, str("press"));
    else
        schedule_call_object_callback(call, int64_t(seconds) * 1000, str("press"), text, false);
}

void attendant_cobj::arm_hangup_timer() {
    if (attendant_row == 0) return;
    int32_t seconds = attendant_setting("hangup").to_int();
    if (seconds != 0) schedule(seconds, "timeout");
}

bool attendant_cobj::moh_source(str& source, str& seek, int32_t& volume) const {
    return moh_row_source(attendant_setting("moh").to_int(), domain, source, seek, volume);
}

bool moh_row_source(int32_t row, int32_t domain, str& source, str& seek, int32_t& volume) {
    db_table& mohs = memory_table(table_id::mohs);
    if (row == 0 || !mohs.exists(row)) return false;
    str owner = mohs.get(row, str("domain"));
    if (!owner.empty() && owner.to_int() != domain) return false;
    source = moh_source_name(mohs.get(row, str("type")), mohs.get(row, str("file")));
    seek = mohs.get(row, str("seek"));
    str v = mohs.get(row, str("volume"));
    // An empty volume leaves the caller's value alone, so the default must be set before the call,
    // as set_state does with 100.
    if (!v.empty()) volume = v.to_int();
    return true;
}

void attendant_cobj::stop_fax_detection() {
    if (attendant_row != 0) post_fax_detection(port, false);
}

void attendant_cobj::enable_fax_detection() {
    if (attendant_row == 0) return;
    // One menu key whose input contains "f" or "F" is enough to turn detection on; the scan covers
    // "input_0" to "input_9" and stops at the first hit.
    for (int n = 0; n < 10; ++n) {
        str column("input_%d", format_arg_int(n));
        if (memory_table(table_id::attendants).get(attendant_row, column).to_lower().contains_char('f')) {
            post_fax_detection(port, true);
            return;
        }
    }
}

void attendant_cobj::set_first_language() {
    str first = attendant_setting("first_lang");
    if (first.empty()) return;
    log(7, str("Set language to first language %s", format_arg_str(first)));
    att_cobjs().set(call, str("lang"), first, db_write::notify);
}

void attendant_cobj::delete_name_recording() {
    if (name_file.empty()) return;
    post_delete_file(domain, name_file, false);
    // Clearing the name makes a second call do nothing and lets the destructor empty "i2", so
    // later events do not refer to the deleted file.
    name_file = str();
}

bool attendant_cobj::hunt_condition_met() const {
    str condition = get_account_setting(dest, str("hunt_condition"));
    if (condition == "busy") return att_legs().count(str("ext"), str(dest, 0)) == 0;
    int32_t flag = condition.to_int();
    // The number must name a service flag of the handle's own domain to decide anything. An empty
    // condition, other text or a flag of another domain counts as met.
    if (condition.is_integer() && account_is_service_flag(flag) && account_domain(flag) == domain)
        return call_srvflag_state(flag) == "true";
    return true;
}

void attendant_cobj::answer() {
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
}

bool attendant_cobj::answer_leg_with_prompt(int32_t other_leg, const str& list) {
    dialog_state d;
    d.leg = other_leg;
    // The port is read from the other leg's row because the handle's `port` belongs to its own
    // leg.
    d.port = att_legs().get(other_leg, str("id"));
    d.audio = list;
    d.report_end = true;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
    return true;
}

bool attendant_cobj::play_prompt(const str& list) {
    // Looping and end reports exclude each other, since a looping prompt has no end to report.
    // "welcome" plays once with 200 and reports its end; "ringing" loops with the 180 or 183 that
    // the leg wants. The choice reads `state`, so the new state must be stored before this is
    // called.
    bool looping = state == "ringing" || state == "noise" || state == "findapp" || state == "busy" || state == "wait";
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.audio = list;
    d.loop = looping;
    d.report_end = !looping;
    d.cache = state == "noise" || state == "findapp" || state == "ringing" || state == "wait";
    if (state == "noise")
        d.code = 100;
    else if (state == "ringing" || state == "findapp" || state == "busy" || state == "wait")
        d.code = leg_wants_180_ringing(leg);
    else
        d.code = 200;
    d.reason = str(d.code == 180 ? "Ringing" : d.code >= 200 ? "Ok" : "Session Progress");
    post_dialog_state(d);
    return true;
}

void attendant_cobj::set_state(const str& new_state) {
    const char* phase = "dw";
    if (new_state == "connected") {
        set_call_state(call, str("connected"));
        phase = "dt";
    } else if (new_state == "noise" || new_state == "findapp" || new_state == "ringing" || new_state == "redirecting" ||
               new_state == "ring_redirect") {
        phase = "dr";
    }
    update_call_state_times(call, str(phase));
    bool changed = !(state == new_state);
    // This runs before `state` is overwritten, since the old state is what tells that a name
    // recording is still running on the port.
    if (changed && state == "ask2") post_set_recording(port, str("recname"), str(), str(), false, str());
    state = new_state;
    // Entering the same state again keeps its key timer running; a new state must not receive the
    // old one's timeout.
    if (changed) set_press_timer(0, str());
    str source, seek;
    int32_t volume = 100;
    // Music is touched only on a real change, so repeating a prompt does not restart it. An
    // extension call has no settings row and skips this block.
    if (changed && moh_source(source, seek, volume) && !source.empty()) {
        if (state == "welcome" || state == "ask_extension") {
            // The volume in per cent is scaled so that 100 becomes 65536; 50 gives 32768.
            post_set_mohfile(port, source, seek, volume * 65536 / 100, 4);
        } else {
            str muting = attendant_setting("muting");
            if (muting.empty())
                post_set_mohfile(port, str(), str(), 0, -512);
            else
                post_set_mohfile(port, source, seek, muting.to_int() * 65536 * volume / 10000, -128);
        }
    }
    if (state == "ask2") {
        // Entering the state again must not answer and start the recording a second time.
        if (!changed) return;
        // A name already chosen for this call is reused; otherwise the counter gives a fresh one,
        // "recordings/anonymous1.wav" first. The destructor keeps it in "i2" for later events.
        if (name_file.empty()) name_file = str("recordings/anonymous%d.wav", format_arg_int(++anonymous_name_counter));
        answer();
        post_set_recording(port, str("recname"), name_file, str("ulaw"), false, str());
        return;
    }
    if (state == "ring_redirect") {
        // This prompt is for the called party choosing a redirect number, so it goes to the other
        // leg and the caller's own prompt is not replaced. With no active leg nothing is played.
        int32_t other = first_active_leg(call, 0);
        if (other != 0) answer_leg_with_prompt(other, screening_prompt());
        return;
    }
    if (!(state == "connected")) play_prompt(state_prompt());
}

void append_key(str& collected, char key) {
    if (collected.length() < 64) collected.append(key);
}

bool attendant_state_is_calling(const str& s) {
    // Narrower than the group that set_state times as "dr": "ring_redirect" does not count as
    // calling here.
    return s == "noise" || s == "findapp" || s == "ringing" || s == "redirecting";
}

bool attendant_state_is_connected(const str& s) { return s == "connected"; }

bool mailbox_enabled(int32_t account) {
    if (!account_is_extension(account)) return false;
    str use = get_account_setting(account, str("mb_enable"));
    // The mailbox is on unless switched off, so an empty setting counts as enabled.
    return !(use == "false") && !(use == "fax");
}

namespace {

int32_t att_delay_setting(int32_t account, const char* column) {
    int32_t value = 0;
    // The account's value comes first, then its domain's, then 30. Text that is not an integer
    // falls through to the next source, while "0" is a valid delay and ends the search.
    if (attendant_setting_integer(get_account_setting(account, str(column)), value)) return value;
    int32_t own_domain = account_domain(account);
    if (attendant_setting_integer(memory_table(table_id::domains).get(own_domain, str(column)), value)) return value;
    return 30;
}

}  // namespace

bool attendant_setting_integer(const str& text, int32_t& out) {
    str t = text.trim_left(' ');
    int i = t.at(0) == '-' ? 1 : 0;
    // Rejects an empty text and a lone "-". " -5" is read as -5, but "5 " fails in the loop below
    // because only leading blanks are trimmed. `out` is written only on success.
    if (i >= t.length()) return false;
    for (; i < t.length(); ++i)
        if (t.at(i) < '0' || t.at(i) > '9') return false;
    out = t.to_int();
    return true;
}

int32_t mailbox_timeout_seconds(int32_t account) {
    if (!mailbox_enabled(account)) return 100000;
    return att_delay_setting(account, "mb_timeout");
}

int32_t no_answer_timeout_seconds(int32_t account) { return att_delay_setting(account, "cfn_timeout"); }

int32_t leg_wants_180_ringing(int32_t leg) {
    db_table& legs = att_legs();
    str trunk = legs.get(leg, str("trunk"));
    // The trunk is tested first, so a leg with both a trunk and an extension follows the trunk's
    // setting. Extension legs share one registry setting, and a leg with neither gets 183.
    if (!trunk.empty())
        return memory_table(table_id::trunks).get(trunk.to_int(), str("ring180")).equals_nocase("true") ? 180 : 183;
    if (!legs.get(leg, str("ext")).empty()) {
        str ring180;
        ctrl_read_registry(setting_ring180, ring180);
        return ring180.equals_nocase("true") ? 180 : 183;
    }
    return 183;
}

bool call_is_connected(int32_t call) {
    str s = att_cobjs().get(call, str("state"));
    // A call on hold from either side still counts as connected.
    return s == "connected" || s == "holding" || s == "onhold";
}

bool domain_canon_enabled(int32_t domain) {
    // Only the exact text "false" turns this off; an empty setting leaves it on.
    return !(memory_table(table_id::domains).get(domain, str("canon")) == "false");
}

bool number_matches_list(const str& number, const str& list) {
    for (int i = 0;; ++i) {
        str word = list.field(i, ' ');
        // The loop has no other bound than this empty word, which also makes an empty list match
        // nothing and keeps an empty pattern from being tried.
        if (word.empty()) return false;
        if (match_number_pattern(number, word)) return true;
    }
}
