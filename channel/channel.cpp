/*
 * Hands function pointers to the registry, the control timer thread and the resolver, so that they
 * reach the channel through them, and names four callbacks.
 */
#include "channel/channel.h"

#include "channel/queues.h"
#include "channel/server_settings.h"
#include "channel/server_threads.h"
#include "core/callback.h"
#include "net/dns_resolver.h"
#include "system/registry.h"
#include "system/threads.h"

void init_channel() {
    set_setting_poster(post_setting);
    set_sip_filter_poster(post_sip_filter);
    // The posters only queue their commands; this hook has the timer thread flush that queue.
    control_timer_thread.before_round = pbxsrv_flush;
    register_callback_name(pbxsrv_soap, "pbxsrv_soap");
    register_callback_name(calvorn_soap, "calvorn_soap");
    set_dns_query_sender(send_dns_query);
    register_callback_name(dns_resolver::resend_request, "dns_resolver::resend_request");
    register_callback_name(dns_resolver::unregister_entry, "dns_resolver::unregister_entry");
}
