// calvorn: the process entry and the start-up sequence.
//
// `main` reads the command line, changes to the working directory, detaches
// (or stays in the foreground), optionally becomes the supervisor that runs
// the server again after every exit, prepares the process, installs the
// services that lower libraries call upwards (app/wiring.h), loads the
// persistent state in a fixed order and enters `run_server`, which never
// returns.  Everything up to `start_threads` runs on the main thread alone.
//
// This file is the one place that lists every subsystem's start: the order
// of the steps below is the order of the system's start-up.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "accounts/password_rules.h"
#include "accounts/permission_groups.h"
#include "app/default_archive.h"
#include "app/wiring.h"
#include "apps/system_calls/wakeup_list.h"
#include "channel/dns_answers.h"
#include "channel/domain_list.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "crypto/certificate_dir.h"
#include "db/recording_dates.h"
#include "db/schema.h"
#include "interfaces/pms/pms_link.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "net/listening_ports.h"
#include "net/net_settings.h"
#include "net/udp_socket.h"
#include "provisioning/dialplans.h"
#include "provisioning/function_keys.h"
#include "provisioning/ringtones.h"
#include "script/js_host.h"
#include "script/natives/installation_script_natives.h"
#include "system/automatic_reboot.h"
#include "system/builtin_certificates.h"
#include "system/first_credentials.h"
#include "system/control_loop.h"
#include "system/database_load.h"
#include "system/failover.h"
#include "system/default_time_zones.h"
#include "system/host_control.h"
#include "system/keep_alive.h"
#include "system/location_scope.h"
#include "system/maintenance.h"
#include "system/ntp_server.h"
#include "system/performance_probe.h"
#include "system/process.h"
#include "system/ready_line.h"
#include "system/registry.h"
#include "system/shipped_audio.h"
#include "system/stop_signals.h"
#include "system/threads.h"
#include "trunks/area_code_groups.h"
#include "trunks/trunk_setup.h"
#include "web/files/data_archive.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"

namespace {
// The IPv6 probe: a UDP socket on the IPv6 any address.
bool ipv6_available() {
    udp_socket probe;
    bool ok = probe.open(0, str(static_cast<unsigned char>(0), 16), false);
    probe.close();
    return ok;
}

void apply_port_override(int setting, int32_t port) {
    if (port != 0) ctrl_write_setting(setting, str("%d", format_arg_int(port)));
}

// The ring-tone and dial-plan descriptions, from the system's files of the
// names the settings give (the database load has loaded the plug-and-play
// description).
void load_phone_descriptions() {
    str ring_file, dialplan_file;
    ctrl_read_registry(setting_ring_description, ring_file);
    ctrl_read_registry(setting_dialplan_description, dialplan_file);
    load_ringtones(get_file_text(ring_file, 0));
    load_dialplan_templates(get_file_text(dialplan_file, 0));
}

// The destination of the TLS key log, "address:port".  The datagrams carry
// master secrets, so they go to this host only: a destination outside the
// loopback addresses is refused.
void open_key_log(const str& text) {
    str address = parse_ip_address(split_host(text));
    int32_t port = split_port(text).to_int();
    bool any4 = address == str(static_cast<unsigned char>(0), 4);
    if (address.empty() || port == 0 || any4) {
        log_message(log_category::general, 1, "Cannot parse key logging destination %s", format_arg_str(text));
        return;
    }
    if (!is_loopback(address)) {
        log_message(log_category::general, 1, "Key logging goes to a loopback address only, not to %s",
                    format_arg_str(text));
        return;
    }
    // 127.x mapped into IPv6 is reached over IPv4: the IPv6 socket serves
    // IPv6 only.
    if (address.length() == 16 && address.at(12) == 127) address = address.right(4);
    key_log_socket.open(0, str(static_cast<unsigned char>(0), address.length()), true);
    key_log_socket.set_destination(ip_adr::from_bytes(address, port));
}

// `first_start`: this start made the administrator's password.
[[noreturn]] void run_server(bool first_start) {
    ntp_open_sockets();
    ctrl_write_registry(setting_reboot_event, str(), true);
    start_threads();
    init_trunks();
    ctrl_run_mutex.lock("run_server", 1);
    std::set<str> addresses;
    for (const auto& [name, address] : get_system_ip_addresses()) addresses.insert(address);
    report_restart_reason(addresses, first_start);
    post_domains();
    arm_keep_alive(10);
    start_performance_probe();
    http_set_port();
    open_snmp_udp_port();
    open_syslog_udp_port();
    open_tftp_udp_port();
    open_sip_udp_ports();
    dhcp_open();
    open_dns_answer_pair();
    pms_connect_all();
    start_maintenance_timers();
    install_stop_signals();
    // Every port of the start is open.
    report_ready(addresses, first_start);
    run_control_loop();
}
}  // namespace

