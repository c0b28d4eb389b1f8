// Host interfaces, the public address, the explicit routing list and the
// per-destination choice of the local address.
#include "net/host_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>

#include "core/address_text.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/shared_words.h"
#include "core/split_join.h"
#include "net/net_settings.h"

namespace {

// Constant initialisation lets other files' static initialisers take this lock before this file's
// own have run.
constinit no_destroy<named_mutex> lock_storage;
// Registers the lock for tracing during static initialisation; the comma operator supplies the
// value true for the constant.
[[maybe_unused]] const bool lock_traced = (register_traced_lock("ip", &lock_storage.value), true);

// Addresses are held as bytes. The network is stored already masked, which find_route relies on
// when it compares.
struct route {
    str network;
    str mask;
    str local;
};

// Guarded by host_address_lock.
struct host_state {
    // Address and netmask are kept as text under the interface name; set_interface_address writes
    // both maps together.
    std::map<str, str> interface_address;
    std::map<str, str> interface_netmask;
    // Raw six-byte addresses; the set drops duplicates and gives get_mac_info a fixed order.
    std::set<str> hardware;
    // As bytes; empty until set_public_ip sets it or parse_address_or_public reads it from the
    // file.
    str public_address;
    // In the order of the setting, which matters because the first match wins.
    std::vector<route> routes;
    std::map<str, str> cache;  // destination bytes -> local bytes
    // Name servers.
    std::vector<str> dns_servers;
    str default_domain;
    // While this is not empty, resolv.conf is ignored.
    str dns_setting;          // the value of dns_server last applied
    str resolv_conf_content;  // the file's content last parsed
    str resolv_conf_path{"/etc/resolv.conf"};
};
host_state& state() {
    static no_destroy<host_state> s;
    return s.value;
}
// Mirrors the size of the cache so that ip_adr_cache_size can read it without the lock.
std::atomic<int32_t> cache_entries{0};

const char* const proc_net_dev = "/proc/net/dev";
const char* const public_ip_file = "publicip.txt";

bool is_zero_address(const str& a) { return a == ipv4_any_bytes || a == ipv6_any_bytes; }

// The caller holds the lock.
void cache_store(host_state& s, const str& destination, const str& local) {
    // An empty address means that none was found. It is not remembered, so the next call tries
    // again.
    if (local.empty()) return;
    // At the limit the whole cache is dropped; the entries come back as destinations are asked for
    // again.
    if (static_cast<int32_t>(s.cache.size()) >= ip_adr_cache_limit) s.cache.clear();
    s.cache[destination] = local;
    cache_entries.store(static_cast<int32_t>(s.cache.size()), std::memory_order_relaxed);
}

void cache_clear(host_state& s) {
    s.cache.clear();
    cache_entries.store(0, std::memory_order_relaxed);
}

// The first route whose network has the destination's length and equals
// the destination under the route's mask; null when none does.
const route* find_route(const host_state& s, const str& destination) {
    for (const route& r : s.routes)
        if (r.network.length() == destination.length() && str_and(destination, r.mask) == r.network) return &r;
    return nullptr;
}

// Appends the routes of the setting's text; the caller holds the lock.
void parse_routing_list(host_state& s, const str& text) {
    for (const str& raw : split(text, ' ')) {
        if (raw.empty()) continue;
        str word = raw.to_lower();
        if (word == "private") {
            for (const auto& [name, address_text] : s.interface_address) {
                str address = parse_ip_address(address_text);
                auto mask = s.interface_netmask.find(name);
                if (!is_private_address(address) || mask == s.interface_netmask.end()) continue;
                str m = parse_ip_address(mask->second);
                s.routes.push_back(route{str_and(address, m), m, address});
            }
            continue;
        }
        if (word == "public") {
            str p = parse_address_or_public(word);
            if (!is_zero_address(p)) s.routes.push_back(route{ipv4_any_bytes, ipv4_any_bytes, p});
            continue;
        }
        std::vector<str> parts = split(word, '/');
        if (parts.size() >= 3) {
            str network = parse_ip_address(parts[0]);
            str mask = parse_ip_address(parts[1]);
            str local = parse_address_or_public(parts[2]);
            if (!is_zero_address(local)) s.routes.push_back(route{str_and(network, mask), mask, local});
        } else {
            str local = parse_ip_address(parts[0]);
            // A single address becomes a catch-all for IPv4, like "public".
            if (!is_zero_address(local)) s.routes.push_back(route{ipv4_any_bytes, ipv4_any_bytes, local});
        }
    }
}

// The kernel's source address towards the destination: a datagram socket
// connected to it (port 5060; nothing is sent) and its own address.
str kernel_source_address(const str& destination) {
    ip_adr to = ip_adr::from_bytes(destination, 5060);
    sockaddr_storage sa;
    socklen_t len = to.to_sockaddr(sa);
    // The socket takes the family of the destination, so the same steps serve IPv4 and IPv6.
    int fd = socket(sa.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return str();
    str result;
    sockaddr_storage own;
    socklen_t own_len = sizeof own;
    ip_adr local;
    // Connecting a datagram socket makes the kernel pick a route and bind a source address, which
    // getsockname then reads. If a step fails the result stays empty, and cache_store does not
    // keep it.
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), len) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_len) == 0 && ip_adr::from_sockaddr(own, own_len, local))
        result = local.address;
    close(fd);
    return result;
}

