// A caller in a group's queue: the entry into the queue after the entry
// announcement, the music with its announcement slots (the position or the
// next periodic prompt over lowered music), the end of the other prompts of
// the call's states, and the caller's waiting position.
//
// The cycle: music at full level for the pause, then "mute" lowers it and,
// two seconds later, "prompt" plays the slot's announcement, whose end
// raises the music again.  A slot with nothing to say ends the cycle.
#include "apps/acd/acd_announce.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_entry.h"
#include "apps/acd/acd_event_posts.h"
#include "apps/acd/acd_queue_choice.h"
#include "apps/acd/acd_vocabulary.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// Gain changes per sample of the music command.
constexpr int32_t wq_fade_in_step = 4;
constexpr int32_t wq_fade_out_step = -4;
// The lowered music settles before the announcement starts.
constexpr int64_t wq_settle_ms = 2000;
constexpr int32_t wq_default_pause_s = 30;
constexpr int32_t wq_default_first_pause_s = 15;

// "gap_time": the pause between announcements.
int32_t wq_pause(int32_t group) {
    int32_t pause = acd_column(group, "gap_time").field(0, ' ').to_int();
    return pause < 1 ? wq_default_pause_s : pause;
}

// The music before the first announcement: the second word, else half the
// first as written, else 15 seconds.
int32_t wq_first_pause(int32_t group) {
    str gap = acd_column(group, "gap_time");
    int32_t first = gap.field(1, ' ').to_int();
    if (first == 0) first = gap.field(0, ' ').to_int() / 2;
    return first == 0 ? wq_default_first_pause_s : first;
}

bool wq_reads_position(const str& readpos) { return readpos == "true" || readpos == "always"; }

}  // namespace

void acd_cobj::music_until_next_slot(int32_t pause_s) {
    str source, seek;
    int32_t volume = 100;
    int32_t moh = 0;
    acd_moh_source(*this, source, seek, volume, moh);
    post_set_mohfile(legid, source, seek, volume * 65536 / 100, wq_fade_in_step);
    schedule_call_object_callback(cobj, int64_t{pause_s} * 1000, str(acd_timer::mute), str(), false);
}

void acd_cobj::on_eof() {
    db_table& cobjs = memory_table(table_id::cobjs);
    if (state == acd_state::init) {
        set_queue_state(acd_state::waiting);
        cobjs.set(cobj, str("is"), state, db_write::notify);
        enter_queue();
        if (select_next_waiting_call(*this, 0) == cobj) next_stage();
    } else if (state == acd_state::waiting || state == acd_state::next) {
        music_until_next_slot(wq_pause(acd));
    } else if (state == acd_state::ringing) {
        if (acd_column(acd, "ringback") == "false") music_until_next_slot(wq_pause(acd));
    } else if (state == acd_state::rejecting || state == acd_state::cbcon) {
        hangup_leg(cobj, leg, 486, str("Busy Here"));
    } else if (state == acd_state::cbreq || state == acd_state::cbent) {
        restart();
    } else if (state == acd_state::obp) {
        set_queue_state(acd_state::obc);
    } else if (state == acd_state::suv2) {
        hangup_call(cobj, 486, str("Busy Here"), false);
    }
}

void acd_cobj::enter_queue() {
    log_call(7, "Entering queue");
    connect_if_ivr();
    music_until_next_slot(wq_first_pause(acd));
    set_queue_state(acd_state::waiting);
    memory_table(table_id::cobjs).set(cobj, str("is"), state, db_write::notify);
    post_acd_event(acd, cobj, str(acd_state::waiting), nullptr);
}

void acd_cobj::restart() { start(0); }

namespace {

// While agents ring with ringback the caller hears no announcements; the
// call-back dialogue never has them, as a slot would replace the
// dialogue's data in `i2`.
bool wq_slot_skipped(const acd_cobj& handle) {
    const str& s = handle.state;
    if (s == acd_state::cbreq || s == acd_state::cbcon || s == acd_state::cbent) return true;
    return s == acd_state::ringing && !(acd_column(handle.acd, "ringback") == "false");
}

}  // namespace

void acd_cobj::on_mute_timeout() {
    if (wq_slot_skipped(*this)) return;
    int32_t number = i1.field(0, ' ').to_int();
    int32_t position = 0;
    i2 = str();
    str readpos = acd_column(acd, "readpos");
    str language = memory_table(table_id::cobjs).get(cobj, str("lang"));
    if (wq_reads_position(readpos)) {
        position = waiting_position();
        bool changed = position != i1.field(1, ' ').to_int();
        if (position >= acd_column(acd, "posthres").to_int() && (changed || readpos == "always")) {
            i1 = str("%d %d", format_arg_int(number), format_arg_int(position));
            i2 = waiting_position_prompt(position, language);
        }
    }
    for (int attempt = 0; i2.empty() && attempt < 10; ++attempt) {
        number = number > 8 ? 1 : number + 1;
        str prompt = acd_prompt_file(domain, acd, number);
        if (prompt.empty()) continue;
        i1 = str("%d %d", format_arg_int(number), format_arg_int(position));
        i2 = prompt;
    }
    if (i2.empty() && wq_reads_position(readpos)) i2 = str("$a/pb_hold_wait.wav");
    if (i2.empty()) return;
    str source, seek;
    int32_t volume = 100;
    int32_t moh = 0;
    acd_moh_source(*this, source, seek, volume, moh);
    post_set_mohfile(legid, source, seek, acd_muted_gain(acd, volume), wq_fade_out_step);
    schedule_call_object_callback(cobj, wq_settle_ms, str(acd_timer::prompt), str(), false);
}

void acd_cobj::on_prompt_timeout() {
    if (wq_slot_skipped(*this) || i2.empty()) return;
    answer_and_play(i2, false);
}

int32_t acd_cobj::waiting_position() const {
    db_table& cobjs = memory_table(table_id::cobjs);
    str own_from = cobjs.get(cobj, str("from"));
    log_domain_message_lazy(log_category::app, 9, domain, [&] {
        return log_text(str("Calculating waiting position for %s", format_arg_str(cobjs.get(cobj, str("id")))));
    });
    int32_t count = 0;
    for (int32_t call : cobjs.select2(str("iu"), str(acd, 0), str("type"), str("acd"))) {
        if (call == cobj || !acd_state_is_waiting(cobjs.get(call, str("is")))) continue;
        uint64_t other = parse_seconds_ms(cobjs.get(call, str("i7")));
        if (other >= entered) continue;
        ++count;
        log_domain_message_lazy(log_category::app, 9, domain, [&] {
            return log_text(str("%s is ahead of %s (%dms)", format_arg_str(cobjs.get(call, str("from"))),
                                format_arg_str(own_from), format_arg_int(static_cast<int32_t>(entered - other))));
        });
    }
    return count;
}

str acd_duration_text(int32_t seconds) {
    if (seconds == 0) return str();
    if (seconds < 3600) return str("%02d:%02d", format_arg_int(seconds / 60), format_arg_int(seconds % 60));
    return str("%d:%02d:%02d", format_arg_int(seconds / 3600), format_arg_int(seconds / 60 % 60),
               format_arg_int(seconds % 60));
}
