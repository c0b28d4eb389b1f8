// The call-me menu's keys and prompts, the parked-call bridge and
// conference, and the call-back list entries.
#include "apps/starcode/starcode_callme.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/conference/conference_cobj.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/spoken_numbers.h"
#include "apps/starcode/callme_keys.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/system_calls/wakeup_list.h"
#include "calls/call_account_services.h"
#include "calls/call_hangup.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/leg_moves.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/resource_usage.h"
#include "trunks/extcall_cobj.h"

namespace {

constexpr uint64_t card_callback_delay_ms = 10000;

db_table& cm_cobjs() { return memory_table(table_id::cobjs); }

id_set domain_accounts_of_type(int32_t domain, const char* type) {
    return select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str(type));
}

// Whether the key is the one the prompt names.
bool is_key(const str& key, const prompt_keys& offer) { return key == offer.keys; }

str joined(const str& a, const str& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return str("%s %s", format_arg_str(a), format_arg_str(b));
}

// Hands the call to the dialler; the handle owns nothing afterwards.
void dial_away(starcode_cobj& c, int32_t call, const str& number) {
    if (call == c.id) c.id = 0;
    dial_number(c.iu, select_dial_plan(c.iu), call, number);
}

// Key 1 with nothing parked, direct inward system access: the call goes on
// in the outside-call application's number step when the domain trusts
// caller IDs, else in its PIN step (the user's mailbox PIN).  Unless the
// domain says otherwise ("disa_cid"), the calls placed from it show the
// user as the caller.
void start_system_access(starcode_cobj& c) {
    db_table& domains = memory_table(table_id::domains);
    db_table& legs = memory_table(table_id::legs);
    if (domains.get(c.domain, str("disa_cid")) != "false") {
        cm_cobjs().set(c.id, str("flag"), str("disa"), db_write::none);
        legs.set(c.leg, str("ext"), str(c.iu, 0), db_write::none);
        usage_count_extension_calls(c.iu);
    } else {
        legs.set(c.leg, str("ext"), str(), db_write::none);
    }
    const bool trusted = domains.get(c.domain, str("trust_callerid")) == "true";
    int32_t call = c.id;
    c.id = 0;
    // The outside-call application reads the same working columns with its
    // own meaning.
    for (const char* column : {"is", "if", "i1", "i2", "i3", "i5", "i6"})
        cm_cobjs().set(call, str(column), str(), db_write::none);
    set_call_user(call, c.iu, str("extcall"), 0);
    extcall_cobj access(call, 0);
    if (trusted)
        access.begin_with_number();
    else
        access.begin_with_pin();
}

// Menu keys with nothing parked: the first character chooses.
void remote_function(starcode_cobj& c, char key) {
    switch (key) {
    case '1':
        start_system_access(c);
        return;
    case '2': {
        id_set cards = domain_accounts_of_type(c.domain, "callingcards");
        if (cards.empty()) return;
        str from = name_addr(cm_cobjs().get(c.id, str("from"))).uri().get_user();
        str number = call_to_global_number(c.domain, from);
        uint64_t due = now_ms() + card_callback_delay_ms;
        for (int32_t card : cards) add_wakeup_element(due, c.iu, str("callback"), number, str(card, 0));
        c.hangup_busy();
        return;
    }
    case '3': {
        if (!mailbox_enabled(c.iu)) return;
        int32_t call = c.id;
        c.id = 0;
        set_call_user(call, c.iu, str("mailbox"), 0);
        set_call_diversion(call, c.iu, str("unconditional"));
        mailbox_cobj mailbox(call, 0);
        mailbox.start(true, 0);
        return;
    }
    case '4': {
        str name = c.code_column("defaa");
        int32_t attendant = name.empty() ? 0 : find_account(c.domain, name);
        if (attendant != 0) {
            log_domain_message(log_category::app, 7, c.domain, "Go to default auto attendant %s", format_arg_str(name));
        } else {
            id_set all = domain_accounts_of_type(c.domain, "attendants");
            attendant = all.empty() ? 0 : *all.begin();
            if (attendant != 0)
                log_domain_message(log_category::app, 7, c.domain, "Go to first auto attendant %s",
                                   format_arg_str(account_name(attendant)));
        }
        if (!account_is_attendant(attendant)) {
            log_domain_message(log_category::app, 4, c.domain, "Could not find an auto attendant");
            return;
        }
        int32_t call = c.id;
        c.id = 0;
        set_call_user(call, attendant, str("attendant"), 0);
        attendant_cobj handle(call, 0);
        handle.start(0, true, 0);
        return;
    }
    case '5':
        if (!callback_list_entry(c.iu, 0).empty()) c.set_step(str("cblist"));
        return;
    case '6':
        if (!memory_table(table_id::users).get(c.iu, str("credit")).empty()) c.set_step(str("rb"));
        return;
    default:
        return;
    }
}