str ipv4_text(const sockaddr& sa) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    return ip_bytes_to_string(str(&in.sin_addr, 4), false);
}

// One interface of the discovery; the caller holds the lock.
void discover_interface(host_state& s, const str& name) {
    // The socket serves only as a handle for the ioctl calls.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_message(log_category::general, 1, "Unable to open device %s:", format_arg_str(name));
        return;
    }
    ifreq request;
    memset(&request, 0, sizeof request);
    size_t n = static_cast<size_t>(name.length());
    // A long name is cut to leave room for the final zero byte, which the memset has put there.
    if (n >= sizeof request.ifr_name) n = sizeof request.ifr_name - 1;
    memcpy(request.ifr_name, name.view().data(), n);
    request.ifr_addr.sa_family = AF_INET;
    if (ioctl(fd, SIOCGIFHWADDR, &request) == 0) {
        str mac(request.ifr_hwaddr.sa_data, 6);
        // Interfaces without a hardware address, such as loopback, report zeros and are left out.
        if (mac != str(static_cast<unsigned char>(0), 6) && is_usable_hardware_address(mac)) s.hardware.insert(mac);
    }
    // The hardware address was written into the same union as ifr_addr, so the family has to be
    // set again.
    request.ifr_addr.sa_family = AF_INET;
    if (ioctl(fd, SIOCGIFADDR, &request) == 0) {
        // Copied to text before the next ioctl, because the netmask overwrites the address in the
        // shared union.
        str address = ipv4_text(request.ifr_addr);
        if (ioctl(fd, SIOCGIFNETMASK, &request) == 0) {
            str netmask = ipv4_text(request.ifr_netmask);
            // Reached when both queries succeed, so no interface is recorded with an address but
            // no netmask.
            set_interface_address(name, address, netmask);
            log_message(log_category::general, 7, "Found Interface %s with IP %s/%s", format_arg_str(name),
                        format_arg_str(address), format_arg_str(netmask));
        }
    }
    close(fd);
}

}  // namespace

named_mutex& host_address_lock = lock_storage.value;

// Judges by the first three bytes alone; an address with any other prefix passes.
bool is_usable_hardware_address(const str& mac) {
    int a = mac.at(0), b = mac.at(1), c = mac.at(2);
    if (a == 0x00 && b == 0x00 && c == 0x00) return false;
    if (a == 0x00 && b == 0x1a && c == 0x1b) return false;
    if (a == 0x00 && b == 0x2a && c == 0x2b) return false;
    return true;
}

// Takes no lock itself: the discovery calls it with host_address_lock held. A known name gets its
// new values in place of the old.
void set_interface_address(const str& name, const str& address, const str& netmask) {
    host_state& s = state();
    s.interface_address[name] = address;
    s.interface_netmask[name] = netmask;
}

// The order matters: interfaces first, since "private" in the routing setting is expanded from
// them, then the routes, then the name servers. The caller must hold ctrl_run_mutex, which
// init_explicit_routing checks.
void init_ip() {
    host_address_lock.lock("init_ip", 1);
    host_state& s = state();
    s.hardware.clear();
    str content = read_file(str(proc_net_dev), true);
    while (!content.empty()) {
        str line = content.take_line();
        // The heading lines of the file have no colon, so their second field is empty and they are
        // skipped.
        if (line.field(1, ':').empty()) continue;
        str name, field = line.field(0, ':');
        // The names are padded with spaces for alignment, which would make the ioctl lookups fail.
        for (char c : field.view())
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') name += c;
        if (!name.empty()) discover_interface(s, name);
    }
    init_explicit_routing();
    update_resolv_conf();
    // With no name server configured, multicast addresses take their place, one for each enabled
    // IP version.
    if (s.dns_servers.empty()) {
        if (net_ipv6_enabled) add_dns_server(parse_ip_address(str("FF02::1:3")));
        if (net_ipv4_enabled) add_dns_server(parse_ip_address(str("224.0.0.252")));
    }
    host_address_lock.unlock("init_ip", 2);
}

