// How a call enters a mailbox and how a deposited message leaves it: the
// entries for a caller, the owner, a fax number, one message and the
// recordings; the first state with the PIN and mailbox-full rules; the
// hand-over to an external voicemail system; the delivery of a new message
// and the hang-up.
#include <algorithm>
#include <utility>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/notices/account_notices.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/mailbox/message_flags.h"
#include "apps/mailbox/message_store.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/mailbox/voicemail_callbacks.h"
#include "apps/mailbox/voicemail_email.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/leg_recording.h"
#include "channel/record_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/registry.h"
#include "trunks/extcall_cobj.h"
#include "trunks/trunk_call_headers.h"

namespace {

db_table& mb_messages() { return memory_table(table_id::messages); }
db_table& mb_domains() { return memory_table(table_id::domains); }

// The account's value, else the domain's column.
str mb_account_or_domain(int32_t account, int32_t domain, const char* column) {
    str value = get_account_setting(account, str(column));
    return value.empty() ? mb_domains().get(domain, str(column)) : value;
}

void mb_stamp_lastcall(int32_t account) {
    if (call_state_hooks().set_extension_lastcall) call_state_hooks().set_extension_lastcall(account);
}

// The delay before a fax call switches to T.38: "1" 5 s, "2" 13.5 s,
// "3" 22 s, anything else never (0).
int64_t mb_t38_delay(int32_t account, int32_t domain) {
    str value = mb_account_or_domain(account, domain, "t38_switch");
    if (value.empty()) ctrl_read_registry(setting_t38_switch, value);
    if (value == "1") return 5000;
    if (value == "2") return 13500;
    if (value == "3") return 22000;
    return 0;
}

}  // namespace

void mailbox_cobj::connect_steps() {
    update_call_state_times(call, str());
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    set_call_state(call, str("connected"));
    cancel_call_object_callbacks(call, false);
    arm_inactivity_timer(0);
}

void mailbox_cobj::record_caller_leg() {
    if (account_type_flag(owner, str("rec_extension"), domain(), str("rec_extension")))
        start_leg_recording(call, leg, owner, str("i"), owner, true);
}

bool mailbox_cobj::take_call() {
    mb_stamp_lastcall(owner);
    str external = mb_domains().get(domain(), str("voicemail"));
    if (!external.empty()) {
        redirect_to_external_voicemail(external);
        return false;
    }
    connect_steps();
    return true;
}

void mailbox_cobj::start(bool owner_access, int32_t greeting) {
    if (!take_call()) return;
    purge_deleted_messages(owner);
    memory_table(table_id::cobjs).set(call, str("sc"), str("487"), db_write::none);
    if (memory_table(table_id::legs).get(leg, str("ext")).to_int() == owner) owner_access = true;
    post_fax_detection(port, true);
    state = initial_mailbox_state(owner_access);
    update_call_state_times(call, state_time_column(state));
    set_leg_state(leg, str("connected"));
    if (state == "announcement") record_caller_leg();
    pending = mailbox_prompts(greeting);
    play_prompts();
}

str mailbox_cobj::initial_mailbox_state(bool owner_access) {
    const int32_t dom = domain();
    db_table& legs = memory_table(table_id::legs);
    if (owner_access) {
        str enter_pin = mb_domains().get(dom, str("mb_enter_pin"));
        bool placed_by_system = legs.get(leg, str("inbound")) == "false";
        bool hotel_room = legs.get(leg, str("ext")).to_int() == owner && legs.get(leg, str("trunk")).empty() &&
                          owner_setting("euse") == "hotel";
        apply_mailbox_policy(0);
        bool pin = enter_pin == "always" || (!(enter_pin == "false") && !owner_setting("mb_pin").empty());
        if (pin && !hotel_room && !placed_by_system) {
            keys = str();
            return str("ask_pin");
        }
        if (owner_setting("name_use").empty() && !hotel_room && !placed_by_system) return str("name_greet");
        return menu_entry_state();
    }
    int32_t row = memory_table(table_id::users).get(owner, str("id")).to_int();
    str own = row != 0 ? memory_table(table_id::extensions).get(row, str("mb_size")) : str();
    str domains = mb_domains().get(dom, str("mb_size"));
    int32_t size = own.is_integer() ? own.to_int() : domains.is_integer() ? domains.to_int() : 999999;
    db_table& m = mb_messages();
    int32_t held = m.count(str("user"), str(owner, 0));
    // A box that takes no messages frees none for the room policy; age
    // expiry still applies.
    if (size <= 0) {
        apply_mailbox_policy(0);
        return str("anorec");
    }
    apply_mailbox_policy(held < size ? 0 : held - size + 1);
    held = m.count(str("user"), str(owner, 0));
    if (held < size) return str("announcement");
    send_mailbox_full_email(owner, held);
    return str("full");
}

