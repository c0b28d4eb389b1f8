// Voicemail and announcement recording codes, and the recording steps.
#include "apps/starcode/starcode_recording.h"

#include <set>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/acd/acd_services.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/mailbox/mailbox_menu_keys.h"
#include "apps/starcode/starcode_cobj.h"
#include "calls/call_user.h"
#include "channel/audio_posters.h"
#include "channel/record_posters.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"

namespace {

// The parsed form of the order kept as text in "i1" between key presses. The fields are separated
// by blanks in the order declared here, so table, file and column must not contain any.
struct recording_order {
    str table;
    int32_t row = 0;
    str file;
    str column;
    str value;  // decoded; empty: the file name
    str old;    // decoded
};

// Must match the formats written by mailbox_recording and account_announcement. An announcement
// order has four fields only, so its value and old value come out empty.
recording_order read_order(const str& text) {
    recording_order s;
    s.table = text.field(0, ' ');
    s.row = text.field(1, ' ').to_int();
    s.file = text.field(2, ' ');
    s.column = text.field(3, ' ');
    s.value = url_decode_form(text.field(4, ' '), false);
    s.old = url_decode_form(text.field(5, ' '), false);
    return s;
}

// The columns that receive recordings, by table.
struct recording_target {
    const char* table;
    const char* column;
};
// Table and column must match as a pair: "wf1" is accepted for "attendants" but not for "hoots". A
// new kind of recording needs its pair here, or start_recording returns without doing anything.
constexpr recording_target recording_targets[] = {
    {"extensions", "personal_greetings"},
    {"attendants", "wavfile"},  {"attendants", "wf1"},      {"attendants", "wf2"},      {"attendants", "wf3"},
    {"attendants", "wf4"},      {"attendants", "wf5"},      {"ivrnodes", "wavfile"},    {"hoots", "wavfile"},
    {"acds", "wavfile0"},       {"acds", "wavfile1"},       {"acds", "wavfile2"},       {"acds", "wavfile3"},
    {"acds", "wavfile4"},       {"acds", "wavfile5"},       {"acds", "wavfile6"},       {"acds", "wavfile7"},
    {"acds", "wavfile8"},       {"acds", "wavfile9"},
};

// Checked before each use of an order, because both starting and cancelling delete a file and
// write a table cell named by it. The row must be positive and the file must lie below
// "recordings/", whose length is the 11 compared; a path such as "recordings/../x.wav" is refused.
bool order_usable(const recording_order& s) {
    if (s.row <= 0 || s.file.empty()) return false;
    if (!(s.file.left(11) == "recordings/") || s.file.find(str("..")) >= 0 || s.file.contains_char('\\'))
        return false;
    for (const recording_target& t : recording_targets)
        if (s.table == t.table && s.column == t.column) return is_table_name(s.table);
    return false;
}

str port_of(const starcode_cobj& c) { return memory_table(table_id::legs).get(c.leg, str("id")); }

// Uses the same "prompt" name as start_recording, with no file and no format, to end the recording
// on this leg.
void stop_prompt_recording(const starcode_cobj& c) {
    post_set_recording(port_of(c), str("prompt"), str(), str(), false, str());
}

// Hands the call to the mailbox application of `owner`.
mailbox_cobj hand_to_mailbox(starcode_cobj& c, int32_t owner) {
    // The id is saved before the handle gives it up. A zero id tells callers such as pin_key that
    // the call now belongs to another application, so they must not play a prompt on it.
    int32_t call = c.id;
    c.id = 0;
    set_call_user(call, owner, str("mailbox"), 0);
    return mailbox_cobj(call, 0);
}

bool mailbox_disabled(const starcode_cobj& c) {
    // Only the exact text "false" disables the mailbox; an unset value counts as enabled.
    if (!(get_account_setting(c.iu, str("mb_enable")) == "false")) return false;
    log_domain_message(log_category::app, 4, c.domain, "Mailbox for %s is disabled, unable to recording an annoucement",
                       format_arg_str(account_name(c.iu)));
    return true;
}

// The words of a blank-separated list as an ordered set, with or without n.
str greetings_with(const str& list, const str& n, bool with) {
    // The set sorts the words and drops duplicates. From "1 3" with "2" the result is "1 2 3" when
    // adding and "1 3" when removing. Reading stops at the first empty field.
    std::set<str> words;
    for (int i = 0; !list.field(i, ' ').empty(); ++i) words.insert(list.field(i, ' '));
    if (with) words.insert(n);
    else words.erase(n);
    str out;
    for (const str& w : words) out = out.empty() ? w : str("%s %s", format_arg_str(out), format_arg_str(w));
    return out;
}

// Rejects empty text and signs, so selectors such as "-1" or "2*3" never reach the conversion to a
// number.
bool is_number(const str& text) {
    if (text.empty()) return false;
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    return true;
}

// "*" and what follows it: the own mailbox's recordings.
str mailbox_recording(starcode_cobj& c, const str& selector) {
    if (mailbox_disabled(c)) return str("unavail");
    // Compared as text, so only a single "0" records the name; "00" becomes the number 0 and is
    // refused below.
    if (selector == "0") {
        hand_to_mailbox(c, c.iu).start_name_recording();
        return str();
    }
    // Anything that is not a number becomes -1 and fails the range test. Of the numbers, 1 to 5
    // select a greeting and 9 composes a message.
    int n = is_number(selector) ? selector.to_int() : -1;
    if (n == 9) {
        hand_to_mailbox(c, c.iu).start_message_composition();
        return str();
    }
    if (n < 1 || n > 5) return str("unavail");
    // Written back from the number so that "03" and "3" give the same file and the same word in
    // the list.
    str key(n, 0);
    // The order carries both outcomes: the list with this greeting, stored when recording starts,
    // and the list without it, stored on a cancel. Cancelling a new take of "3" in "1 3" therefore
    // leaves "1". The lists contain blanks, which is why they are encoded.
    str list = get_account_setting(c.iu, str("personal_greetings"));
    c.i1 = str("extensions %s %s personal_greetings %r %r",
               format_arg_str(memory_table(table_id::users).get(c.iu, str("id"))),
               format_arg_str(personal_greeting_file(c.iu, key)), format_arg_str(greetings_with(list, key, true)),
               format_arg_str(greetings_with(list, key, false)));
    return str("prerec");
}

// The announcement of another account: its name, "*" and a slot.
str account_announcement(starcode_cobj& c, const str& argument) {
    // "70*2" gives the name "70" and slot 2. Without "*", or with text after it that is not a
    // number, the slot is -1 and the type below picks its default.
    str name = argument.field(0, '*');
    bool has_slot = argument.contains_char('*');
    str slot_text = argument.from_field(1, '*');
    int slot = has_slot && is_number(slot_text) ? slot_text.to_int() : -1;
    int32_t target = find_account(c.domain, name);
    if (target == 0) {
        log_domain_message(log_category::app, 4, c.domain, "Unable to find account %s for recording an annoucement ",
                           format_arg_str(name));
        return str("unavail");
    }
    str type = memory_table(table_id::users).get(target, str("type"));
    str file;
    str column;
    if (type == "attendants") {
        // For account 12, slot 2 gives "recordings/att2_12.wav" in "wf2"; a slot outside 1 to 5
        // gives "recordings/att12.wav" in "wavfile".
        bool numbered = slot >= 1 && slot <= 5;
        file = numbered ? str("recordings/att%d_%d.wav", format_arg_int(slot), format_arg_int(target))
                        : str("recordings/att%d.wav", format_arg_int(target));
        column = numbered ? str("wf%d", format_arg_int(slot)) : str("wavfile");
    } else if (type == "ivrnodes") {
        file = str("recordings/ivr%d.wav", format_arg_int(target));
        column = str("wavfile");
    } else if (type == "acds") {
        // Agent groups have slots 0 to 9, and a missing or larger slot falls back to 0.
        str number(slot >= 0 && slot <= 9 ? slot : 0, 0);
        file = acd_recording_path(number, target);
        column = str("wavfile%s", format_arg_str(number));
    } else if (type == "hoots") {
        file = str("recordings/pag%d.wav", format_arg_int(target));
        column = str("wavfile");
    } else {
        // Alert accounts have no announcement file of their own.
        log_domain_message(log_category::app, 4, c.domain, "Unable to record an annoucement for account %s",
                           format_arg_str(name));
        return str("unavail");
    }
    // Tested before "i1" is written, so a refused user leaves no order behind.
    if (!has_permission_on(c.iu, target, str(permission_word::manivr))) {
        log_domain_message(log_category::app, 4, c.domain,
                           "Extension %s does not have the \"manivr\" permission to record audio for %s",
                           format_arg_str(account_name(c.iu)), format_arg_str(name));
        return str("unavail");
    }
    // The account type doubles as the table name. With no value field, start_recording stores the
    // file name in the column, and a cancel empties the column.
    c.i1 = str("%s %s %s %s", format_arg_str(type), format_arg_str(memory_table(table_id::users).get(target, str("id"))),
               format_arg_str(file), format_arg_str(column));
    return str("prerec");
}

// "always" asks whether or not a mailbox PIN is set, and "false" never asks. With other values,
// including none, the question depends on the extension having a PIN.
bool pin_needed(const starcode_cobj& c) {
    str ask = c.code_column("mb_enter_pin");
    if (ask == "always") return true;
    return !(ask == "false") && !get_account_setting(c.iu, str("mb_pin")).empty();
}

}  // namespace

