// The recalculation queue of dialog states (see the header).
#include "presence/dialog_recalc.h"

#include <deque>
#include <set>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/registered_contacts.h"
#include "apps/system_calls/camp_on_callbacks.h"
#include "channel/ctrl_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/random.h"
#include "core/timer.h"
#include "db/schema.h"
#include "presence/account_dialogs.h"
#include "presence/browser_events.h"
#include "presence/dialog_info.h"
#include "presence/key_states.h"
#include "presence/presence_services.h"
#include "presence/user_state.h"
#include "system/registry.h"

using namespace presence;

namespace {

struct recalc_queue {
    std::deque<int32_t> order;
    std::set<int32_t> waiting;
    timeout timer;
};

recalc_queue& queue() {
    static no_destroy<recalc_queue> q;
    return q.value;
}

void tick(int32_t) { notification_callback(); }

void arm() { queue().timer.callback(http_thread_queue, ms_to_ns(10), callback_argument(tick, 0)); }

// Each subscriber gets its own copy: what one of them may not see never
// reaches the stored list or the next one.
void notify_subscription(int32_t account, int32_t row, const dialog_list& stored, dialog_info_texts& texts) {
    dialog_list copy = stored;
    reduce_to_ringing_dialog(row, copy);
    send_dialog_info(account, row, copy, subscription_entity(row), &texts);
}

// Phones that watch the extension through the domain's intercom code.
void notify_intercom_watchers(int32_t domain, int32_t account, const dialog_list& stored) {
    str code = memory_table(table_id::domains).get(domain, str("code_intercom"));
    if (code.empty()) return;
    str target("%s%d", format_arg_str(code), format_arg_int(account));
    dialog_info_texts texts(stored);
    for (int32_t row : subscriptions_for_target(domain, target, str("dialog")))
        notify_subscription(account, row, stored, texts);
}

// The camp-on check runs once when the last call of the extension ends.
// The count is live state (the start-up checks clear it), so it is kept in
// the row without rewriting the row's file on every call that starts or
// ends: a busy page or group call would otherwise write one file per member
// twice, on the thread that also hands out every SIP packet.  The file gets
// the count with the row's next write.
void count_extension_calls(int32_t account) {
    int32_t calls = count_extension_legs(account);
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    if (row == 0 || !extensions.exists(row)) return;
    int32_t previous = extensions.get(row, str("active_calls")).to_int();
    if (calls == 0 && previous != 0) check_auto_callbacks(account);
    extensions.set(row, str("active_calls"), str(calls, 0), db_write::none);
}

void give_lync_uuid(int32_t account) {
    if (get_account_setting(account, str("lync_username")).empty()) return;
    if (!get_account_setting(account, str("lync_uuid")).empty()) return;
    set_account_settings(account, str("lync_uuid"), make_uuid(random_bytes(16)));
}

}  // namespace

void schedule_dialog_state(int32_t account) {
    recalc_queue& q = queue();
    if (!q.waiting.insert(account).second) return;
    q.order.push_back(account);
    if (!q.timer.is_armed()) arm();
}

void notification_callback() {
    recalc_queue& q = queue();
    int32_t budget = ctrl_read_registry(setting_notify_count).to_int();
    do {
        if (q.order.empty()) return;
        int32_t account = q.order.front();
        q.order.pop_front();
        q.waiting.erase(account);
        calculate_dialog_state(account);
    } while (--budget > 0);
    if (!q.order.empty()) arm();
}

int32_t queued_dialog_states() { return static_cast<int32_t>(queue().order.size()); }

void calculate_dialog_state(int32_t account) {
    int32_t domain = account_domain(account);
    if (domain == 0) return;
    dialog_list fresh;
    build_account_dialogs(domain, account, fresh);
    auto found = dialog_states().find(account);
    if (found == dialog_states().end()) {
        log_domain_message(log_category::app, 7, domain, "Calculate dialog state for user %s",
                           format_arg_str(account_name(account)));
        found = dialog_states().emplace(account, std::move(fresh)).first;
    } else if (dialog_lists_equal(found->second, fresh)) {
        log_domain_message(log_category::app, 9, domain, "Dialog state for user %s has not changed",
                           format_arg_str(account_name(account)));
        update_pickup_states(domain, account);
        return;
    } else {
        log_domain_message(log_category::app, 9, domain, "Dialog state for user %s has changed",
                           format_arg_str(account_name(account)));
        store_dialog_list(found->second, std::move(fresh));
    }
    dialog_list& stored = found->second;
    stored.bump_version();
    emit_dialog_event(domain, account, stored);
    send_blf_event(domain, account, stored);
    dialog_info_texts texts(stored);
    for (int32_t row : get_subscribed_contacts(account, str("dialog")).contacts)
        notify_subscription(account, row, stored, texts);
    // The sends above may reach code that erases the entry (an account
    // deleted on the way); what follows reads the copy it had.
    dialog_list told = stored;
    if (account_is_extension(account)) {
        notify_intercom_watchers(domain, account, told);
        update_pickup_states(domain, account);
        count_extension_calls(account);
        give_lync_uuid(account);
        if (presence_hooks().csta_notify_extension) presence_hooks().csta_notify_extension(account, told);
    } else if (account_is_ivr_node(account)) {
        log_domain_message(log_category::app, 9, domain, "IVR node dialog state has changed for %s",
                           format_arg_str(account_name(account)));
        if (presence_hooks().csta_notify_ivr_node) presence_hooks().csta_notify_ivr_node(account, told);
    }
    post_user_state(account, domain);
    send_user_change(domain, account);
}
