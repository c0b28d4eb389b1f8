/*
 * Stores pointers to presence functions in the slots of service tables that other folders own, so
 * that a call made through such a slot ends up here. The one function assigns slots and sends
 * nothing itself.
 */
#include "presence/installs.h"

#include "accounts/account_change_services.h"
#include "accounts/account_names.h"
#include "accounts/deletion_services.h"
#include "accounts/registration_rows.h"
#include "apps/notices/notice_services.h"
#include "calls/call_state_services.h"
#include "presence/browser_events.h"
#include "presence/dialog_info.h"
#include "presence/dialog_recalc.h"
#include "presence/key_states.h"
#include "presence/user_state.h"
#include "system/database_services.h"

void install_presence() {
    call_state_services& calls = call_state_services_to_install();
    calls.schedule_dialog_state = schedule_dialog_state;
    calls.schedule_call_state = schedule_call_state;
    calls.notify_user_change = send_user_change;
    registration_request_services& subscriptions = registration_request_services_to_install();
    subscriptions.notify_dialog_subscription = notify_dialog_subscription;
    // One function serves both uses of a feature key: a nonzero registration answers that
    // subscription alone, zero tells all of them.
    subscriptions.notify_code_subscription = notify_key_state;
    database_services_to_install().update_watchers = update_watchers;
    account_change_services& changes = account_change_services_to_install();
    changes.set_user_key_state = set_user_key_state;
    changes.update_watchers = update_watchers;
    account_deletion_services& deletion = account_deletion_services_to_install();
    deletion.drop_key_states = drop_key_states;
    deletion.drop_account_dialog_state = forget_dialog_state;
    notice_services_to_install().post_user_state = post_user_state;
    // The slot passes the account alone, so the wrapper looks up the domain at the time of the
    // event and puts it first, as send_dnd_event wants it.
    notice_services_to_install().send_dnd_blf_event = [](int32_t account) {
        send_dnd_event(account_domain(account), account);
    };
}