str starcode_deposit_code(starcode_cobj& c, const str& argument) {
    int32_t target = argument.empty() ? 0 : find_account(c.domain, argument);
    // Covers a missing argument, an unknown name and an account of another kind alike.
    if (!account_is_extension(target)) return str("mailbox");
    // The setting is the recipient's, not the caller's.
    if (get_account_setting(target, str("mb_enable")) == "false") return str("not_allowed");
    hand_to_mailbox(c, target).start(false, 0);
    return str();
}

str starcode_record_code(starcode_cobj& c, const str& dialled, const str& argument, bool internal) {
    if (!internal && pin_needed(c)) {
        // pin_key runs the code again from "i2" once the PIN matches, while "i1" must be empty to
        // collect the digits.
        c.i2 = dialled;
        c.i1 = str();
        log_domain_message(log_category::app, 6, c.domain,
                           "Extension %s needs to enter PIN code before recording an annoucement",
                           format_arg_str(account_name(c.iu)));
        return str("pin");
    }
    if (argument.empty()) {
        if (mailbox_disabled(c)) return str("unavail");
        hand_to_mailbox(c, c.iu).start_greeting_recording();
        return str();
    }
    // The star is removed before the selector is read: "*2" selects greeting 2, and "*" alone
    // leaves an empty selector, which is refused.
    if (argument.at(0) == '*') return mailbox_recording(c, argument.mid(1));
    return account_announcement(c, argument);
}

