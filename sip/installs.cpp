#include "sip/installs.h"

#include "sip/packet_log.h"
#include "sip/sip_receive.h"
#include "system/blacklist.h"
#include "system/control_loop.h"

void install_sip() {
    control_loop_handlers& handlers = control_loop_handlers_to_install();
    handlers.sip_udp_packet = receive_sip_udp;
    handlers.on_sip_watchlist = on_sip_watchlist;
    set_blacklist_sip_describer(describe_failed_sip);
}
