// The browser checks' peer: headless Chromium with its driver, run by
// Python's Selenium through tests/app/chromium.py, and the hash of the
// server's certificate key by which the browser takes the certificate.
// Shared by the browser checks of this folder, so everything is inline.
#pragma once

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>

#include <cstdlib>
#include <string>

#include "../run_command.h"

// Loopback and one LAN address, as on a machine with one network card, in
// a network namespace just made: a veth pair (the kernel of a container
// may have no dummy links), whose first end holds 10.77.0.1/24.
inline const std::string lan_up =
    "ip link set lo up && ip link add lan0 type veth peer name lan1 && ip addr add 10.77.0.1/24 dev lan0 && "
    "ip link set lan0 up && ip link set lan1 up";

// Whether an interface besides loopback is up with an IPv4 address.
inline bool has_lan_address() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return false;
    bool found = false;
    for (const ifaddrs* a = all; a && !found; a = a->ifa_next)
        found = a->ifa_addr && a->ifa_addr->sa_family == AF_INET && (a->ifa_flags & IFF_UP) &&
                !(a->ifa_flags & IFF_LOOPBACK);
    freeifaddrs(all);
    return found;
}

// The browser phone's calls need an address besides loopback: in a network
// namespace with loopback alone, the browser-phone suite's earlier calls
// connected but those of its last cases found no path (their peer
// connections stayed "new": "The server did not answer the connection
// checks"); with one LAN address they pass.  Where the machine has none,
// the case (before any thread of its own) enters a network namespace of
// its own with lan_up's network, which the test harness leaves again after
// the case.  Empty when the network is there, else why it cannot be.
inline std::string browser_phone_network_missing() {
    if (has_lan_address()) return "";
    if (unshare(CLONE_NEWNET) != 0)
        return "no address besides loopback here, which the browser phone's calls need, and no network namespace "
               "to make one in (unshare refused)";
    if (system(lan_up.c_str()) != 0) return "no address besides loopback here, and ip could not add one: " + lan_up;
    return "";
}

// Why the browser checks cannot run here; empty when they can.
inline std::string browser_peer_missing() {
    if (run_command("command -v chromium").empty() || run_command("command -v chromedriver").empty())
        return "chromium or chromium-driver is not installed";
    if (system((std::string(debian_python3) + " -c 'import selenium' >/dev/null 2>&1").c_str()) != 0)
        return "Python Selenium (python3-selenium) is not installed";
    return "";
}

// The Base64 SHA-256 of the public key of the certificate that the HTTPS
// port on 127.0.0.1 presents (Chromium's --ignore-certificate-errors-spki-list);
// empty when openssl found none.
inline std::string certificate_spki(int https_port) {
    const std::string spki = run_command(
        "openssl s_client -connect 127.0.0.1:" + std::to_string(https_port) +
        " </dev/null 2>/dev/null | openssl x509 -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst "
        "-sha256 -binary | base64");
    return spki.size() == 45 ? spki.substr(0, 44) : std::string();
}

// The text after "KEY " on the last line that begins with it in a browser
// script's report; "<none>" without one.
inline std::string reported(const std::string& out, const std::string& key) {
    const std::string start = key + " ";
    size_t at = out.rfind("\n" + start);
    at = at == std::string::npos ? (out.rfind(start, 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (at == std::string::npos) return "<none>";
    const size_t end = out.find('\n', at);
    return out.substr(at + start.size(), end == std::string::npos ? std::string::npos : end - at - start.size());
}
