#include "accounts/installs.h"

#include "accounts/account_kinds.h"
#include "accounts/address_book_names.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "accounts/account_deletion.h"
#include "accounts/account_setting_store.h"
#include "accounts/domain_log_levels.h"
#include "accounts/domain_numbers.h"
#include "accounts/extension_change_log.h"
#include "accounts/instant_messages.h"
#include "accounts/mac_account_index.h"
#include "accounts/phone_feature_events.h"
#include "accounts/phone_resync.h"
#include "accounts/watch_permissions.h"
#include "accounts/wipe_list.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "accounts/device_registrations.h"
#include "accounts/number_form.h"
#include "accounts/permission_checks.h"
#include "accounts/registration_credentials.h"
#include "accounts/registration_history.h"
#include "accounts/registration_rows.h"
#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "calls/incoming_call_services.h"
#include "calls/outgoing_legs.h"
#include "channel/call_posters.h"
#include "channel/ctrl_messages.h"
#include "core/callback.h"
#include "core/time_zone.h"
#include "crypto/tls_services.h"
#include "db/row_domain.h"
#include "system/database_services.h"
#include "system/maintenance.h"
#include "system/memory_report.h"

void install_accounts() {
    db_account_services& db = db_account_services_to_install();
    db.account_domain = account_domain;
    db.account_name = account_name;
    db.find_account = find_account;
    db.find_account_by_address = find_account_by_address;
    db.account_is_service_flag = account_is_service_flag;
    db.typed_row_domain = typed_row_domain;
    set_time_zone_account_setting(get_account_setting);
    call_account_services& calls = call_account_services_to_install();
    calls.account_setting = get_account_setting;
    calls.set_account_setting = set_account_settings;
    calls.account_ani = account_ani;
    calls.address_book_display_name = address_book_display_name;
    calls.domain_audio_language = get_domain_audio_language;
    calls.account_audio_language = get_account_audio_language;
    calls.find_domain = find_domain;
    calls.find_account_alias = [](int32_t domain, const str& name) {
        account_alias found = find_account_alias(domain, name);
        return found_account{found.account, found.alias};
    };
    calls.find_account_global = [](const str& name) {
        account_alias found = find_account_alias_any_domain(name);
        return found_account{found.account, found.alias};
    };
    calls.account_is_extension = account_is_extension;
    calls.valid_account_name = valid_account_name;
    calls.account_display_name = account_display_name;
    calls.domain_name = domain_name;
    calls.normalize_number = normalize_number;
    incoming_call_services& incoming = incoming_call_services_to_install();
    incoming.account_credentials = registration_credentials;
    incoming.find_extension_by_cfr = find_extension_by_cfr;
    incoming.is_unknown_name_address = is_unknown_name_address;
    incoming.account_address = account_address;
    incoming.has_permission = has_permission;
    calls.has_permission_on = has_permission_on;
    calls.recording_party_text = recording_party_text;
    outgoing_leg_services& outgoing = outgoing_leg_services_to_install();
    outgoing.account_name_addr = account_name_addr;
    outgoing.account_credentials = registration_credentials;
    outgoing.has_permission = has_permission;
    call_state_services_to_install().account_sip_uri = account_sip_uri;
    set_time_zone_account_domain(account_domain);
    database_start_services& start = database_services_to_install();
    start.delete_user = delete_user;
    start.delete_user_alias = delete_user_alias;
    start.delete_registration = delete_registration;
    start.sweep_wipe_list = sweep_wipe_list;
    start.get_account_setting = get_account_setting;
    start.account_address = account_address;
    start.set_account_setting = set_account_settings;
    start.apply_log_levels = apply_log_levels;
    start.index_phone_macs = index_phone_macs;
    start.normalize_domain_numbers = normalize_domain_numbers;
    maintenance_services& maintenance = maintenance_services_to_install();
    maintenance.account_domain = account_domain;
    maintenance.account_name = account_name;
    maintenance.get_account_setting = get_account_setting;
    maintenance.set_account_setting = set_account_settings;
    maintenance.add_extlog_entry = [](int32_t account, const str& text) { add_extlog_entry(account, {}, text); };
    maintenance.reboot_account_phones = reboot_account_phones;
    maintenance.find_account = find_account;
    maintenance.account_is_service_flag = account_is_service_flag;
    maintenance.enabled_accounts = [](int32_t domain, const str& type) {
        return select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), type);
    };
    tls_services_to_install().find_domain = find_domain;
    registration_request_services& requests = registration_request_services_to_install();
    requests.has_blf_permission = has_blf_permission;
    requests.apply_phone_feature_event = apply_phone_feature_event;
    registration_credential_services_to_install().macs_of_account = macs_of_account;
    register_callback_name(registration_expired_callback, "registration_expired_callback");
    set_ctrl_message_handler(ctrl_message::ctrl_on_check_registration, ctrl_on_check_registration);
    set_ctrl_message_handler(ctrl_message::ctrl_on_register, ctrl_on_register);
    set_ctrl_message_handler(ctrl_message::ctrl_on_register_refresh, ctrl_on_register_refresh);
    set_ctrl_message_handler(ctrl_message::ctrl_on_registration_expired, ctrl_on_registration_expired);
    set_ctrl_message_handler(ctrl_message::ctrl_on_instant_message, ctrl_on_instant_message);
    set_ctrl_message_handler(ctrl_message::ctrl_on_message_answered, ctrl_on_message_answered);
    registration_removal_services_to_install().add_registration_history = add_registration_history;
    set_meminfo_source(meminfo_member::ctd, instant_message_counters_json);
    set_meminfo_source(meminfo_member::registration, registration_stats_json);
    call_poster_services& posters = call_poster_services_to_install();
    posters.account_is_extension = account_is_extension;
    posters.get_account_setting = get_account_setting;
}
