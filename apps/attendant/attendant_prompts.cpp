// What the caller hears in each attendant state, the announcement of the
// auto attendant's menu keys and the choices played to a party that answers
// a screened call.  A prompt list is one text of blank-separated words
// ("$a/", "$m/", "$t/" prompts, "spaceN" pauses, file paths) that the
// server half resolves and plays in order.
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/attendant/camp_on_keys.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/spoken_numbers.h"
#include "calls/call_account_services.h"
#include "calls/prepaid_charging.h"
#include "core/file.h"
#include "core/format.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// States whose list is a fixed text.
struct att_fixed_prompt {
    // Compared as text with the `state` of the attendant, so it must be spelled exactly as in the
    // set_state calls.
    const char* state;
    // An empty list is a deliberate silence, unlike a state missing here and in state_prompt,
    // which is logged as unhandled.
    const char* list;
};
// state_prompt searches this table before its own branches. A state that needs a computed prompt
// must therefore not be listed here, or its branch would never be reached.
constexpr att_fixed_prompt att_fixed_prompts[] = {
    {"wait_digits", ""},
    {"noise", "$m/noise.wav"},
    {"findapp", "$m/searchapp.wav"},
    {"redirecting", "$a/pb_hold_redirect.wav"},
    {"busy", "$a/aa_busy_callback.wav space50"},
    {"blocked", "$a/aa_no_anonymous.wav $a/aa_try_valid.wav space50"},
    {"no_answer", "$a/aa_no_answer.wav space50"},
    {"not_existing", "$a/aa_not_existing.wav space20"},
    {"name_not_existing", "$a/aa_not_existing.wav space20"},
    {"search_name", "$a/aa_enter_first_name.wav space50"},
    {"ask1", "$a/aa_say_name.wav $m/mb_beep.wav"},
    {"ask2", ""},
    {"ask3", "$a/pb_hold.wav space50"},
    {"ask4", "$a/pb_hold.wav space50"},
    {"connected", ""},
    {"callback_active", "$a/bi_active.wav"},
    {"restore", "$m/dingdong.wav"},
    {"fabtest", "$m/dongding.wav"},
    {"special", ""},
    {"pdenied", "$a/code_unavailable.wav"},
    {"ring_redirect", "$a/aa_redirect_dest.wav"},
    {"callback_added", "$a/aa_callback_added.wav"},
    {"action_pin", "$a/ex_enter_access_code.wav space20"},
    {"action_wrong_pin", "$a/ex_wrong_pin_try_again.wav space20"},
    {"action_thanks", "$a/aa_thanks.wav"},
    {"action_failed", "$a/busy.wav"},
};

// Appends with exactly one blank between entries. Empty words are skipped, so callers can pass an
// optional part without testing it first.
void att_add(str& list, const str& word) {
    if (word.empty()) return;
    if (!list.empty()) list += ' ';
    list += word;
}

// A condition column of a greeting: a service flag's name, "-" inverting.
bool att_greeting_condition(int32_t domain, const str& condition) {
    // Reads the first character, so `condition` must not be empty; the greeting loop checks that
    // before it calls. "-night" looks up the flag "night" and is met while that flag is not on.
    bool invert = condition.at(0) == '-';
    int32_t flag = find_account(domain, invert ? condition.mid(1) : condition);
    // An unknown flag fails the condition even when it is inverted, so a mistyped name cannot
    // switch a greeting on permanently.
    if (flag == 0) return false;
    bool on = call_srvflag_state(flag) == "true";
    return invert ? !on : on;
}

// The recorded name of an extension when it has one to play, else its name
// spoken digit by digit.
str att_destination_name(int32_t account, const str& fallback) {
    // A value in "name_aa" rules out the recorded name, even if the file exists.
    if (account_is_extension(account) && get_account_setting(account, str("name_aa")).empty()) {
        str file = name_recording_file(account);
        if (file_exists(file)) return file;
    }
    return say_digits(fallback);
}

}  // namespace

// Turns a gap setting from 0 to 5 into pause words, longer with each step. An empty setting counts
// as 2, and a value out of range gets the same "space20"; "3" gives "space20 space10".
str gap_pause(const str& value) {
    int32_t n = value.empty() ? 2 : value.to_int();
    switch (n) {
        case 0:
            return str("space5");
        case 1:
            return str("space10");
        case 2:
            return str("space20");
        case 3:
            return str("space20 space10");
        case 4:
            return str("space20 space20");
        case 5:
            return str("space20 space20 space10");
        default:
            return str("space20");
    }
}

