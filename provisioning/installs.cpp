#include "provisioning/installs.h"

#include "accounts/account_change_services.h"
#include "accounts/deletion_services.h"
#include "accounts/device_registrations.h"
#include "accounts/number_form.h"
#include "accounts/permission_groups.h"
#include "apps/domain/domain_import.h"
#include "apps/notices/notice_services.h"
#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "calls/outgoing_legs.h"
#include "channel/ctrl_messages.h"
#include "media/ringtone_header.h"
#include "provisioning/device_announcements.h"
#include "provisioning/dhcp_monitor.h"
#include "provisioning/function_keys.h"
#include "provisioning/languages.h"
#include "provisioning/new_devices.h"
#include "provisioning/number_display.h"
#include "provisioning/number_formats.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_history.h"
#include "provisioning/pnp_requests.h"
#include "provisioning/provisioning_addresses.h"
#include "provisioning/ringtones.h"
#include "provisioning/rps_registration.h"
#include "provisioning/tftp_server.h"
#include "provisioning/template_text.h"
#include "system/control_loop.h"
#include "system/database_services.h"
#include "system/memory_report.h"

namespace {
str ringtone_entries() { return str(ringtone_count(), 0); }
str pnp_entries() { return str(pnp_definition_count(), 0); }
str pnp_user_agents() { return str(prefix_user_agent_count(), 0); }
}  // namespace

void install_provisioning() {
    group_services_to_install().domain_language = domain_language;
    call_state_services_to_install().domain_language = domain_language;
    notice_services_to_install().account_language = account_language;
    notice_services_to_install().user_agent_wants_mwi = mwi_notify_agent_matches;
    database_services_to_install().format_number_display = format_number_display;
    call_number_services& numbers = call_number_services_to_install();
    numbers.to_global_number = to_global_number;
    numbers.to_global_number_cc = to_global_number_cc;
    numbers.to_global_number_trunk = to_global_number_trunk;
    numbers.to_local_number = to_local_number;
    numbers.format_number_display = format_number_display;
    number_form_services_to_install().to_global_number = to_global_number;
    ringtone_services& tones = ringtone_services_to_install();
    tones.find_ringtone = find_ringtone;
    tones.intercom_ringtone = intercom_ringtone;
    tones.internal_ringtone = internal_ringtone;
    tones.external_ringtone = external_ringtone;
    tones.expand_placeholders = expand_brace_placeholders;
    set_meminfo_source(meminfo_member::ringtone_entries, ringtone_entries);
    set_meminfo_source(meminfo_member::pnp, pnp_memory_info);
    set_meminfo_source(meminfo_member::pnp_entries, pnp_entries);
    set_meminfo_source(meminfo_member::pnp_user_agent, pnp_user_agents);
    set_meminfo_source(meminfo_member::blf, presence_stats_json);
    account_deletion_services_to_install().load_account_buttons = load_account_buttons;
    account_deletion_services_to_install().drop_provisioning_history = pnp_history_drop;
    domain_import_services& imports = domain_import_services_to_install();
    imports.load_button_profile = load_button_profile;
    imports.set_model_button_defaults = set_model_button_defaults;
    outgoing_leg_services_to_install().provisioning_host = provisioning_host;
    set_ctrl_message_handler(ctrl_message::ctrl_on_device_seen, ctrl_on_device_seen);
    control_loop_handlers_to_install().dhcp_packet = dhcp_receive;
    device_registration_services_to_install().dhcp_has_lease = is_new_device;
    account_change_services_to_install().expire_mac_lease = forget_new_device;
    register_callback_name(forget_new_device, "mac_lease_expires");
    account_change_services_to_install().rps_register_macs = rps_register_macs;
    control_loop_handlers_to_install().tftp_packet = tftp_receive;
    set_poll_source(poll_source::tftp_transfers, tftp_transfer_poll_row());
    register_callback_name(tftp_retransmit, "tftp_retransmit");
    register_callback_name(tftp_close_port, "tftp_close_port");
}