str recording_order_file(const str& order) { return order.field(2, ' '); }

void starcode_cobj::start_recording() {
    recording_order s = read_order(i1);
    if (!order_usable(s)) return;
    // The earlier file is removed and the prompt stopped before the new recording is set up, so a
    // repeated take replaces the last one.
    post_delete_file(domain, s.file, true);
    stop_prompt();
    post_set_recording(port_of(*this), str("prompt"), s.file, str("ulaw"), false, str());
    // The column is written when recording starts, not when the user accepts the result, so every
    // discard has to go through cancel_recording to undo it.
    table_by_name(s.table).set(s.row, s.column, s.value.empty() ? s.file : s.value, db_write::notify);
}

void starcode_cobj::cancel_recording() {
    recording_order s = read_order(i1);
    if (!order_usable(s)) {
        // Even without a usable order the recording is ended, but no table or file is touched.
        stop_prompt_recording(*this);
        return;
    }
    table_by_name(s.table).set(s.row, s.column, s.old, db_write::notify);
    // Recording ends before the file is deleted, so that nothing is still writing to it.
    stop_prompt_recording(*this);
    post_delete_file(domain, s.file, false);
}

// Returns true for every key pressed in a recording step, including keys without a function.
// on_dtmf then stops before it would append the digit to "i1" and damage the order.
bool starcode_recording_key(starcode_cobj& c, const str& key) {
    if (c.is == "review_rec1") {
        namespace review = mailbox_menu_keys;
        if (key == review::review_play.keys) c.set_step(str("review_rec2"));
        else if (key == review::review_use.keys) c.set_step(str("rec_fin"));
        else if (key == review::review_again.keys) c.set_step(str("prerec"));
        else if (key == review::review_delete.keys) {
            c.cancel_recording();
            c.set_step(str("deleted"));
        }
        return true;
    }
    bool recording = c.is == "record";
    if (!recording && !(c.is == "prerec") && !(c.is == "review_rec2")) return false;
    // "i1" holds the recording order here: keys never change it, so that a
    // delete restores the column's old value exactly.
    if (key == "*" && !(c.is == "review_rec2")) {
        // Also applies in "prerec", so the user can give up before the recording has begun.
        c.cancel_recording();
        c.set_step(str("deleted"));
    } else if (recording && key == "#") {
        c.set_step(str("review_rec1"));
    } else if (recording && key == "1") {
        c.set_step(str("prerec"));
    }
    return true;
}