std::map<str, str> get_system_ip_addresses() {
    // Each call repeats the whole discovery, so the result is current but costs several system
    // calls per interface. The precondition of init_ip applies here too.
    init_ip();
    host_address_lock.lock("get_system_ip_addresses", 1);
    std::map<str, str> copy = state().interface_address;
    host_address_lock.unlock("get_system_ip_addresses", 2);
    return copy;
}

// Asks the kernel directly and touches no shared state, so it needs no lock. Returns address
// bytes, IPv4 and IPv6 mixed, each address once.
std::vector<str> host_interface_addresses() {
    std::vector<str> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs also lists interfaces without an address, for which ifa_addr is null.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        str bytes;
        if (i->ifa_addr->sa_family == AF_INET)
            bytes = str(reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr), 4);
        else if (i->ifa_addr->sa_family == AF_INET6)
            bytes =
                str(reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr), 16);
        bool seen = false;
        for (const str& b : out) seen = seen || b == bytes;
        // Other address families leave the bytes empty and are dropped here.
        if (!bytes.empty() && !seen) out.push_back(bytes);
    }
    freeifaddrs(list);
    return out;
}

str get_mac_info() {
    host_address_lock.lock("get_mac_info", 1);
    str out;
    for (const str& mac : state().hardware) {
        if (!out.empty()) out += ' ';
        out += hex_encode(mac, true);
    }
    host_address_lock.unlock("get_mac_info", 2);
    return out;
}

bool set_public_ip(const str& address) {
    ctrl_run_mutex.must_own("set_public_ip", 1);
    host_address_lock.lock("set_public_ip", 2);
    host_state& s = state();
    bool changed = s.public_address != address;
    if (changed) {
        s.public_address = address;
        // Kept as text in a file, from which parse_address_or_public reads it while no address is
        // set in memory.
        write_file(ip_bytes_to_string(address, true), str(public_ip_file));
    }
    host_address_lock.unlock("set_public_ip", 3);
    // Routes made from the word "public" still hold the former address, so the setting is parsed
    // again, which also empties the destination cache.
    if (changed) update_ip_routing_list(net_setting(setting_ip_routing_list));
    return changed;
}

// The caller holds host_address_lock, since this reads the stored public address and may fill it
// in.
str parse_address_or_public(const str& text) {
    if (text.to_lower() != "public") return parse_ip_address(text);
    host_state& s = state();
    // Read at the first use and then kept in memory, so later changes to the file alone are not
    // noticed.
    if (s.public_address.empty()) s.public_address = parse_ip_address(read_file(str(public_ip_file), true));
    return s.public_address;
}

void init_explicit_routing() {
    ctrl_run_mutex.must_own("init_explicit_routing", 1);
    host_state& s = state();
    s.routes.clear();
    parse_routing_list(s, net_setting(setting_ip_routing_list));
}

void update_ip_routing_list(const str& value) {
    host_address_lock.lock("update_ip_routing_list", 1);
    host_state& s = state();
    s.routes.clear();
    // The cached choices came from the old routes and would otherwise hide the new ones.
    cache_clear(s);
    parse_routing_list(s, value);
    host_address_lock.unlock("update_ip_routing_list", 2);
}

// Tries the cache, then the explicit routes, then the kernel, and remembers what it finds. An
// empty result means that the kernel offered no source address.
str get_ip_adr(const str& destination) {
    host_address_lock.lock("get_ip_adr", 1);
    host_state& s = state();
    auto hit = s.cache.find(destination);
    if (hit != s.cache.end()) {
        // Copied while the lock is held, as another thread may clear the map right after the
        // unlock.
        str local = hit->second;
        host_address_lock.unlock("get_ip_adr", 2);
        return local;
    }
    if (const route* r = find_route(s, destination)) {
        str local = r->local;
        cache_store(s, destination, local);
        host_address_lock.unlock("get_ip_adr", 3);
        return local;
    }
    // The lock is released for the socket calls so that other threads need not wait for them. Two
    // threads may then ask about the same destination; the later store replaces the earlier.
    host_address_lock.unlock("get_ip_adr", 4);
    str local = kernel_source_address(destination);
    host_address_lock.lock("get_ip_adr", 5);
    cache_store(state(), destination, local);
    host_address_lock.unlock("get_ip_adr", 6);
    return local;
}

