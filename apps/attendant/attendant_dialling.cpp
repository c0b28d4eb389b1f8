// The auto attendant's decisions on collected digits: menu keys, the dial
// step and its completion rules, dial-by-name, the mailbox prefix, and
// where a chosen destination goes (announcement, ringing, redirect, the
// attendant actions).
#include "apps/attendant/attendant_dialling.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "accounts/number_form.h"
#include "accounts/permission_checks.h"
#include "apps/attendant/attendant_cobj.h"
#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_user.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "channel/audio_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "core/text_case.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "trunks/dial_patterns.h"

namespace {

db_table& dl_domains() { return memory_table(table_id::domains); }

// Keypad letters, by key: "abc" on 2 ... "wxyz" on 9.
char keypad_digit(uint8_t byte) {
    // Folding to lower case first lets the table below hold lower-case letters alone. The byte is
    // unsigned, so the parts of a multi-byte character compare as 128 and above and match neither
    // range.
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte - 'A' + 'a');
    if (byte == '0' || (byte >= '2' && byte <= '9')) return static_cast<char>(byte);
    // Index 0 belongs to key 2, hence '2' + k below: 's' is found in "pqrs" at k = 5 and gives
    // '7'.
    static constexpr const char* keys[] = {"abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz"};
    for (int k = 0; k < 8; ++k)
        for (const char* c = keys[k]; *c; ++c)
            if (*c == byte) return static_cast<char>('2' + k);
    // Every byte yields exactly one digit, so a text and its keypad form have the same length, and
    // a prefix of one lines up with the same prefix of the other.
    return '1';
}