void parked_menu_key(starcode_cobj& c, const str& key, const id_set& parked) {
    int64_t n = parked.size();
    db_table& cobjs = cm_cobjs();
    if (is_key(key, callme_keys::resume_call) || is_key(key, callme_keys::pickup_parked_call)) {
        int32_t held = *parked.begin();
        cobjs.set(c.id, str("leg"), cobjs.get(held, str("leg")), db_write::none);
        cobjs.set(c.id, str("type"), cobjs.get(held, str("i8")), db_write::none);
        str code = str("%s%s", format_arg_str(c.code_column("code_connect")),
                       format_arg_str(memory_table(table_id::legs).get(c.leg, str("id"))));
        dial_away(c, held, code);
    } else if (key == "1" || (is_key(key, callme_keys::call_transfer) && n == 1)) {
        c.i1 = str();
        c.set_step(str(key == "1" ? "cmd" : "cmt"));
    } else if (is_key(key, callme_keys::call_conference) && n > 1) {
        int32_t call = c.id;
        dial_number(c.iu, select_dial_plan(c.iu), call, c.code_column("code_conf"));
        int32_t room = cobjs.get(call, str("iu")).to_int();
        if (!account_is_conference(room)) room = 0;
        for (int32_t held : parked) conference_parked_call(c, held, room);
        // The conference code made this call a participant of the room.
        c.id = 0;
    } else if (is_key(key, callme_keys::call_bridge) && n == 2) {
        int32_t first = *parked.begin();
        int32_t second = *parked.rbegin();
        bridge_parked_calls(c.iu, first, second);
        c.set_step(str("cmbs"));
    } else if (is_key(key, callme_keys::call_bridge) && n > 2) {
        c.set_step(str("cmbf"));
    }
}

// "cmd" and "cmt": the number typed, "#" dials it, "*" back to the menu.
void number_entry_key(starcode_cobj& c, const str& key) {
    c.stop_prompt();
    if (!(key == "#")) {
        if (key == "*" && !c.i1.empty()) {
            c.i1 = str();
            c.set_step(str("cm"));
        } else {
            c.i1 += key;
        }
        return;
    }
    if (c.i1.empty()) return;
    str number = call_to_global_number(c.domain, c.i1);
    db_table& cobjs = cm_cobjs();
    if (c.is == "cmd") {
        cobjs.set(c.id, str("from"), account_name_addr(c.iu), db_write::none);
        dial_away(c, c.id, number);
        return;
    }
    id_set held = cobjs.select3(str("type"), str("orbit"), str("iu"), cobjs.get(c.id, str("iu")), str("ia"),
                                cobjs.get(c.id, str("ia")));
    if (!held.empty()) dial_away(c, *held.begin(), number);
    cobjs.set(c.id, str("from"), cobjs.get(c.id, str("to")), db_write::none);
    c.start(c.code_column("code_cm"), true);
}

void callback_list_key(starcode_cobj& c, const str& key) {
    str list = get_account_setting(c.iu, str("callback"));
    str first = list.field(0, ' ');
    str rest = list.from_field(1, ' ');
    if (is_key(key, callme_keys::call_next)) {
        str entry = callback_list_entry(c.iu, 0);
        if (!entry.empty()) dial_away(c, c.id, normalize_number(c.domain, entry));
    } else if (is_key(key, callme_keys::call_number)) {
        c.i1 = str();
        c.set_step(str("cmd"));
    } else if (is_key(key, callme_keys::move_number)) {
        if (!first.empty()) set_account_settings(c.iu, str("callback"), joined(rest, first));
        c.set_step(str("cblist"));
    } else if (is_key(key, callme_keys::delete_number)) {
        if (!list.empty()) set_account_settings(c.iu, str("callback"), rest);
        c.set_step(str("cblist"));
    }
}