int main(int argc, char** argv) {
    restrict_file_modes();
    command_line options;
    str bad;
    switch (parse_command_line(argc, argv, options, bad)) {
        case parse_result::run:
            break;
        case parse_result::version: {
            str text = version_text();
            fputs(std::string(text.view()).c_str(), stderr);
            exit_process(0);
        }
        case parse_result::help:
            print_usage();
            exit_process(0);
        case parse_result::bad_word: {
            str text("Error parsing %s\n", format_arg_str(bad));
            fputs(std::string(text.view()).c_str(), stderr);
            print_usage();
            exit_process(exit_bad_options);
        }
        case parse_result::bad_dir:
            refuse_start(str("FATAL: Cannot change to the working directory %s: %s", format_arg_str(bad),
                             format_arg_cstr(strerror(options.dir_error))));
    }

    if (!options.admin_dir.empty()) set_admin_dir(options.admin_dir);
    if (!options.user_dir.empty()) set_user_dir(options.user_dir);
    if (!options.pnp_dir.empty()) set_pnp_dir(options.pnp_dir);
    if (!options.js_dir.empty()) set_js_dir(options.js_dir);
    if (!options.email_dir.empty()) set_email_dir(options.email_dir);

    uint64_t t0 = now_ms();
    // Before detaching, so that a refusal reaches the terminal.
    lock_working_directory();
    // In the foreground the log's own "Starting up version" line says it.
    if (options.daemon) daemonize(options.pid_file);
    if (options.respawn) {
        // Only a child that could not run the program again comes back.
        respawn_loop(argc, argv);
        lock_working_directory();
    }
    seed_random();
    create_call_ports();
    open_host_syslog();
    host_syslog_notice(str("Starting up"));
    init_scheduler_clock();
    net_ipv4_enabled = options.ipv4;
    net_ipv6_enabled = options.ipv6;
    ignore_signals();
    if (options.core) enable_core_dumps();
    set_resource_limits();
    if (net_ipv6_enabled) net_ipv6_enabled = ipv6_available();

    logging_active = true;
    set_log_stderr(!options.daemon);
    install_program_wiring();

    install_data_archive(str(default_archive_bytes(), default_archive_length()));
    load_data_archive(options.show_dictionary);
    read_certificate_dir();
    failover_load();
    load_database();
    load_dictionary();
    js_init();
    if (options.log_level >= 0)
        for (int c = 0; c < log_category_count; ++c)
            set_log_level(static_cast<log_category>(c), str("%d", format_arg_int(options.log_level)));
    // This process holds the working directory: a temporary file in it is
    // one that a killed run left.  The sweep waits for the log settings, so
    // that each removal is logged; nothing read so far is a temporary file.
    remove_stale_temporary_files(str("."));
    apply_port_override(setting_ip_http_port, options.http_port);
    apply_port_override(setting_ip_https_port, options.https_port);
    apply_port_override(setting_ip_ldap_port, options.ldap_port);
    log_message(log_category::general, 1, "Starting up version %s", format_arg_cstr(product_version()));
    install_shipped_audio(running_program_path());
    uint64_t seconds = (now_ms() - t0) / 1000;
    if (seconds > 9)
        log_message(log_category::general, 1, "Starting up took %s seconds",
                    format_arg_str(str("%d", format_arg_int64(static_cast<int64_t>(seconds)))));
    load_time_zones(str(default_time_zones_text(), default_time_zones_length()));
    load_stats();
    upgrade_recordings();
    log_message(log_category::general, 7, "Checked recording timestamps");
    init_ip();
    register_codecs();
    load_phone_descriptions();
    load_area_codes(get_file_text(str("areacodes.xml"), 0));
    load_common_passwords(get_file_text(str("common-passwords.txt"), 0));
    // The calls of the wake-up list dial through the area codes; a wake-up
    // time that is due now is called before the first tick.
    load_wakeup_times();
    load_certificates(false);
    log_message(log_category::general, 7, "Loaded certificates");
    js_pbx_init();
    const bool first_start = write_first_credentials();
    // The settings and the domains' log levels reach the server half before
    // its threads start.
    post_all_settings();
    load_buttons();
    log_message(log_category::general, 7, "Loaded buttons");
    log_scheduler_precision();
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd)) log_message(log_category::general, 1, "Working Directory is %s", format_arg_cstr(cwd));
    process_start_ns = clock_ns();
    init_permission_groups();
    apply_tunnel_server();
    if (!options.key_log_address.empty()) open_key_log(options.key_log_address);
    run_server(first_start);
}
