// The server half's log of received SIP packets.
#include "sip/srv_packet_log.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/server_settings.h"
#include "core/log.h"
#include "core/no_destroy.h"

namespace {
struct srv_packet_log_state {
    std::map<int32_t, sip_log_filter> filters;
    sip_watchlist watchlist;
};

srv_packet_log_state& srv_packet_log() {
    static no_destroy<srv_packet_log_state> s;
    return s.value;
}

// The server setting that decides the global log of a packet's kind.
int srv_rx_log_switch(const str& method, int32_t index) {
    if (method == "REGISTER") return setting_log_sip_register;
    if (method == "INVITE" || method == "CANCEL" || is_call_port_index(index)) return setting_log_sip_dialog;
    if (method == "SUBSCRIBE" || method == "NOTIFY") return setting_log_sip_subnot;
    return setting_log_sip_other;
}

str srv_rx_log_prefix(const ip_adr& source) { return str("SIP Rx %s:", format_arg_str(source.to_string())); }
}  // namespace

std::map<int32_t, sip_log_filter>& srv_sip_log_filters() { return srv_packet_log().filters; }

bool srv_on_sip_watchlist(const str& address) {
    return srv_packet_log().watchlist.contains(srv_read_registry(setting_log_sip_watchlist), address);
}

void log_sip_rx_global(const sip_message& message) {
    if (!log_enabled(log_category::packets, 5)) return;
    if (srv_read_registry(srv_rx_log_switch(message.cseq_method(), message.port_index)) == "false" &&
        !srv_on_sip_watchlist(message.source.address))
        return;
    log_add_message_global(log_category::packets, 5, 0, srv_rx_log_prefix(message.source), message.text());
}

void log_sip_rx(sip_message& message, int32_t domain, int32_t index) {
    if (domain == 0 || message.local_origin) return;
    message.domain = static_cast<uint32_t>(domain);
    if (message.logged) return;
    message.logged = true;
    auto& filters = srv_packet_log().filters;
    auto it = filters.find(domain);
    if (it == filters.end()) return;
    if (!it->second.wants(message.cseq_method(), message.source, index)) return;
    if (!log_enabled_domain(log_category::packets, 5, domain)) return;
    log_add_message_domain(log_category::packets, 5, domain, srv_rx_log_prefix(message.source), message.text());
}

void soap_sip_filter(const str& payload) {
    msg_fields f(payload);
    int32_t domain = f.to_int(msg_tag::filter_domain);
    str text = f.text(msg_tag::value);
    if (text.empty()) {
        srv_sip_log_filters().erase(domain);
        return;
    }
    sip_log_filter filter;
    sip_log_category(filter, text);
    srv_sip_log_filters()[domain] = filter;
}