str menu_prompt(starcode_cobj& c) {
    int64_t parked = parked_calls(c.iu).size();
    str items("$m/bi_gong1.wav space10");
    if (parked == 1) items = joined(items, str(callme_keys::resume_call.prompt));
    if (parked > 1) items = joined(items, str(callme_keys::pickup_parked_call.prompt));
    items = joined(items, joined(str("$a/aa_outbound.wav"), press_key_prompt(1)));
    if (parked == 0) {
        if (!domain_accounts_of_type(c.domain, "callingcards").empty())
            items = joined(items, joined(str("$a/aa_recv_cb.wav"), press_key_prompt(2)));
        if (mailbox_enabled(c.iu)) items = joined(items, joined(str("$a/aa_goto_mailbox.wav"), press_key_prompt(3)));
        if (!domain_accounts_of_type(c.domain, "attendants").empty())
            items = joined(items, joined(str("$a/aa_goto_attendant.wav"), press_key_prompt(4)));
        if (!callback_list_entry(c.iu, 0).empty())
            items = joined(items, joined(str("$a/aa_start_callback_list.wav"), say_digits(str("5"))));
        if (!memory_table(table_id::users).get(c.iu, str("credit")).empty())
            items = joined(items, joined(str("$a/aa_check_credit.wav"), press_key_prompt(6)));
    }
    if (parked == 1) items = joined(items, str(callme_keys::call_transfer.prompt));
    if (parked > 1) items = joined(items, str(callme_keys::call_conference.prompt));
    if (parked == 2) items = joined(items, str(callme_keys::call_bridge.prompt));
    return joined(items, str("space50"));
}

}  // namespace

id_set parked_calls(int32_t user) { return cm_cobjs().select2(str("type"), str("orbit"), str("ia"), str(user, 0)); }

bool callme_key(starcode_cobj& c, const str& key) {
    if (c.is == "cm") {
        id_set parked = parked_calls(c.iu);
        if (parked.empty()) {
            if (!key.empty()) remote_function(c, key.at(0));
        } else {
            parked_menu_key(c, key, parked);
        }
        return true;
    }
    if (c.is == "cmd" || c.is == "cmt") {
        number_entry_key(c, key);
        return true;
    }
    if (c.is == "cblist") {
        callback_list_key(c, key);
        return true;
    }
    return false;
}

str callme_prompt(starcode_cobj& c) {
    if (c.is == "cm") return menu_prompt(c);
    if (c.is == "cmd" || c.is == "cmt") return str("$a/aa_redirect_dest.wav");
    if (c.is == "rb") {
        str language = cm_cobjs().get(c.id, str("lang"));
        return joined(str("$a/ex_your_credit.wav"),
                      say_decimal(memory_table(table_id::users).get(c.iu, str("credit")), language));
    }
    if (!(c.is == "cblist")) return str();
    str entry = callback_list_entry(c.iu, 0);
    str items;
    if (!entry.empty())
        items = str("%s %s space10 %s %s", format_arg_cstr(callme_keys::call_next.prompt),
                    format_arg_str(say_phone_number(c.id, c.domain, entry)),
                    format_arg_cstr(callme_keys::move_number.prompt), format_arg_cstr(callme_keys::delete_number.prompt));
    return joined(items, str("%s space20 space10", format_arg_cstr(callme_keys::call_number.prompt)));
}

str conference_parked_call(starcode_cobj& c, int32_t parked, int32_t room) {
    if (room == 0) {
        log_domain_message(log_category::app, 5, c.domain, "Conference: No suitable conference room found");
        return str("unavail");
    }
    int32_t leg = cm_cobjs().get(parked, str("leg")).to_int();
    if (leg == 0) {
        log_domain_message(log_category::app, 5, c.domain, "Conference: cobj %d does not have any primary leg",
                           format_arg_int(parked));
        return str("unavail");
    }
    update_call_state_times(c.id, str());
    move_call_into_room(parked, leg, room, c.iu);
    return str("trans");
}

void bridge_parked_calls(int32_t user, int32_t first, int32_t second) {
    db_table& cobjs = cm_cobjs();
    int32_t first_leg = cobjs.get(first, str("leg")).to_int();
    int32_t second_leg = cobjs.get(second, str("leg")).to_int();
    if (first_leg == 0 || second_leg == 0) return;
    set_call_user(first, user, str("starcode"), 0);
    connect_leg_into_call(second, first_leg, second_leg);
}

str callback_list_entry(int32_t account, int32_t n) {
    if (!account_is_extension(account)) return str();
    return get_account_setting(account, str("callback")).field(n, ' ');
}
