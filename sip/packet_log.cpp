#include "sip/packet_log.h"

#include <map>
#include <vector>

#include "channel/sip_handover.h"
#include "core/address_text.h"
#include "core/ascii_text.h"
#include "core/form_text.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

struct packet_log_state {
    std::map<int32_t, sip_log_filter> domains;  // the control half's filter cache
    sip_watchlist watchlist;
};

packet_log_state& state() {
    static no_destroy<packet_log_state> s;
    return s.value;
}

bool is_switch_on(int index) {
    str value;
    ctrl_read_registry(index, value);
    return !(value == "false");
}

// The global switch of the packet's kind.
int global_switch(const str& method, int32_t index) {
    if (method == "REGISTER") return setting_log_sip_register;
    if (is_call_port_index(index)) return setting_log_sip_dialog;
    if (method == "SUBSCRIBE" || method == "NOTIFY") return setting_log_sip_subnot;
    return setting_log_sip_other;
}

const sip_log_filter& domain_filter(int32_t domain) {
    auto& cache = state().domains;
    auto it = cache.find(domain);
    if (it == cache.end()) {
        it = cache.emplace(domain, sip_log_filter{}).first;
        sip_log_category(it->second, memory_table(table_id::domains).get(domain, str("log_level")));
    }
    return it->second;
}

str prefix(const char* direction, const ip_adr& peer) {
    return str("SIP %s %s:", format_arg_cstr(direction), format_arg_str(peer.to_string()));
}

bool is_blank_text(const str& text) {
    for (char c : text.view())
        if (!ascii_space(c)) return false;
    return true;
}
}  // namespace

bool sip_log_filter::wants(const str& method, const ip_adr& peer, int32_t index) const {
    bool flag;
    if (method == "REGISTER")
        flag = regs;
    else if (method == "INVITE" || method == "CANCEL" || is_call_port_index(index))
        flag = dialog;
    else if (method == "SUBSCRIBE" || method == "NOTIFY")
        flag = subnot;
    else
        flag = other;
    return flag || watch.count(peer.address) != 0;
}

void sip_log_category(sip_log_filter& filter, const str& text) {
    filter = sip_log_filter{};
    for (const str& item : split(text, ' ')) {
        int eq = item.find_char('=');
        if (eq < 0) continue;
        str name = item.left(eq);
        str value = item.mid(eq + 1);
        bool on = value == "true";
        if (name == "regs") {
            filter.regs = on;
        } else if (name == "subnot") {
            filter.subnot = on;
        } else if (name == "dialog") {
            filter.dialog = on;
        } else if (name == "other") {
            filter.other = on;
        } else if (name == "watchlist") {
            for (const str& word : split(url_decode_form(value, false), ' ')) {
                if (word.empty()) continue;
                str bytes = parse_ip_address(word);
                if (bytes.length() == 4 || bytes.length() == 16) filter.watch.insert(bytes);
            }
        }
    }
}

bool sip_watchlist::contains(const str& text, const str& address) {
    if (!(text == text_)) {
        text_ = text;
        addresses_.clear();
        for (const str& word : split(text, ' '))
            if (!word.empty() && !is_host_name(word)) addresses_.push_back(parse_ip_address(word));
    }
    for (const str& bytes : addresses_)
        if (bytes == address) return true;
    return false;
}

bool on_sip_watchlist(const str& address) {
    str text;
    ctrl_read_registry(setting_log_sip_watchlist, text);
    return state().watchlist.contains(text, address);
}

void log_sip_packet(int32_t domain, int32_t index, const str& packet, const str& method, const char* direction,
                    const ip_adr& local, const ip_adr& peer) {
    if (is_blank_text(packet)) return;
    if (is_call_port_index(index)) post_pcap_sip(index, packet, local, peer);
    str line;
    if (log_enabled(log_category::packets, 5) &&
        (is_switch_on(global_switch(method, index)) || on_sip_watchlist(peer.address))) {
        line = prefix(direction, peer);
        log_add_message_global(log_category::packets, 5, 0, line, packet);
    }
    if (domain == 0 || !log_enabled_domain(log_category::packets, 5, domain)) return;
    if (!domain_filter(domain).wants(method, peer, index)) return;
    if (line.empty()) line = prefix(direction, peer);
    log_add_message_domain(log_category::packets, 5, domain, line, packet);
}

void log_sip_rx_to_domain(int32_t domain, int32_t index, const ip_adr& peer, const str& packet) {
    if (!domain_filter(domain).wants(str("INVITE"), peer, index)) return;
    log_add_message_domain(log_category::packets, 5, domain, prefix("Rx", peer), packet);
}

void erase_sip_log_filter(int32_t domain) { state().domains.erase(domain); }