// The words of an extension's name: first and display name, split at
// blanks (runs of blanks give no empty words).
std::vector<str> extension_name_words(int32_t account) {
    // An account's row in "extensions" is not found by its account id but by the "id" value of its
    // users row.
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    // If either name is empty, the joining blank ends up at the edge and the trim removes it.
    // "Anna" with "Lee Smith" gives the three words Anna, Lee and Smith.
    str name("%s %s", format_arg_str(extensions.get(row, str("first_name"))),
             format_arg_str(extensions.get(row, str("display_name"))));
    name = name.trim_set(str(" \t\r\n"));
    std::vector<str> words;
    for (int i = 0; i < name.length();) {
        int end = i;
        while (end < name.length() && name.at(end) != ' ') ++end;
        // Two blanks in a row make end equal to i, so nothing is stored and the scan simply moves
        // on by one.
        if (end > i) words.push_back(name.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

// Messages are refused only on an explicit "false"; an extension whose "mb_enable" is empty still
// takes them.
bool mailbox_takes_messages(int32_t account) {
    return account_is_extension(account) && !(get_account_setting(account, str("mb_enable")) == "false");
}

constexpr const char* prefix_ignored = "Mailbox prefix ignored because external voicemail in use";

}  // namespace

str keypad_digits(const str& text) {
    str out;
    for (int i = 0; i < text.length(); ++i) out.append(keypad_digit(static_cast<uint8_t>(text.at(i))));
    return out;
}

name_matches find_extensions_by_name(int32_t attendant, int32_t domain, const str& digits) {
    name_matches out;
    db_table& users = memory_table(table_id::users);
    // Disabled accounts are left out by the selection itself; the loop then drops hidden accounts,
    // names that do not match and accounts without the right to call.
    for (int32_t account : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("extensions"))) {
        if (users.get(account, str("visible")) == "false") continue;
        str found;
        // The loop does not stop at the first hit, so the last matching word is kept. For "Anna
        // Bond" and the digits "2", found is first 2662 and then 2663. name_dial_step compares
        // these full strings, so which word is kept decides whether two people count as a tie.
        for (const str& word : extension_name_words(account)) {
            str keys = keypad_digits(utf8_to_lower(word));
            if (keys.left(digits.length()) == digits) found = keys;
        }
        if (found.empty()) continue;
        // The direction matters: the listed extension must hold the permissions on the attendant,
        // not the other way round. may_call_extension asks in the same direction, so both ways of
        // dialling follow one "call" rule.
        if (has_permission_on(account, attendant, str(permission_word::call)) &&
            !has_permission_on(account, attendant, str(permission_word::nolist)))
            out[account] = found;
    }
    return out;
}

str join_account_ids(const name_matches& matches) {
    str out;
    for (const auto& [account, digits] : matches) {
        if (!out.empty()) out += str(" ");
        out += str(account, 0);
    }
    return out;
}

// With the prefix "8", the number "8123*5" gives the mailbox 123 and the selector 5. A plain "8"
// leaves the mailbox empty and gives own_account.
int32_t mailbox_prefix_target(int32_t domain, const str& number, int32_t& selector, int32_t own_account) {
    // Set before any return, so a caller that gets 0 back also finds a defined selector.
    selector = 0;
    str prefix = dl_domains().get(domain, str("mb_prefix"));
    // The test for an empty prefix is needed because zero characters of any number equal an empty
    // string, and every number would then count as prefixed.
    if (prefix.empty() || !(number.left(prefix.length()) == prefix)) return 0;
    if (!dl_domains().get(domain, str("voicemail")).empty()) {
        log_message(log_category::app, 7, prefix_ignored);
        return 0;
    }
    // Fields separated by runs of '*', a leading run skipped.
    str rest = number.mid(prefix.length()).trim_left('*');
    // Later fields are cut off: for "123**5*9" the mailbox is 123, the text from the first star is
    // trimmed to "5*9", and the next line shortens that to "5".
    int star = rest.find_char('*');
    str mailbox = star < 0 ? rest : rest.left(star);
    str message = star < 0 ? str() : rest.mid(star).trim_left('*');
    if (message.find_char('*') >= 0) message = message.left(message.find_char('*'));
    int32_t target = mailbox.empty() ? own_account : find_account(domain, mailbox);
    // This check covers own_account as well as a mailbox that was looked up, and it comes before
    // selector is filled.
    if (!mailbox_takes_messages(target)) return 0;
    selector = message.to_int();
    return target;
}

// A number that is not an extension passes, because the permission is asked only of extensions. On
// false, dial_step skips its account lookup, so a denied extension completes with dest at 0, just
// like an unknown number.
bool attendant_cobj::may_call_extension(const str& name) const {
    int32_t account = find_account(domain, name);
    if (!account_is_extension(account)) return true;
    return has_permission_on(account, user, str(permission_word::call));
}

// Tests one menu entry in the order exact key, pattern, then digits closed by '#'. True means that
// the step is decided, with result set and dest_name rewritten. Otherwise partial may be raised
// but is not cleared, so a caller can collect it over several entries.
bool attendant_cobj::match_input(int index, char key, bool& partial, str& result) {
    str pattern = attendant_setting(str("input_%d", format_arg_int(index)));
    if (pattern.empty()) return false;
    str code = attendant_setting(str("code_%d", format_arg_int(index)));
    if (pattern == dest_name) {
        if (!code.empty()) {
            dest_name = normalize_number(domain, code);
            result = str("r");
            return true;
        }
        // An entry without a code can switch the language. With "en" first and "de" second, a call
        // in "de" goes to "en" and a call in anything else goes to "de". Emptying dest_name lets
        // the next key start a new number.
        if (attendant_setting(str("prompt_%d", format_arg_int(index))) == "lang") {
            db_table& cobjs = memory_table(table_id::cobjs);
            str second = attendant_setting("second_lang");
            bool to_first = cobjs.get(call, str("lang")) == second;
            cobjs.set(call, str("lang"), to_first ? attendant_setting("first_lang") : second, db_write::notify);
            dest_name = str();
            result = str("l");
            return true;
        }
    }
    // A '*' makes the entry a pattern unless "special_key" is "false"; then an entry such as "*1"
    // is compared as literal keys only.
    bool star_is_pattern = !(attendant_setting("special_key") == "false");
    bool is_list = false;
    for (char c : {'x', 'X', '|', '[', ']'}) is_list = is_list || pattern.contains_char(c);
    if (star_is_pattern && pattern.contains_char('*')) is_list = true;
    if (is_list && !code.empty()) {
        bool simple = false;
        str matched;
        simple_match(domain, pattern, dest_name, simple, matched);
        if (simple && !matched.empty()) {
            dest_name = normalize_number(domain, simple_match_extension(matched, code, replacement_table()));
            result = str("r");
            return true;
        }
    }
    // The closing '#' is compared through key, not dest_name: the entry "12#" fits when dest_name
    // is "12" and the key just pressed is '#'.
    if (key == '#' && pattern == dest_name + str("#") && !code.empty()) {
        dest_name = code;
        result = str("r");
        return true;
    }
    // Having "12" while the entry is "123" means that one more key could complete it, so dial_step
    // may hold back a decision.
    if (pattern.left(dest_name.length()) == dest_name) partial = true;
    return false;
}

// Decides after each key what the digits mean. An empty result keeps collecting, "n" starts the
// name search, "r" and "l" come from match_input, "m" leaves a mailbox extension in dest, and "c"
// ends the collection with the account in dest, or 0 if none was found or allowed. Menu entries
// come before extensions, so an entry wins over an extension of the same number.
str attendant_cobj::dial_step(char key) {
    dest = 0;
    if (dest_name.empty()) return str();
    bool partial = false;
    str trigger = attendant_setting("name_trigger");
    if (!trigger.empty() && dest_name == trigger) return str("n");
    // An empty trigger cannot raise partial here, since dest_name is known to hold at least one
    // digit.
    if (trigger.left(dest_name.length()) == dest_name) partial = true;
    str result;
    for (int n = 0; n < 10; ++n)
        if (match_input(n, key, partial, result)) return result;
    bool callable = may_call_extension(dest_name);
    str prefix = dl_domains().get(domain, str("mb_prefix"));
    // The mailbox prefix counts only when no action is configured; with one, the same digits are
    // treated as a plain number.
    bool prefixed = attendant_setting("action").empty() && !prefix.empty() &&
                    dest_name.left(prefix.length()) == prefix;
    if (callable && prefixed) {
        if (!dl_domains().get(domain, str("voicemail")).empty()) {
            log(7, str(prefix_ignored));
        } else {
            dest = find_account(domain, dest_name.mid(prefix.length()));
            if (account_is_extension(dest)) return str("m");
        }
    }
    str completion = attendant_setting("completion");
    // A fixed length applies to the number behind the prefix: with "completion" 3 and the prefix
    // "8", "123" completes at three digits and "8123" at four. If a menu entry or the name trigger
    // could still grow from these digits, the step waits in spite of the right length.
    if (completion.is_integer()) {
        int32_t length = completion.to_int() + (prefixed ? prefix.length() : 0);
        if (dest_name.length() != length) return str();
        if (callable) dest = find_account(domain, dest_name);
        return partial ? str() : str("c");
    }
    // Until '#' arrives nothing completes here, not even a number that already names an account.
    if (completion == "pound") {
        if (key != '#') return str();
        if (callable) dest = find_account(domain, dest_name);
        return str("c");
    }
    // Without a length or '#', the first account that the digits name is taken at once, even if a
    // longer number starts with the same digits.
    if (callable) {
        dest = find_account(domain, dest_name);
        if (dest != 0) return str("c");
    }
    db_table& names = memory_table(table_id::user_alias);
    str domain_id(domain, 0);
    if (prefixed && names.find_prefix(str("domain"), domain_id, str("name"), dest_name.mid(prefix.length())))
        return str();
    // When no menu entry, trigger or alias of the domain can still grow from the digits, waiting
    // longer is pointless, so the step ends with dest at 0.
    if (!partial && !names.find_prefix(str("domain"), domain_id, str("name"), dest_name)) {
        dest = 0;
        return str("c");
    }
    return str();
}

str attendant_cobj::name_dial_step(char key) {
    // With the trigger "start" the menu keys stay active during a name search. match_input works
    // on dest_name, so the search digits are put there for the test. On a match its rewritten
    // dest_name is kept; otherwise the saved value returns.
    if (attendant_setting("name_trigger").to_lower() == "start") {
        str saved = dest_name;
        dest_name = search;
        bool partial = false;
        str result;
        for (int n = 0; n < 10; ++n)
            if (match_input(n, key, partial, result)) return result;
        dest_name = saved;
    }
    if (search.length() < attendant_setting("min_digits").to_int()) return str();
    name_matches matches = find_extensions_by_name(user, domain, search);
    if (matches.empty()) {
        dest = 0;
        return str("c");
    }
    // With "name_confirm" on, a single match is not taken directly but falls through to "s" as a
    // list of one.
    if (matches.size() == 1 && !(attendant_setting("name_confirm") == "true")) {
        dest = matches.begin()->first;
        return str("c");
    }
    // Names with different digits can still be told apart by another key, so collecting goes on:
    // "266" fits Anna (2662) and Bond (2663). Kim and Lin are both 546, no key can separate them,
    // and the caller has to choose from candidates.
    const str& first = matches.begin()->second;
    for (const auto& [account, digits] : matches)
        if (!(digits == first)) return str();
    candidates = join_account_ids(matches);
    return str("s");
}

void attendant_cobj::connect_selected() {
    str action = attendant_setting("action");
    if (action.empty()) {
        // With dest at 0 there is no name to announce, so the call goes straight on. After
        // "say_name", on_eof continues through connect_dialled_extension.
        if (dest != 0 && !(attendant_setting("verify") == "false"))
            set_state("say_name");
        else
            call_destination();
    } else if (action == "mailbox" || action == "wakeup" || action == "conference") {
        // These three run without a PIN; any other action passes through "action_pin" first.
        run_action();
    } else {
        // name_dial_step may have left account ids here, and they must not remain when the PIN
        // state begins.
        candidates = str();
        set_state("action_pin");
    }
}

void attendant_cobj::redirect_to_digits() {
    // Has to happen before dial_for, which sets call to 0 and so loses the id that the callbacks
    // are cancelled by.
    cancel_call_object_callbacks(call, false);
    int32_t caller = caller_extension();
    dial_for(caller != 0 ? caller : user, dest_name);
}

// Each refusal goes to "action_failed", whose prompt ends in a hangup in on_eof. Checks come
// before the call is handed over, because afterwards this handle has no call to announce a failure
// on.
void attendant_cobj::run_action() {
    str action = attendant_setting("action");
    if (action == "hotdesk") {
        // The extension whose PIN was entered moves to the desk named by the
        // parameter, as the star-code hot desking does.
        str desk = attendant_setting("parameter");
        if (!account_is_extension(find_account(domain, desk)) || !account_is_extension(dest)) {
            set_state("action_failed");
            return;
        }
        add_extlog_entry(dest, leg_address_variables(leg), str("Set host desking to %s", format_arg_str(desk)));
        set_account_settings(dest, str("cfr"), desk);
        set_state("action_thanks");
    } else if (action == "mailbox") {
        if (!mailbox_enabled(dest)) {
            set_state("action_failed");
            return;
        }
        send_to_mailbox(str("deflection"), 0);
    } else if (action == "conference") {
        // The handler is looked up and tested for a start function before set_call_user changes
        // the call, so a refusal leaves the call as it was.
        const call_application_handlers* conference = call_application_of(str("conference"));
        if (!account_is_conference(dest) || !conference || !conference->start) {
            set_state("action_failed");
            return;
        }
        set_call_user(call, dest, str("conference"), 0);
        // The id is copied and the member cleared before the other application starts, so this
        // handle no longer refers to a call that has a new owner.
        int32_t handed = call;
        call = 0;
        conference->start(handed, call_start{});
    } else if (action == "callreview" || action == "wakeup") {
        str code = dl_domains().get(domain, str(action == "wakeup" ? "code_wakeup" : "code_play_recs"));
        int32_t caller = caller_extension();
        // The permission is asked of the calling extension, while the code below is dialled on
        // behalf of dest. "callreview" skips this check.
        if (action == "wakeup" && !has_permission(caller, str(permission_word::manivr))) {
            log_message(log_category::app, 2, "User %s does not have the \"manivr\" permission to set up a wakeup call",
                        format_arg_str(account_name(caller)));
            set_state("action_failed");
            return;
        }
        // Without a code in the domain there is nothing to dial, so this is tested while the call
        // is still held.
        if (code.empty()) {
            set_state("action_failed");
            return;
        }
        stop_fax_detection();
        post_set_mohfile(port, str(), str(), 0, -512);
        int32_t handed = call;
        call = 0;
        dial_number(dest, select_dial_plan(dest), handed, code);
    } else {
        set_state("action_failed");
    }
}