// Builds the announcement of one menu key from its three columns, or returns an empty text when
// the key or its prompt is not set.
str attendant_key_prompt(int32_t call, int32_t row, const str& prompt_column, const str& input_column,
                         const str& gap_column) {
    db_table& attendants = memory_table(table_id::attendants);
    str key = attendants.get(row, input_column);
    // A trailing "#" is part of the input pattern and is not spoken: "12#" is announced as "12",
    // and "#" alone leaves nothing to announce.
    if (key.length() > 0 && key.at(key.length() - 1) == '#') key = key.left(key.length() - 1);
    if (key.empty()) return str();
    str prompt = attendants.get(row, prompt_column);
    // The word "lang" stands for a language switch, not for a file. It works for a single digit,
    // because the press prompt is one recording per digit.
    if (prompt == "lang" && key.length() == 1 && key.at(0) >= '0' && key.at(0) <= '9') {
        str second = attendants.get(row, str("second_lang"));
        if (second.empty()) return str();
        str first = attendants.get(row, str("first_lang"));
        // Offers the language the caller is not hearing, spoken in that language. With first "en",
        // second "de" and a call now in "de", key 5 gives the "audio_en" files; in another
        // language it gives "audio_de".
        str other =
            memory_table(table_id::cobjs).get(call, str("lang")) == second ? (first.empty() ? second : first) : second;
        return str("audio_%s/bi_for_language.wav audio_%s/bi_press_%s.wav", format_arg_str(other),
                   format_arg_str(other), format_arg_str(key));
    }
    if (prompt.empty()) return str();
    // The leading blank separates this text from what the caller of this function has already put
    // in its list.
    return str(" %s $a/%s.wav %s", format_arg_str(gap_pause(attendants.get(row, gap_column))), format_arg_str(prompt),
               format_arg_str(say_digits(key)));
}