void mailbox_cobj::apply_mailbox_policy(int32_t to_free) {
    str policy = mb_account_or_domain(owner, domain(), "mb_policy");
    db_table& m = mb_messages();
    id_set rows = m.select(str("user"), str(owner, 0));
    if (policy.is_integer()) {
        uint64_t now = now_ms();
        uint64_t age_ms = static_cast<uint64_t>(policy.to_int()) * 86400000;
        for (int id : rows)
            if (parse_seconds_ms(m.get(id, str("start"))) + age_ms < now) delete_voicemail_message(id);
        return;
    }
    if (!(policy == "room") || to_free <= 0) return;
    std::vector<std::pair<uint64_t, int>> oldest;
    for (int id : rows) oldest.emplace_back(parse_seconds_ms(m.get(id, str("start"))), id);
    std::sort(oldest.begin(), oldest.end());
    for (int i = 0; i < to_free && i < static_cast<int>(oldest.size()); ++i)
        delete_voicemail_message(oldest[static_cast<size_t>(i)].second);
}

void mailbox_cobj::start_fax_mailbox() {
    if (!take_call()) return;
    set_leg_state(leg, str("connected"));
    apply_mailbox_policy(0);
    post_fax_detection(port, true);
    state = str("annfax");
    update_call_state_times(call, str("dw"));
    int64_t delay = mb_t38_delay(owner, domain());
    if (delay > 0) schedule_call_object_callback(call, delay, str("force_t38"), str(), false);
    record_caller_leg();
    pending = mailbox_prompts(0);
    play_prompts();
}

void mailbox_cobj::start_message_playback(const str& id) {
    connect_steps();
    set_leg_state(leg, str("connected"));
    int32_t extension = memory_table(table_id::legs).get(leg, str("ext")).to_int();
    str enter_pin = mb_domains().get(domain(), str("mb_enter_pin"));
    if (extension != owner || mb_messages().get(id.to_int(), str("user")).to_int() != extension ||
        enter_pin == "always" || (!(enter_pin == "false") && !owner_setting("mb_pin").empty())) {
        start(false, 0);
        return;
    }
    state = str("read_short");
    update_call_state_times(call, str("dw"));
    list = id;
    pending = mailbox_prompts(0);
    play_prompts();
}

void mailbox_cobj::start_recording_entry(const char* first_state) {
    connect_steps();
    update_call_state_times(call, str("dw"));
    state = str(first_state);
    pending = mailbox_prompts(0);
    play_prompts();
}

void mailbox_cobj::start_greeting_recording() { start_recording_entry("greet_prerec"); }

void mailbox_cobj::start_name_recording() { start_recording_entry("name_prerec"); }

void mailbox_cobj::start_message_composition() { start_recording_entry("rec1"); }

bool mailbox_cobj::replay_announcement() {
    for (const char* s : {"announcement", "announcement2", "announcement3", "anorec", "annfax", "full"}) {
        if (!(state == s)) continue;
        pending = str("space2 %s", format_arg_str(mailbox_prompts(0)));
        return play_prompts();
    }
    return false;
}

void mailbox_cobj::redirect_to_external_voicemail(const str& destination) {
    const int32_t dom = domain();
    str uri = destination_sip_uri(expand_destination_template(destination, owner, str()), dom);
    post_fax_detection(port, false);
    log_domain_message(log_category::app, 6, dom, "Redirecting to external voicemail account %s destination %s",
                       format_arg_str(account_name(owner)), format_arg_str(uri));
    set_call_user(call, owner, str("extcall"), 0);
    {
        extcall_cobj external(call, leg);
        external.start(uri);
    }
    call = 0;
}

void mailbox_cobj::deliver_new_message(int32_t id) {
    db_table& m = mb_messages();
    if (!m.exists(id)) {
        // Why it is not kept (too short, or not stored) was said where that
        // was decided.
        log_domain_message(log_category::app, 5, domain(), "Voice mail message %d is not kept, not sending MWI",
                           format_arg_int(id));
        return;
    }
    // A message whose audio is not on the disk yet is announced once it is
    // (apps/written_files.h): no lamp, e-mail or call for it before.
    if (m.get(id, str("avail")).empty()) {
        if (!m.set(id, str("when"), str("send"), db_write::notify))
            log_domain_message(log_category::app, 2, domain(), "Voice mail message %d could not be stored",
                               format_arg_int(id));
        return;
    }
    send_voicemail_email(id);
    if (!m.exists(id)) return;
    int32_t user = m.get(id, str("user")).to_int();
    update_mwi(user);
    start_voicemail_callbacks(user);
}

void mailbox_cobj::on_hangup() {
    db_table& cobjs = memory_table(table_id::cobjs);
    if (state == "record") {
        str minimum = mb_domains().get(domain(), str("mb_min_dur"));
        finish_recording(minimum.is_integer() ? minimum.to_int() : 1);
        cobjs.set(call, str("sc"), str("200"), db_write::none);
        deliver_new_message(message);
    } else if (state == "after_recording") {
        cobjs.set(call, str("sc"), str("200"), db_write::none);
        deliver_new_message(message);
    } else if (state == "announcement" || state == "announcement2" || state == "announcement3" ||
               state == "anorec" || state == "full") {
        send_missed_call_email(owner, call);
    }
    purge_deleted_messages(owner);
    update_mwi(owner);
    purge_composed_messages(owner);
    update_call_state_times(call, str());
}
