// The caller's entry announcement and the group's music on hold.
#include "apps/acd/acd_announce.h"

#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/acd/acd_wait_estimate.h"
#include "apps/paging/call_announcement.h"
#include "apps/spoken_numbers.h"
#include "accounts/extension_hold_music.h"
#include "calls/call_state.h"
#include "calls/leg_recording.h"
#include "channel/audio_posters.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/audio_languages.h"

namespace {

// The music fades down under the announcement at this rate.
constexpr int32_t an_fade_down_step = -128;

// Items after the first are set off by a short pause.
void an_append(str& list, const str& items) {
    // The pause stands between blanks as an item of its own: "a.wav" followed by "b.wav" becomes
    // "a.wav space10 b.wav".
    if (list.empty())
        list = items;
    else
        list += str(" %s ", format_arg_cstr("space10")) + items;
}

int32_t an_waiting_calls(int32_t group) {
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t count = 0;
    for (int32_t call : cobjs.select2(str("iu"), str(group, 0), str("type"), str("acd")))
        if (cobjs.get(call, str("is")) == acd_state::waiting) ++count;
    return count;
}

}  // namespace

void acd_moh_source(const acd_cobj& handle, str& source, str& seek, int32_t& volume, int32_t& moh) {
    if (chosen_hold_music(acd_column(handle.acd, "moh").to_int(), handle.domain, source, seek, volume, moh)) return;
    get_domain_moh(handle.domain, source, seek, volume, moh);
}

int32_t acd_muted_gain(int32_t group, int32_t volume) {
    str muting = acd_column(group, "muting");
    // A "muting" of 20 at volume 100 gives 20 * 65536 * 100 / 10000 = 13107. The product is taken
    // in 64 bits because it leaves the 32-bit range once muting times volume passes 32767.
    if (!muting.empty()) return static_cast<int32_t>(int64_t{muting.to_int()} * 65536 * volume / 10000);
    // Volume 100 gives 8192, an eighth of 65536; volume 50 gives 4096.
    return volume * 8192 / 100;
}

str wait_time_prompt(int32_t minutes, const str& language) {
    return str("$a/pb_wait_time1.wav ") + say_number(minutes, language) +
           str(minutes == 1 ? " $a/pb_wait_time3.wav" : " $a/pb_wait_time2.wav");
}

str waiting_position_prompt(int32_t position, const str& language) {
    if (position == 1) return str("$a/pb_one_caller_ahead.wav");
    return str("$a/pb_there_are.wav %s $a/pb_callers_ahead.wav", format_arg_str(say_number(position, language)));
}

void acd_cobj::connect_if_ivr() {
    if (acd_column(acd, "contyp") == "ivr") set_call_state(cobj, str("connected"));
}

// Builds one prompt list in the order in which the caller hears it, then either plays it over the
// lowered music or, when it stays empty, enters the queue at once.
void acd_cobj::announce(const str& prompts) {
    db_table& cobjs = memory_table(table_id::cobjs);
    str list = prompts;
    str language = cobjs.get(cobj, str("lang"));
    // The callback notice goes in front of the given prompts, and only when the outbound row has a
    // "pos".
    if (outbound != 0 && !disk_table_of(table_id::outbounds).get(outbound, str("pos")).empty())
        list = str("$a/aa_callback_fulfill.wav %s", format_arg_str(list));
    // "always" plays the recording notice and "never" drops it, whatever the recording flag says;
    // any other value follows the flag.
    str readrec = acd_column(acd, "readrec");
    if (readrec == "always" || (!(readrec == "never") && account_type_flag(acd, str("rec"), domain, str("rec_acd"))))
        an_append(list, str("$a/bi_recording2.wav space10 $a/bi_recording3.wav"));
    str readwait = acd_column(acd, "readwait");
    str offer = acd_column(acd, "announce_callback");
    int32_t minutes = 0;
    // Rounds seconds to the nearest minute: 89 gives 1, 90 gives 2, and below 30 gives 0, which is
    // never spoken. The estimate is skipped when neither column asks for it.
    if (readwait.is_integer() || offer.to_int() > 0) minutes = (acd_estimate_wait(acd, entered) + 30) / 60;
    if (minutes > 0 && readwait.is_integer() && minutes >= readwait.to_int())
        an_append(list, wait_time_prompt(minutes, language));
    str key = acd_column(acd, "offer_callback");
    // The offer needs a key and a caller who is not already a returning callback. It also needs a
    // reason: more than one waiting call, or agents that are logged out or unregistered.
    if (!(offer == "false") && outbound == 0 && !key.empty() &&
        (an_waiting_calls(acd) > 1 || primary_agents_logged_out() || all_agents_unregistered())) {
        // "readwait" is also the least wait for the offer: at 5, an estimate of 3 minutes
        // suppresses it.
        int32_t least = readwait.to_int();
        if (least > 0 && minutes < least)
            log_call(7, "Waiting time %d is less than %d minutes", format_arg_int(minutes), format_arg_int(least));
        else
            list += str(" $a/mb_leave_callback_number.wav ") + press_key_prompt_named(key, language);
    }
    str readpos = acd_column(acd, "readpos");
    if (readpos == "true" || readpos == "always") {
        int32_t position = waiting_position();
        // With a "posthres" of 3, positions 1 and 2 are not spoken.
        if (position >= acd_column(acd, "posthres").to_int()) an_append(list, waiting_position_prompt(position, language));
    }
    announce_call(cobj, acd_column(acd, "announce"));
    if (list.empty()) {
        // Nothing to play: the queue is entered now, so no end event may
        // come back for the empty list.
        answer_and_play(str(), true);
        // The state is set before `on_eof` is called by hand, so the handler finds the same state
        // as after a real announcement.
        set_queue_state(acd_state::init);
        on_eof();
        return;
    }
    connect_if_ivr();
    str source, seek;
    int32_t volume = 100;
    int32_t moh = 0;
    acd_moh_source(*this, source, seek, volume, moh);
    post_set_mohfile(legid, source, seek, acd_muted_gain(acd, volume), an_fade_down_step);
    // The leading pause separates the first prompt from the moment of answering.
    answer_and_play(str("space10 ") + list, false);
    set_queue_state(acd_state::init);
}
