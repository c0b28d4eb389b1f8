// The prompt of each star-code step.
#include <iterator>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/spoken_numbers.h"
#include "apps/starcode/starcode_callme.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/starcode/starcode_recording.h"
#include "apps/starcode/starcode_recording_player.h"
#include "calls/call_state_services.h"
#include "channel/call_posters.h"
#include "core/encoding.h"
#include "core/format.h"
#include "db/schema.h"

namespace {

// Steps whose prompt is fixed.
struct fixed_prompt {
    const char* step;
    const char* items;
};
// Follows the step's own first file in each forwarding entry step, so a change here is heard in
// all four of them.
constexpr const char* forward_entry_items = "$a/code_cf1.wav space10 $a/mb_to_delete.wav $a/bi_press_star.wav";
// step_prompt searches this table first and takes the first match, so a step listed here never
// reaches the later tables or branches. Steps whose prompt needs "i1", the language or a lookup
// must stay out of it.
constexpr fixed_prompt fixed_prompts[] = {
    {"trace", "$a/code_trace.wav"},
    {"bcidd", "$a/code_bcidd.wav"},
    {"bcide", "$a/code_bcide.wav"},
    {"cfad", "$a/code_cfad.wav"},
    {"cfbd", "$a/code_cfbd.wav"},
    {"cfnd", "$a/code_cfnd.wav"},
    {"dndd", "$a/code_dndd.wav"},
    {"dnde", "$a/code_dnde.wav"},
    {"clrvm", "$a/code_clrvm.wav"},
    {"banoe", "$a/code_banoe.wav"},
    {"banod", "$a/code_banod.wav"},
    {"vme", "$a/code_vme.wav"},
    {"vmd", "$a/code_vmd.wav"},
    {"cfr1", "$a/ex_enter_extension_number.wav space50"},
    {"ie", "$a/aa_enter_extension_number.wav space50"},
    {"pe", "$a/aa_enter_extension_number.wav space50"},
    {"re", "$a/aa_enter_extension_number.wav space50"},
    {"cfr2", "$a/ex_enter_access_code.wav space50"},
    {"cfr3", "$a/bi_active.wav"},
    {"cfr4", "$a/bi_inactive.wav"},
    {"cfr5", "$a/code_unavailable.wav"},
    {"cfr6", "$a/ex_wrong_pin_try_again.wav space20"},
    {"numnotfound", "$a/ex_connection_error.wav"},
    {"cfae1", "$m/noise.wav"},
    {"cfbe1", "$m/noise.wav"},
    {"cfne1", "$m/noise.wav"},
    {"cfaa1", "$m/noise.wav"},
    {"not_exist", "$a/aa_not_existing.wav"},
    {"not_allowed", "$a/ex_permission.wav"},
    {"pin", "$a/ex_enter_access_code.wav space20"},
    {"wrongpin", "$a/mb_wrong_pin.wav space10"},
    {"park_failed", "$a/code_park_failed.wav"},
    {"retrieve_failed", "$a/code_pickup_failed.wav"},
    {"cleanup", "$a/code_pound_confirm.wav space20"},
    {"trans", "$a/code_transfered.wav"},
    {"tap", ""},
    {"prerec", "$a/mb_record_greet_start.wav $m/mb_beep.wav"},
    {"review_rec1", "$a/mb_record_name_verify.wav space20"},
    {"rec_fin", "$a/bi_thank_you.wav"},
    {"deleted", "$a/mb_message_deleted.wav"},
    {"wkw", "$a/wk_welcome.wav $a/wk_enter_time.wav $a/wk_enter_cancel.wav $a/bi_press_star.wav space50"},
    {"wko", "$a/wk_off.wav"},
    {"cmbs", "$a/aa_bridge_success.wav"},
    {"cmbf", "$a/aa_bridge_failure.wav"},
};

// The room statuses with a prompt of their own (from 2 on).
constexpr const char* room_status_prompts[] = {
    "$a/code_room_cleaning_required.wav",   "$a/code_room_cleaning_in_progress.wav",
    "$a/code_room_inspection_required.wav", "$a/code_room_maintenance_required.wav",
    "$a/code_room_out_of_order.wav",        "$a/code_room_pick_up.wav",
    "$a/code_room_passed_inspection.wav",   "$a/code_room_failed_inspection.wav",
    "$a/code_room_cleaning_skipped.wav",
};
// Maps a status to its index in the table: status 2 is entry 0 and status 10 is entry 8, the last
// one. Entries must stay in status order.
constexpr int first_room_status_prompt = 2;

// The forwarding entry steps: their own first prompt, then the common ones.
struct forward_prompt {
    const char* step;
    const char* first;
};
// Only the steps that ask are here. Once a digit is typed the step changes to its waiting form,
// such as "cfae1", whose entry in the fixed table replaces these instructions.
constexpr forward_prompt forward_prompts[] = {
    {"cfae", "$a/code_cfae.wav"},
    {"cfbe", "$a/code_cfbe.wav"},
    {"cfne", "$a/code_cfne.wav"},
    {"cfaa", "$a/aa_welcome_auto.wav $a/code_cfae.wav"},
};
// The forwarding confirmations: the prompt and the destination's digits.
constexpr fixed_prompt forward_confirmations[] = {
    {"cfae2", "$a/code_cf2.wav"},
    {"cfbe2", "$a/code_cf3.wav"},
    {"cfne2", "$a/code_cf4.wav"},
};

// The number-list confirmations: the number spoken as a phone number, then
// the prompt.
constexpr fixed_prompt list_confirmations[] = {
    {"white", "$a/code_whitelist.wav"},
    {"black", "$a/code_blacklist.wav"},
    {"dnc", "$a/code_do_not_call.wav"},
};

// Puts the blank only between two non-empty parts, so a missing part leaves no stray separator in
// the list of prompt items.
str joined(const str& a, const str& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return str("%s %s", format_arg_str(a), format_arg_str(b));
}

}  // namespace

