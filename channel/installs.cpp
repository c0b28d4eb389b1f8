/*
 * Connects the two halves' queues, threads and DNS service to hooks that other folders offer, by
 * storing function pointers in their service structures or passing them to their setters. A
 * client's DNS request goes out through post_dns_request to the resolver, and its answer returns
 * through ctrl_on_dns_answer and the loopback socket to the web or plain client. Commands posted
 * by the control half leave its queue through one flush function, hooked in at three places. No
 * lock is taken here, so the hooks have to be in place before other threads read them.
 */
#include "channel/installs.h"

#include "channel/ctrl_messages.h"
#include "channel/ctrl_notices.h"
#include "channel/ctrl_posters.h"
#include "channel/dns_answers.h"
#include "channel/dns_service.h"
#include "channel/digest_answers.h"
#include "channel/profiling.h"
#include "channel/queues.h"
#include "channel/server_domains.h"
#include "channel/server_settings.h"
#include "channel/server_threads.h"
#include "channel/srv_commands.h"
#include "channel/trusted_addresses.h"
#include "core/callback.h"
#include "net/client_dns.h"
#include "net/dns_resolver.h"
#include "net/net_settings.h"
#include "net/plain_client.h"
#include "net/webclient.h"
#include "system/control_loop.h"
#include "system/maintenance.h"
#include "system/memory_report.h"
#include "system/performance_probe.h"
#include "system/registry.h"
#include "system/system_restart.h"
#include "system/threads.h"

namespace {
// The DNS sockets are opened on the network thread itself, before the SIP loop that never returns,
// and with the IPv4 and IPv6 switches as they stand at that moment.
[[noreturn]] void server_network_thread_main() {
    open_dns_client_sockets(net_ipv4_enabled, net_ipv6_enabled);
    run_pbxsrv_sip();
}

[[noreturn]] void server_timer_thread_main() { run_pbxsrv_sip_timer(); }

// The memory report takes its values as text, so the counts are written in decimal. They are read
// anew at each call.
str server_queue_entries() { return str("%d", format_arg_int(pbxsrv_queue_size())); }
str control_queue_entries() { return str("%d", format_arg_int(out_queue_size())); }
}  // namespace

void install_channel() {
    registry_services& registry = registry_services_to_install();
    registry.post_setting = post_setting;
    registry.post_sip_filter = post_sip_filter;
    // The same flush is hooked into the timer thread, the main loop and the maintenance, so a
    // command posted from any of them does not have to wait for another thread's round.
    control_timer_thread.before_round = pbxsrv_flush;
    control_loop_handlers_to_install().flush_posts = pbxsrv_flush;
    set_poll_source(poll_source::dns_answers, dns_answer_poll_row());
    thread_entries& threads = thread_entries_to_install();
    threads.server_network = server_network_thread_main;
    threads.server_timer = server_timer_thread_main;
    performance_sources& performance = performance_sources_to_install();
    performance.media_load_percent = media_cpu_usage;
    performance.start_profiling = start_profiling;
    performance.stop_profiling = stop_profiling;
    maintenance_services_to_install().flush_to_server = pbxsrv_flush;
    system_restart_services_to_install().post_server_reset = post_reset;
    set_meminfo_source(meminfo_member::srv_queue, server_queue_entries);
    set_meminfo_source(meminfo_member::ctrl_queue, control_queue_entries);
    register_callback_name(pbxsrv_soap, "pbxsrv_soap");
    register_callback_name(calvorn_soap, "calvorn_soap");
    set_dns_query_sender(send_dns_query);
    register_callback_name(dns_resolver::resend_request, "dns_resolver::resend_request");
    register_callback_name(dns_resolver::unregister_entry, "dns_resolver::unregister_entry");
    set_srv_command_handler(srv_command::soap_replicate_domains, soap_replicate_domains);
    set_srv_command_handler(srv_command::soap_dns_lookup, soap_dns_lookup);
    // dns_service.cpp passes this function as a query's completion, so it is registered by name
    // like the resolver's own callbacks.
    register_callback_name(soap_dns_result_available, "soap_dns_result_available");
    set_ctrl_message_handler(ctrl_message::ctrl_on_dns_answer, ctrl_on_dns_answer);
    // The outbound clients of the network library ask through command 23
    // and get their answers from the loop's dispatch.
    client_dns_services_to_install().post_dns_request = post_dns_request;
    // Only the web and plain receivers are set here. The other members keep their null default
    // unless set elsewhere, and the dispatch drops answers for a null receiver.
    dns_answer_clients& answers = dns_answer_clients_to_install();
    answers.web = webclient::on_dns_answer;
    answers.plain = plain_client::on_dns_answer;
    set_ctrl_message_handler(ctrl_message::soap_admin_email, soap_admin_email);
    set_ctrl_message_handler(ctrl_message::ctrl_on_rejected_certificate, ctrl_on_rejected_certificate);
    set_ctrl_message_handler(ctrl_message::ctrl_on_connection_timeout, ctrl_on_connection_timeout);
    set_ctrl_message_handler(ctrl_message::ctrl_on_trunk_status, ctrl_on_trunk_status);
    set_ctrl_message_handler(ctrl_message::ctrl_on_trust_address, ctrl_on_trust_address);
    // These two handlers belong together: the first adds to an address's failures and the second
    // clears them. Without the second, a caller's earlier failures would stay counted after it
    // proved its password.
    set_ctrl_message_handler(ctrl_message::ctrl_on_failed_digest, ctrl_on_failed_digest);
    set_ctrl_message_handler(ctrl_message::ctrl_on_proven_digest, ctrl_on_proven_digest);
}
