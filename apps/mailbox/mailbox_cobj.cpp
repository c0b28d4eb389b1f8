// The mailbox handle: loading and writing back its working columns, the
// message list, the inactivity timer, handing prompts to the call port, and
// the small decisions that the announcement and the keypad share.
#include "apps/mailbox/mailbox_cobj.h"

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/extension/cell_phones.h"
#include "apps/mailbox/message_store.h"
#include "calls/call_account_services.h"
#include "apps/mailbox/greeting_files.h"
#include "calls/call_callbacks.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "core/file.h"
#include "core/format.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"

namespace {

constexpr const char* mailbox_working_columns[8] = {"is", "if", "i1", "i2", "i3", "i4", "i5", "i6"};

db_table& mb_cobjs() { return memory_table(table_id::cobjs); }

}  // namespace

mailbox_cobj::mailbox_cobj(int32_t call_id, int32_t leg_id) : call(call_id), leg(leg_id) {
    db_table& cobjs = mb_cobjs();
    if (leg == 0) leg = cobjs.get(call, str("leg")).to_int();
    port = memory_table(table_id::legs).get(leg, str("id"));
    owner = cobjs.get(call, str("iu")).to_int();
    for (int i = 0; i < 8; ++i) loaded_[i] = cobjs.get(call, str(mailbox_working_columns[i]));
    state = loaded_[0];
    pending = loaded_[1];
    list = loaded_[2];
    keys = loaded_[3];
    counts = loaded_[4];
    message = loaded_[5].to_int();
    speed = loaded_[6];
    wrong_pins = loaded_[7].to_int();
}

mailbox_cobj::~mailbox_cobj() {
    if (call == 0) return;
    db_table& cobjs = mb_cobjs();
    if (!cobjs.exists(call)) return;
    const str now[8] = {state, pending, list, keys, counts, str(message, 0), speed, str(wrong_pins, 0)};
    bool changed = false;
    for (int i = 0; i < 8; ++i) {
        // The numbers compare as numbers: an empty column reads 0.
        bool differs = i == 5 ? message != loaded_[5].to_int()
                     : i == 7 ? wrong_pins != loaded_[7].to_int()
                              : !(now[i] == loaded_[i]);
        if (!differs) continue;
        cobjs.set(call, str(mailbox_working_columns[i]), now[i], db_write::none);
        changed = true;
    }
    if (changed) cobjs.write_row(call, true);
}

int32_t mailbox_cobj::domain() const { return account_domain(owner); }

str mailbox_cobj::owner_setting(const char* column) const { return get_account_setting(owner, str(column)); }

void mailbox_cobj::load_message_list() {
    voicemail_counts c;
    list = count_voicemail_messages(owner, c);
    counts = str("%d %d %d %d", format_arg_int(c.new_count), format_arg_int(c.heard), format_arg_int(c.new_urgent),
                 format_arg_int(c.heard_urgent));
    list_loaded = true;
}

int32_t mailbox_cobj::mailbox_new_count() {
    if (!list_loaded) load_message_list();
    return counts.field(0, ' ').to_int();
}

int32_t mailbox_cobj::mailbox_saved_count() {
    if (!list_loaded) load_message_list();
    return counts.field(1, ' ').to_int();
}

str mailbox_cobj::menu_entry_state() {
    load_message_list();
    return str(list.empty() ? "menu" : "read_messages");
}

void mailbox_cobj::arm_inactivity_timer(int32_t extra_seconds) {
    schedule_call_object_callback(call, int64_t{extra_seconds} * 1000 + 300000, str("inactive"), str(), false);
}

bool mailbox_cobj::play_prompts() {
    if (pending.empty()) return false;
    if ((state == "read_short" || state == "read_env") && !speed.empty()) {
        // One file at a time, so that the speed can change between files.
        str first = pending.field(0, ' ');
        int at = pending.find(first);
        pending = pending.mid(at + first.length()).trim_set(str(" \t\r\n"));
        post_set_playfile(port, first, false, false, speed);
        return true;
    }
    dialog_state d;
    d.leg = leg;
    d.port = port;
    d.audio = pending;
    d.report_end = true;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
    pending = str();
    return true;
}

bool mailbox_cobj::mailbox_callback_allowed(const str& number) {
    if (number.length() <= 5) return true;
    if (memory_table(table_id::legs).get(leg, str("trunk")).empty()) return true;
    str allowed;
    ctrl_read_registry(setting_mailbox_callback, allowed);
    return allowed == "true";
}

str state_time_column(const str& state) { return str(state == "record" ? "dt" : "dw"); }

bool play_envelope_enabled(int32_t domain, int32_t account) {
    str own = get_account_setting(account, str("mb_play_env"));
    if (own == "true") return true;
    if (own == "false") return false;
    return memory_table(table_id::domains).get(domain, str("play_envelope")) == "true";
}

bool caller_is_owner_cell(int32_t domain, int32_t account, int32_t call) {
    str user = name_addr(mb_cobjs().get(call, str("from"))).uri().get_user();
    str number = call_to_global_number(domain, user);
    if (number.empty()) return false;
    return find_cell_phone_owner(domain, number) == account;
}

str mailbox_escape_target(int32_t domain, int32_t account) {
    str own = get_account_setting(account, str("mailbox_escape"));
    if (own == "-") return str();
    if (!own.empty()) return own;
    return memory_table(table_id::domains).get(domain, str("mailbox_escape"));
}

bool mailbox_offers_cell_phone(int32_t domain, int32_t account, const str& caller) {
    if (memory_table(table_id::cells).find(str("user"), str(account, 0)) == 0) return false;
    if (!cell_phone_rings_for_caller(account, caller) || !cell_phone_rings_now(account)) return false;
    str own = get_account_setting(account, str("mb_offer_cell"));
    if (own == "false") return false;
    if (own == "true") return true;
    return memory_table(table_id::domains).get(domain, str("mb_offer_cell")) != "false";
}

bool mailbox_announcement_offers_cell(int32_t domain, int32_t account, const str& caller) {
    return !memory_table(table_id::domains).get(domain, str("code_callcell")).empty() &&
           mailbox_offers_cell_phone(domain, account, caller);
}

void mailbox_cobj::dial_away(int32_t user, const str& number) {
    int32_t handed = call;
    call = 0;
    dial_number(user, select_dial_plan(owner), handed, number);
}

bool has_name_recording(int32_t account) { return file_size(name_recording_file(account)) > 0; }

str comment_file_name(int32_t message) { return str("recordings/comment%d.wav", format_arg_int(message)); }

void set_call_diversion(int32_t call, int32_t account, const str& reason) {
    mb_cobjs().set(call, str("diversion"),
                   str("<%s>;reason=\"%s\"", format_arg_str(account_sip_uri(account)), format_arg_str(reason)),
                   db_write::notify);
}
