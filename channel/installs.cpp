#include "channel/installs.h"

#include "channel/dns_answers.h"
#include "channel/queues.h"
#include "channel/server_settings.h"
#include "channel/server_threads.h"
#include "core/callback.h"
#include "net/net_settings.h"
#include "system/control_loop.h"
#include "system/registry.h"
#include "system/threads.h"

namespace {
[[noreturn]] void server_network_thread_main() {
    open_dns_client_sockets(net_ipv4_enabled, net_ipv6_enabled);
    run_pbxsrv_sip();
}

[[noreturn]] void server_timer_thread_main() { run_pbxsrv_sip_timer(); }
}  // namespace

void install_channel() {
    registry_services& registry = registry_services_to_install();
    registry.post_setting = post_setting;
    registry.post_sip_filter = post_sip_filter;
    control_timer_thread.before_round = pbxsrv_flush;
    control_loop_handlers_to_install().before_pass = pbxsrv_flush;
    set_poll_source(poll_source::dns_answers, dns_answer_poll_row());
    thread_entries& threads = thread_entries_to_install();
    threads.server_network = server_network_thread_main;
    threads.server_timer = server_timer_thread_main;
    register_callback_name(pbxsrv_soap, "pbxsrv_soap");
    register_callback_name(calvorn_soap, "calvorn_soap");
}
