/*
 * Connects the applications to the lower layers by storing their functions in service records,
 * which those layers call later without knowing the application folders. A few small adapters come
 * first, for functions whose form does not suit the slot; install_apps then fills the records,
 * installs the event handlers and registers callbacks by name. The records are shared and reached
 * by reference, so one record can be filled in several places and a function can stand in several
 * records. The slots have to be filled before the lower layers use them.
 */
#include "apps/notices/domain_emails.h"
#include "apps/installs.h"

#include "accounts/account_change_services.h"
#include "accounts/account_registrations.h"
#include "accounts/deletion_services.h"
#include "accounts/listing_services.h"
#include "accounts/registration_rows.h"
#include "accounts/permission_groups.h"
#include "apps/account_pattern_lists.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_events.h"
#include "apps/acd/acd_login.h"
#include "apps/acd/acd_outbound.h"
#include "apps/acd/acd_queue_state.h"
#include "apps/acd/acd_services.h"
#include "apps/acd/acd_settings_migration.h"
#include "apps/address_book_lookup.h"
#include "apps/address_maps.h"
#include "apps/system_calls/alert_cobj.h"
#include "apps/attendant/attendant_events.h"
#include "apps/system_calls/caller_cobj.h"
#include "apps/system_calls/click_to_dial.h"
#include "apps/conference/conference_cobj.h"
#include "apps/conference/conference_schedules.h"
#include "apps/park/call_pickup.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/notices/extension_status.h"
#include "apps/mailbox/fax_emails.h"
#include "apps/system_calls/fax_sending.h"
#include "apps/file_written_handler.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/paging/hoot_cobj.h"
#include "apps/hunt/hunt_cobj.h"
#include "apps/ivr/ivrnode_cobj.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/mailbox/message_store.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/notices/notice_services.h"
#include "apps/park/orbit_cobj.h"
#include "apps/extension/registration_events.h"
#include "apps/notices/registration_notices.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "apps/service_flags/service_flag_switching.h"
#include "apps/spoken_numbers.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/extension/extension_feature_events.h"
#include "apps/service_flags/srvflag_cobj.h"
#include "apps/notices/system_notices.h"
#include "apps/mailbox/voicemail_callbacks.h"
#include "apps/system_calls/wakeup_list.h"
#include "calls/call_account_services.h"
#include "calls/call_event_services.h"
#include "calls/call_state_services.h"
#include "calls/dial_number.h"
#include "calls/emergency_notice.h"
#include "calls/star_codes.h"
#include "channel/ctrl_messages.h"
#include "core/callback.h"
#include "core/format.h"
#include "system/database_services.h"
#include "system/keep_alive.h"
#include "system/maintenance.h"
#include "system/memory_report.h"
#include "system/system_notice.h"
#include "trunks/extcall_prompt_services.h"

namespace {

// Adapter for the start_click_to_dial slot. It passes its five arguments on unchanged and gives
// nothing back to the caller of the slot.
void click_to_dial_slot(const str& call_id, int32_t account, const str& name, const str& destination,
                        const str& caller_id) {
    start_click_to_dial_for_user(call_id, account, name, destination, caller_id);
}

// The call-back choice offers the caller's own number only when it can be
// dialled.
str caller_id_choice(const str& number) {
    if (!is_dial_string(number)) return str();
    // Builds a blank-separated prompt list: the introduction, the digits of the number, then the
    // words for key 1. other_number_key speaks key 2, so the two functions have to stay in step
    // with the code that reads the key.
    return str("$a/mb_use_caller_id.wav %s %s", format_arg_str(say_digits(number)),
               format_arg_str(press_key_prompt(1)));
}
str other_number_key() { return press_key_prompt(2); }

// The slot hands over strict as a number while acd_agent_logout wants a truth value: 0 is false,
// every other number true.
void daily_agent_logout(int32_t agent, int32_t group, int32_t strict) { acd_agent_logout(agent, group, strict != 0); }

// Copies the managers into a plain vector of account ids in the order in which they come; a group
// without managers gives an empty vector.
std::vector<int32_t> group_manager_list(int32_t group) {
    std::vector<int32_t> managers;
    for (int32_t manager : agent_group_managers(group)) managers.push_back(manager);
    return managers;
}

}  // namespace

