#include "rest/installs.h"

#include "accounts/account_change_services.h"
#include "accounts/account_deletion.h"
#include "accounts/deletion_services.h"
#include "accounts/domain_deletion.h"
#include "accounts/registration_credentials.h"
#include "accounts/value_checks.h"
#include "apps/domain/domain_export.h"
#include "apps/domain/domain_import.h"
#include "apps/notices/credential_notices.h"
#include "apps/notices/notice_services.h"
#include "rest/app_notify_caches.h"
#include "apps/starcode/recording_access.h"
#include "billing/queue_email.h"
#include "calls/call_account_services.h"
#include "calls/call_event_services.h"
#include "rest/adrbook_cache.h"
#include "rest/login/app_login.h"
#include "rest/login/second_factor.h"
#include "rest/login/web_login_history.h"
#include "rest/audio_ranges.h"
#include "rest/chat_sending.h"
#include "rest/descriptors_tool/described_fields.h"
#include "rest/login_tokens.h"
#include "rest/presence_commands.h"
#include "rest/recording_records.h"
#include "rest/request_counts.h"
#include "rest/rest_services.h"
#include "rest/websocket_upgrade.h"
#include "rest/pnp_parameters.h"
#include "rest/rest_dispatch.h"
#include "rest/user_sip.h"
#include "system/memory_report.h"
#include "web/connection_services.h"
#include "web/http/request_routes.h"
#include "sip/sip_output.h"
#include "web/http/session_downloads.h"
#include "web/http/static_files.h"
#include "web/browser_clients/websocket_commands.h"

void install_rest() {
    request_routes_to_install().rest_dispatch = rest_dispatch;
    value_check_services_to_install().column_problem = described_column_problem;
    value_check_services_to_install().setting_problem = described_setting_problem;
    value_check_services_to_install().parameter_problem = pnp_parameter_problem;
    value_check_services_to_install().action_column = described_action_column;
    value_check_services_to_install().action_problem = described_action_problem;
    request_routes_to_install().websocket_upgrade = websocket_upgrade;
    notice_services_to_install().count_recent_missed_calls = count_missed_calls;
    request_routes_to_install().check_second_factor = check_second_factor;
    connection_services_to_install().record_web_login = record_web_login;
    registration_credential_services_to_install().web_pass_registers = web_pass_registers;
    set_meminfo_source(meminfo_member::api, rest_counters_json);
    rest_services_to_install().send_acd_report_email = send_queue_email;
    rest_services_to_install().delete_domain = delete_domain;
    rest_services_to_install().delete_account = delete_user_aliases;
    rest_services_to_install().export_domain_xml = export_domain_xml;
    rest_services_to_install().start_domain_import = start_domain_import;
    websocket_command_services_to_install().presence_command = presence_command;
    rest_services_to_install().record_shown_accounts = record_shown_accounts;
    connection_services_to_install().forget_connection_subscriptions = forget_connection_accounts;
    account_change_services_to_install().adrbook_cache_invalidate = adrbook_cache_invalidate;
    account_deletion_services_to_install().adrbook_cache_invalidate_domain = adrbook_cache_invalidate_domain;
    call_account_services_to_install().drop_address_book_cache = adrbook_cache_invalidate;
    sip_output_services_to_install().rest = send_sip_to_rest_client;
    credential_notice_services_to_install().create_login_token = create_login_token;
    connection_services_to_install().forget_async_sip_connection = forget_async_sip_connection;
    download_services_to_install().send_audio_range = send_audio_range;
    notice_services_to_install().push_chat_notification = push_chat_notification;
    call_event_services_to_install().send_chat_message = [](int32_t domain, int32_t account, const str& destination,
                                                            const str& content_type, const str& body) {
        send_chat_message(domain, account, destination, content_type, body);
    };
    static_file_services_to_install().send_file_range = send_file_range;
    download_services_to_install().log_recording_access = log_recording_access;
    recording_access_services_to_install().log_recording_access = log_recording_access;
}