// Unlike get_ip_adr this never asks the kernel: without a cached choice or a route, the caller's
// default stands.
str get_ip_replacement(const str& destination, const ip_adr& default_local) {
    if (destination.empty() || is_zero_address(destination)) return default_local.address;
    host_address_lock.lock("get_ip_replacement", 1);
    host_state& s = state();
    str local = default_local.address;
    auto hit = s.cache.find(destination);
    if (hit != s.cache.end()) {
        local = hit->second;
    } else if (const route* r = find_route(s, destination)) {
        if (!r->local.empty()) {
            local = r->local;
            // Only a route's address is cached. The default belongs to this one call and would be
            // wrong for callers with another.
            cache_store(s, destination, local);
        }
    }
    host_address_lock.unlock("get_ip_replacement", 2);
    return local;
}

int32_t ip_adr_cache_size() { return cache_entries.load(std::memory_order_relaxed); }

void reset_host_addresses_for_test() {
    host_address_lock.lock("reset_host_addresses_for_test", 1);
    // Also puts the path back to /etc/resolv.conf and forgets the DNS setting.
    state() = host_state();
    cache_entries.store(0, std::memory_order_relaxed);
    host_address_lock.unlock("reset_host_addresses_for_test", 2);
}

void add_dns_server(const str& address) {
    host_address_lock.must_own("add_dns_server", 1);
    host_state& s = state();
    // Duplicates are dropped and the order of arrival is kept; the resolver starts with the first
    // server.
    for (const str& a : s.dns_servers)
        if (a == address) return;
    s.dns_servers.push_back(address);
    log_message(log_category::general, 1, "Adding DNS server %s to the dns server list",
                format_arg_str(ip_bytes_to_string(address, true)));
}

void update_resolv_conf() {
    host_address_lock.must_own("update_resolv_conf", 1);
    host_state& s = state();
    if (!s.dns_setting.empty()) return;
    str content = read_file(s.resolv_conf_path, true);
    // Comparing the content makes frequent calls cheap and leaves the list alone while the file is
    // unchanged, including the multicast servers that init_ip may have added.
    if (content == s.resolv_conf_content) return;
    // Saved before the loop, which consumes the text line by line.
    s.resolv_conf_content = content;
    s.dns_servers.clear();
    s.default_domain.clear();
    while (!content.empty()) {
        str line = content.take_line();
        str first = line.field_of_set(0, whitespace_str);
        str second = line.field_of_set(1, whitespace_str);
        if (first == "nameserver") {
            // A server must be given as an address: looking up its name would itself need a
            // server.
            if (!second.empty() && !is_host_name(second)) add_dns_server(parse_ip_address(second));
        } else if (first == "search") {
            // Takes the first domain of the line, so "search a.example b.example" gives a.example;
            // a later search line replaces it.
            s.default_domain = second;
        }
    }
}

// A non-empty value replaces the servers of resolv.conf and its search domain; an empty one
// returns to the file.
void set_dns_servers(const str& value) {
    host_address_lock.lock("set_dns_servers", 1);
    host_state& s = state();
    if (value != s.dns_setting) {
        s.dns_setting = value;
        if (!value.empty()) {
            s.default_domain.clear();
            s.dns_servers.clear();
            for (const str& word : split(value, ' '))
                if (!word.empty() && !is_host_name(word)) add_dns_server(parse_ip_address(word));
        } else {
            // Back to the file: parse it afresh, so that the servers of the
            // former setting do not stay in use while the file is unchanged.
            s.resolv_conf_content.clear();
            s.dns_servers.clear();
            s.default_domain.clear();
        }
        // Returns at once when a setting is in force, and otherwise parses the file again.
        update_resolv_conf();
    }
    host_address_lock.unlock("set_dns_servers", 2);
}

std::vector<str> get_dns_servers() {
    host_address_lock.lock("get_dns_servers", 1);
    // Checking the file on each call lets an edited resolv.conf take effect without a restart.
    update_resolv_conf();
    std::vector<str> copy = state().dns_servers;
    host_address_lock.unlock("get_dns_servers", 2);
    return copy;
}

str get_default_domain() {
    host_address_lock.lock("get_default_domain", 1);
    update_resolv_conf();
    str domain = state().default_domain;
    host_address_lock.unlock("get_default_domain", 2);
    return domain;
}

void set_resolv_conf_path(const str& path) {
    host_address_lock.lock("set_resolv_conf_path", 1);
    host_state& s = state();
    s.resolv_conf_path = path;
    // Forgetting the old content makes the next query for servers or domain parse the new file;
    // nothing is read here.
    s.resolv_conf_content.clear();
    // Servers that came from an explicit setting do not depend on the file and stay.
    if (s.dns_setting.empty()) {
        s.dns_servers.clear();
        s.default_domain.clear();
    }
    host_address_lock.unlock("set_resolv_conf_path", 2);
}