// Stores functions for later use. A new service of an application needs its line here, otherwise
// its slot keeps whatever it held before. The references start and changes are used again far
// below their declaration, so their lines are not all in one place.
void install_apps() {
    extcall_prompt_services& extcall_prompts = extcall_prompt_services_to_install();
    extcall_prompts.caller_id_choice = caller_id_choice;
    extcall_prompts.other_number_key = other_number_key;
    account_deletion_services& deletions = account_deletion_services_to_install();
    deletions.name_recording_file = name_recording_file;
    deletions.personal_greeting_file = personal_greeting_file;
    deletions.delete_voicemail_message = delete_voicemail_message;
    deletions.update_mwi = update_mwi;
    deletions.remove_scheduled_conference = delete_scheduled_conference;
    account_listing_services_to_install().extension_in_dnd = extension_in_dnd;
    group_services_to_install().account_in_list = account_in_pattern_list;
    // The same function also stands in the deletion record, so both find a personal greeting under
    // the same file name.
    database_services_to_install().personal_greeting_file = personal_greeting_file;
    set_ctrl_message_handler(ctrl_message::ctrl_on_file_written, ctrl_on_file_written);
    // Each of these calls fills the handlers of one application. install_ivrnode_events, for one,
    // sets start, progress, answer, failure, end of audio, keys and time-out. A hunt group that
    // hands its call to an "ivrnode", "hunt" or "acd" member relies on those handlers being there.
    install_attendant_events();
    install_mailbox_events();
    install_orbit_application();
    install_starcode_events();
    // Not to be confused with send_csta_dnd_forwarding_events, which goes into the account change
    // record under a slot of its own.
    registration_request_services_to_install().send_dnd_forwarding_events = send_dnd_forwarding_events;
    star_code_services_to_install().directed_pickup = directed_pickup;
    star_code_services_to_install().undirected_pickup = undirected_pickup;
    install_srvflag_events();
    install_ivrnode_events();
    install_hoot_events();
    install_hunt_events();
    install_acd_events();
    install_caller_events();
    install_alert_events();
    install_fax_sending();
    fax_sending_services_to_install().send_fax_receipt = send_fax_receipt_email;
    call_event_services_to_install().start_click_to_dial = click_to_dial_slot;
    call_state_services_to_install().new_message_file = new_message_file;
    set_system_notice_sender(send_admin_notice);
    database_start_services& start = database_services_to_install();
    start.add_account_email_addresses = add_account_email_addresses;
    // The account change record gets this function as well, so start-up and later changes of an
    // account rebuild the same map.
    start.rebuild_email_account_map = rebuild_sms_number_map;
    account_change_services& changes = account_change_services_to_install();
    changes.rebuild_email_account_map = rebuild_sms_number_map;
    changes.add_account_email_addresses = add_account_email_addresses;
    changes.remove_account_email_addresses = remove_account_email_addresses;
    changes.send_extension_status = send_extension_status;
    changes.post_to_http_registration = post_to_http_registration;
    changes.build_mwi_body = message_summary_body;
    changes.send_mwi_notify = send_mwi_notify;
    changes.send_csta_dnd_forwarding_events = send_csta_dnd_forwarding_events;
    registration_request_services_to_install().notify_new_voicemail = notify_new_voicemail;
    registration_request_services_to_install().resend_notify = resend_notify;
    // The text is the function's own name. Whoever renames the function has to see that the text
    // still agrees with the name under which the callback is used.
    register_callback_name(check_cell_phone_callback, "check_cell_phone_callback");
    register_callback_name(check_supervisor_callback, "check_supervisor_callback");
    changes.hunt_has_member = is_hunt_group_member;
    maintenance_services_to_install().send_extension_status = send_extension_status;
    maintenance_services_to_install().send_domain_status_email = send_domain_status_email;
    emergency_notice_services_to_install().send_e911_emails = send_domain_notification_email;
    // Three members of the memory report get their figures from here: mailbox, attendant and acd.
    // Each takes a function that is asked when needed, not figures taken at start-up.
    set_meminfo_source(meminfo_member::mailbox, notification_counters_json);
    registration_removal_services_to_install().send_registration_status_email = send_registration_status_email;
    call_account_services_to_install().find_address_book_entry = find_address_book_entry;
    call_account_services_to_install().srvflag_state = srvflag_state;
    keep_alive_duties_to_install().service_flag_clock_tick = srvflag_tick;
    // Maintenance, emergency notices and account changes share this one function, so a change in
    // it shows in all three.
    maintenance_services_to_install().set_extension_dnd_default = set_extension_dnd_default;
    emergency_notice_services_to_install().set_extension_dnd_default = set_extension_dnd_default;
    changes.set_extension_dnd_default = set_extension_dnd_default;
    start.arm_dnd_expiry = restore_dnd_timer;
    set_meminfo_source(meminfo_member::attendant, dnd_statistics_json);
    register_callback_name(dnd_expired, "dnd_expired");
    // The dial services and maintenance both ask this function, which gives them the same answer
    // on who is an agent.
    dial_services_to_install().is_acd_agent = is_acd_agent;
    maintenance_services_to_install().acd_agents = acd_agents;
    maintenance_services_to_install().is_acd_agent = is_acd_agent;
    call_state_services_to_install().send_acd_user_change = acd_notify_change;
    call_account_services_to_install().acd_has_agent = acd_has_agent;
    changes.acd_has_agent = acd_has_agent;
    changes.acd_agent_login_all = acd_agent_login_all;
    changes.acd_agent_logout_all = acd_agent_logout_all;
    // Goes through the adapter because the slot carries its last argument as a number.
    maintenance_services_to_install().acd_agent_logout = daily_agent_logout;
    start.upgrade_acd_agents = migrate_acd_settings;
    keep_alive_duties_to_install().acd_outbound_tick = check_agent_group_outbound;
    // The adapter turns the group's managers into the vector that this slot returns.
    notice_services_to_install().agent_group_managers = group_manager_list;
    notice_services_to_install().is_agent_of_any_acd = is_agent_of_any_acd;
    set_meminfo_source(meminfo_member::acd, acd_counters_json);
    install_wakeup_list();
    install_conference_schedules();
    install_conference_events();
}