// Returns the blank-separated items to play for the step in "is". Many branches read "i1", so it
// must already hold the step's value when this runs. The call is not a pure query: the "echo"
// branch also changes where the leg's audio goes.
str starcode_cobj::step_prompt() {
    for (const fixed_prompt& f : fixed_prompts)
        if (is == f.step) return str(f.items);
    for (const forward_prompt& f : forward_prompts)
        if (is == f.step) return str("%s %s", format_arg_str(f.first), format_arg_str(forward_entry_items));
    // Group redirection confirms with "cfae2" too, so its destination in "i1" is also spoken here.
    for (const fixed_prompt& f : forward_confirmations)
        if (is == f.step) return joined(str(f.items), say_digits(i1));
    // mark_number_in_address_book leaves the marked number in "i1", even when it came from the
    // last call record, so the user hears which number was changed.
    for (const fixed_prompt& f : list_confirmations)
        if (is == f.step) return joined(say_phone_number(id, domain, i1), str(f.items));
    // The digit spoken is the one key that outbound_offer_key accepts; change both together.
    if (is == "ob") return joined(joined(str("$a/aa_start_callback_list.wav"), say_digits(str("1"))), str("space50"));
    if (is == "thanks") return joined(say_phone_number(id, domain, i1), str("$a/bi_thank_you.wav"));
    if (is == "roomcleaned") {
        // With "4" the index is 4 - 2 = 2, the inspection prompt. "1" gives -1 and "11" gives 9,
        // both outside the nine entries, so they get the general prompt.
        int status = i1.to_int() - first_room_status_prompt;
        // The comparison with the number written back accepts plain decimal text only: "02" comes
        // back as "2", differs, and gets the general prompt.
        bool own =
            status >= 0 && status < static_cast<int>(std::size(room_status_prompts)) && i1 == str(i1.to_int(), 0);
        return str(own ? room_status_prompts[status] : "$a/code_roomcleaned.wav");
    }
    if (is == "agent_login" || is == "agent_logout") {
        const bool in = is == "agent_login";
        str first(in ? "$a/code_agent_login.wav" : "$a/code_agent_logout.wav");
        // Without a group in "i1" there is nothing to name, so the "to" or "from" part is left out
        // as well.
        if (i1.empty()) return first;
        return joined(joined(first, str(in ? "$a/bi_to.wav" : "$a/bi_from.wav")), say_phone_number(id, domain, i1));
    }
    if (is == "park") {
        // After a park by typed orbit, "i1" holds the name of the orbit really used, which
        // park_call may have chosen differently from the digits typed. The user's "id" column
        // gives the row in the orbits table.
        int32_t orbit = find_account(domain, i1);
        int32_t row = memory_table(table_id::users).get(orbit, str("id")).to_int();
        if (orbit != 0 && memory_table(table_id::orbits).get(row, str("msg")) == "short") return str("$m/bi_gong1.wav");
        return joined(str("$a/code_park.wav"), say_digits(i1));
    }
    db_table& cobjs = memory_table(table_id::cobjs);
    // An empty answer means the step is not one of the player's, and the search goes on; the
    // call-me prompt below works the same way.
    str player = recording_player_prompt(*this);
    if (!player.empty()) return player;
    str callme = callme_prompt(*this);
    if (!callme.empty()) return callme;
    // "i1" holds the whole recording order here, and only its file field is played.
    if (is == "review_rec2") return str("%s space10", format_arg_str(recording_order_file(i1)));
    if (is == "wkc") return joined(str("$a/wk_on.wav"), say_time(i1, cobjs.get(id, str("lang"))));
    if (is == "credit") {
        str language = cobjs.get(id, str("lang"));
        str credit = get_account_setting(iu, str("credit"));
        str items = joined(str("$a/ex_your_credit.wav"), say_decimal(credit, language));
        items = joined(items, str("$a/aa_for.wav $a/aa_extension.wav"));
        return joined(items, say_digits(account_name(iu), language));
    }
    if (is == "echo") {
        str language = cobjs.get(id, str("lang"));
        const call_state_services& texts = call_state_hooks();
        // The translation hook may be unset; the text is then empty, but the item is still built
        // and the test still runs.
        str text = texts.translate_text ? texts.translate_text(str("ivr"), str("startecho"), language) : str();
        str port = memory_table(table_id::legs).get(leg, str("id"));
        // Naming the port as its own destination returns the caller's audio to them, so building
        // this prompt is also what starts the echo.
        post_change_rtp_dest(port, port);
        // Items are separated by blanks, so the sentence is encoded to travel as a single item.
        return str("space5 $s/%s/%s", format_arg_str(language), format_arg_str(base64_encode(text, -1)));
    }
    // Reached by steps that nothing above answers, such as "unavail" from the recording codes.
    return str("$a/code_unavailable.wav");
}
