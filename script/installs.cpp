/*
 * Connects the script functions to the rest of the program. install_script() writes them into the
 * service tables of other modules and gives names to three callbacks. The phone and ACME functions
 * are set by two helpers called from it; the others are set in its body. The tables are reached by
 * reference and filled member by member, so several places here add to the same table without
 * disturbing each other, and a member that is not named keeps the value it had.
 */
#include "script/installs.h"

#include "accounts/account_change_services.h"
#include "accounts/deletion_services.h"
#include "accounts/device_registrations.h"
#include "apps/mailbox/voicemail_email.h"
#include "apps/notices/credential_notices.h"
#include "apps/notices/sms_notices.h"
#include "billing/billing_script.h"
#include "calls/call_state_services.h"
#include "calls/incoming_call_services.h"
#include "channel/audio_posters.h"
#include "core/callback.h"
#include "presence/presence_services.h"
#include "provisioning/device_models.h"
#include "provisioning/key_resolution.h"
#include "provisioning/rps_registration.h"
#include "provisioning/template_services.h"
#include "provisioning/tftp_device_lookup.h"
#include "rest/rest_services.h"
#include "script/acme_scripts.h"
#include "script/device_model_scripts.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/natives/account_event_natives.h"
#include "script/natives/app_request_natives.h"
#include "script/natives/call_event_natives.h"
#include "script/natives/caller_lookup_natives.h"
#include "script/natives/eani_natives.h"
#include "script/natives/emergency_locations.h"
#include "script/natives/cdr_event_natives.h"
#include "script/natives/installation_script_natives.h"
#include "script/natives/report_email_natives.h"
#include "script/natives/script_request_natives.h"
#include "script/natives/speech_natives.h"
#include "script/natives/timer_natives.h"
#include "script/natives/transcription_natives.h"
#include "script/natives/trunk_script_natives.h"
#include "script/phone_scripts.h"
#include "system/automatic_reboot.h"
#include "system/maintenance.h"
#include "system/memory_report.h"
#include "system/registry.h"
#include "system/resource_usage.h"
#include "web/classic/account_forms.h"
#include "web/http/request_routes.h"
#include "web/http/script_hooks.h"

namespace {

// Spreads the phone functions over several tables by who asks: three of the identity questions go
// to the device models, the TFTP one to its own table, the key conversions to the key upgrade, and
// the button and vendor lists to REST.
void install_device_scripts() {
    device_model_services& models = device_model_services_to_install();
    models.js_get_vendor_model_http = js_get_vendor_model_http;
    models.js_get_vendor_model_dhcp = js_get_vendor_model_dhcp;
    models.js_get_vendor_model_sip = js_get_vendor_model_sip;
    tftp_script_services_to_install().js_get_vendor_model_tftp = js_get_vendor_model_tftp;
    key_upgrade_services_to_install().js_old_model_name = js_old_model_name;
    key_upgrade_services_to_install().js_upgrade_buttons = js_upgrade_buttons;
    template_services_to_install().js_timezones = js_timezones;
    rps_script_services_to_install().js_rps = js_rps;
    rest_services_to_install().js_get_buttons = js_get_buttons;
    rest_services_to_install().js_get_vendor_and_models = js_get_vendor_and_models;
}

void install_acme_scripts() {
    // Installed whether or not an ACME service is set: create, refresh, renew and delete look at
    // "acme_url" on each call, so a later change of the setting needs no new installation.
    registry_services_to_install().acme_create = js_acme_create;
    registry_services_to_install().acme_delete = js_acme_delete;
    // The same js_acme_create serves the registry and maintenance, and js_acme_delete the registry
    // and account deletion, so a change to either function affects two tables.
    maintenance_services_to_install().acme_create = js_acme_create;
    maintenance_services_to_install().acme_refresh = js_acme_refresh;
    account_deletion_services_to_install().js_acme_delete = js_acme_delete;
    // Unlike the other four, the challenge does not stop at an empty "acme_url"; it asks the
    // script in any case.
    request_routes_to_install().acme_challenge = js_acme_challenge;
    rest_services_to_install().js_acme_renew = js_acme_renew;
}

}  // namespace

void install_script() {
    // The two differ in the restart: js_check_sync takes it as a flag, check_sync_event always
    // leaves it out.
    account_change_services_to_install().js_check_sync = js_check_sync;
    device_registration_services_to_install().check_sync_event = check_sync_event;
    set_javascript_heap_reader(js_memory_reader);
    set_meminfo_source(meminfo_member::script, js_statistics);
    rest_services_to_install().js_run_rest_script = js_run_rest_script;
    web_script_services_to_install().js_reload_script = js_reload_script;
    register_callback_name(js_timeout_callback, "timeout_callback");
    install_device_scripts();
    install_acme_scripts();
    call_state_services& calls = call_state_services_to_install();
    calls.emit_call_event = js_emit_call_action;
    calls.emit_cdr_event = js_emit_cdr;
    web_script_services_to_install().js_emit_call_error_notavailable = js_emit_call_error_notavailable;
    trunk_header_services_to_install().js_trunk_call_headers = js_trunk_call_headers;
    incoming_call_services& incoming = incoming_call_services_to_install();
    incoming.trunk_number_script = js_trunk_number_headers;
    // js_lookup goes with js_lookup_timed_out, whose name is registered next; further down
    // js_transcribe is paired with js_transcribe_timed_out in the same way.
    incoming.spam_lookup = js_lookup;
    register_callback_name(js_lookup_timed_out, "lookup_timed_out");
    presence_services_to_install().emit_dialog_event = js_emit_dialog_state;
    // The table already written to above and in both helpers; the reference is kept and used again
    // by the last line of this function.
    rest_services& rest = rest_services_to_install();
    rest.emit_guest_login = js_emit_guest_login;
    rest.js_emit_callback = js_emit_callback;
    rest.js_emit_oauth_code = js_emit_oauth_code;
    rest.js_get_acd_info = js_get_acd_info;
    billing_script_services& billing = billing_script_services_to_install();
    billing.bill = js_bill_account;
    billing.send_acd_statistics_email = js_send_acd_statistics_email;
    billing.bill_month = js_bill_month;
    // Replaces the built-in e-mail, which it falls back to.
    reboot_services_to_install().send_performance_email = js_nightly_performance_email;
    transcription_services_to_install().js_transcribe = js_transcribe;
    audio_poster_services_to_install().load_speech = js_load_speech;
    register_callback_name(js_transcribe_timed_out, "transcribe_timed_out");
    credential_notice_services_to_install().js_qrcode = js_qrcode;
    sms_services& sms = sms_services_to_install();
    sms.js_send_sms = js_send_sms;
    sms.js_send_sms_voice = js_send_sms_voice;
    sms.js_send_sms_ex = js_send_sms_ex;
    // The same table that took js_reload_script and js_emit_call_error_notavailable above.
    web_script_services& web = web_script_services_to_install();
    web.js_app_request = js_app_request;
    web.js_receive_sms = js_receive_sms;
    reboot_services_to_install().sync_emergency_numbers = js_sync_eani;
    account_change_services_to_install().js_eani_change = js_eani_change;
    // Location functions go to three tables: account deletion, the classic account form and REST.
    // A change to how a location is kept concerns all three.
    account_deletion_services_to_install().revoke_account_location = revoke_account_location;
    account_form_services_to_install().js_location_change = js_location_change;
    rest.update_location = update_account_location;
}