// Returns the prompt list for the current state. It is more than a lookup: in the state "wait" it
// also schedules the timer that ends the waiting, so calling it twice schedules twice.
str attendant_cobj::state_prompt() {
    for (const att_fixed_prompt& p : att_fixed_prompts)
        if (state == p.state) return str(p.list);
    if (state == "ringing") return get_ringback_file(dest);
    if (state == "say_name") {
        str list("$a/aa_say_extension.wav");
        if (dest != 0) att_add(list, att_destination_name(dest, dest_name));
        return list;
    }
    if (state == "wait") {
        // With "answer_wait" of at least 1 the caller hears ringback for that many seconds. A
        // value of 0, or one that is no number, still waits one second, so that the "wait"
        // callback comes in either case.
        int32_t seconds = attendant_setting("answer_wait").to_int();
        if (seconds >= 1) {
            schedule(seconds, "wait");
            return get_ringback_file(dest);
        }
        schedule(1, "wait");
        return str("$m/noise.wav");
    }
    if (state == "welcome") {
        str greeting;
        // The first of wf1 to wf5 that has a file and whose condition holds wins, and the later
        // ones are not looked at. If wc1 fails and wc2 holds, wf2 is played.
        for (int n = 1; n <= 5 && greeting.empty(); ++n) {
            str file = attendant_setting(str("wf%d", format_arg_int(n)));
            str condition = attendant_setting(str("wc%d", format_arg_int(n)));
            if (!file.empty() && !condition.empty() && att_greeting_condition(domain, condition)) greeting = file;
        }
        // Without a conditional greeting the fallbacks are the attendant's own recording, then the
        // default file unless "play_def" is "false", and finally a bare pause.
        if (greeting.empty()) greeting = attendant_setting("wavfile");
        if (greeting.empty() && !(attendant_setting("play_def") == "false")) {
            str def = attendant_setting("def_file");
            greeting = def.empty() ? str("$a/aa_welcome_auto.wav") : str("$a/") + def;
        }
        if (greeting.empty()) return str(" space5");
        return greeting + str(" ") + gap_pause(attendant_setting("def_gap"));
    }
    if (state == "ask_extension") {
        str list;
        // "se", "sd" and "sl" each leave out one part of the menu when set to "false": the
        // extension prompt, the dial-by-name hint and the general assistance hint. An unset value
        // keeps the part.
        if (!(attendant_setting("se") == "false"))
            list = str(attendant_setting("completion") == "pound" ? "$a/aa_enter_extension_number_pound.wav"
                                                                  : "$a/aa_enter_extension_number.wav");
        for (int n = 0; n < 10; ++n) {
            str key = attendant_key_prompt(call, attendant_row, str("prompt_%d", format_arg_int(n)),
                                           str("input_%d", format_arg_int(n)), str("gap_%d", format_arg_int(n)));
            list += key;
        }
        str trigger = attendant_setting("name_trigger");
        if (!(attendant_setting("sd") == "false") && !trigger.empty()) {
            att_add(list, str("space10 $a/aa_dial_name_prompt.wav"));
            att_add(list, say_digits(trigger));
        }
        // Assistance is promised only if a timeout is set and the operator setting names at least
        // one destination, since otherwise waiting would lead nowhere.
        if (!(attendant_setting("sl") == "false") && attendant_setting("timeout").is_integer() &&
            !attendant_setting("operator").field(0, ' ').empty())
            att_add(list, str("space10 $a/aa_general_assistance.wav"));
        att_add(list, str("space20"));
        return list;
    }
    if (state == "ask_cb" || state == "ask_cb2") {
        str list(state == "ask_cb" ? "$a/aa_busy_callback.wav" : "$a/aa_no_answer.wav");
        att_add(list, str("space10 %s", format_arg_cstr(camp_on_keys::callback.prompt)));
        // The mailbox and cell phone choices are spoken under the same conditions under which
        // camp_on_key accepts their keys.
        if (mailbox_enabled(dest)) att_add(list, str(camp_on_keys::message.prompt));
        if (state == "ask_cb2" && account_is_extension(dest) &&
            mailbox_offers_cell_phone(domain, dest, call_to_global_number(domain, caller_number())))
            att_add(list, str(camp_on_keys::cell_phone.prompt));
        att_add(list, str("space50"));
        return list;
    }
    if (state == "select_name") {
        str list;
        for (int i = 0;; ++i) {
            int32_t account = candidates.field(i, ' ').to_int();
            // The list has no stored length; the first field that is empty or not a number reads
            // as 0 and ends it.
            if (account == 0) break;
            if (i > 0) att_add(list, str("space10"));
            att_add(list, str("$a/aa_for.wav"));
            att_add(list, att_destination_name(account, account_name(account)));
            // Fields count from 0 but keys from 1; select_key subtracts the 1 again.
            att_add(list, str("$a/bi_press_%d.wav", format_arg_int(i + 1)));
        }
        att_add(list, str("space50"));
        return list;
    }
    log(7, str("Unhandled state %s", format_arg_str(state)));
    return str();
}

// Lists the choices for the party that picks up a screened call: first who is calling, then the
// keys that make sense for this call.
str attendant_cobj::screening_prompt() {
    if (state == "ring_redirect") return str("$a/aa_redirect_dest.wav");
    if (state == "callback_added") return str("$a/aa_callback_added.wav");
    str list;
    if (state == "ask3" || state == "ask4") {
        att_add(list, str("$a/aa_incoming_anonymous.wav"));
        // The caller's own recording of the name. If there is none, att_add skips the empty text
        // and the sentence goes on without it.
        att_add(list, name_file);
        att_add(list, str("$a/aa_trying_to_reach.wav"));
    } else if (state == "ringing") {
        att_add(list, say_phone_number(call, domain, caller_number()));
        att_add(list, str("$a/aa_trying_to_reach.wav"));
    }
    att_add(list, str("$a/aa_connect_call.wav $a/aa_reject_call.wav"));
    if (mailbox_enabled(dest)) att_add(list, str("$a/aa_voicemail_call.wav"));
    att_add(list, str("$a/aa_redirect_call.wav $a/aa_park_call.wav"));
    // A callback needs an address to call, so it is not offered for a caller whose "from" is
    // unknown.
    if (!is_unknown_name_address(domain, name_addr(memory_table(table_id::cobjs).get(call, str("from")))))
        att_add(list, str("$a/aa_add_callback.wav"));
    if (!mailbox_escape_target(domain, dest).empty()) att_add(list, str("$a/aa_send_operator.wav"));
    att_add(list, str("space50"));
    return list;
}
