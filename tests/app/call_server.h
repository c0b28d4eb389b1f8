// The server program in a working directory of its own, for the tests
// that place real calls through it, and the loopback ports they probe.
// Shared by the call tests of this folder, so everything is inline.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "../inherited_cpus.h"
#include "../net/peer_wait.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "case_directory.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "program_process.h"
#include "system/registry.h"

// True once something is bound to the UDP port of 127.0.0.1.
inline bool real_call_udp_bound(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    close(fd);
    return bound;
}

// How often the needle occurs in the text.
inline int text_count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The server's SIP port for the case of that number (0 the harness case,
// 1 to 5 and 7 the sipp cases, 6 the flood), probed from a start that depends on
// the process: every process has a lane of eight ports of its own, so two
// cases started side by side by ctest never probe the same free port.
inline int real_call_server_port(int which) {
    return free_port_block(25000 + static_cast<int>(getpid() % 250) * 8 + which, 1, 8);
}

// Where a case starts looking for its phones' blocks of local ports: spread
// by process, below the system's ephemeral ports; the blocks are claimed
// (free_port_block), so cases side by side never share one.
inline int phone_ports_start() { return 27000 + static_cast<int>(getpid() % 100) * 40; }

inline bool real_call_port_open(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return open;
}

inline int32_t real_call_extension(int32_t domain, const char* name, const char* password) {
    int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = extensions.new_row(false);
    extensions.set(row, str("password"), str(password), db_write::notify);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::notify);
    return account;
}

// The server program in a working directory of its own.
class call_server {
public:
    ~call_server() { stop(); }

    // Prepares the directory and starts the server on the SIP port (UDP and
    // TCP; every other listener off unless `settings_elements` opens it);
    // `adjust` changes the rows first (in the server's directory),
    // `settings_elements` (elements of the settings file) the defaults.  False when
    // it does not listen within two minutes (the first start makes the
    // default certificates).
    bool start(const std::string& name, int sip_port, void (*adjust)(int32_t domain, int32_t a40, int32_t a41),
               const std::string& settings_elements = "") {
        port = sip_port;
        char home[PATH_MAX];
        if (!getcwd(home, sizeof home)) return false;
        dir = std::string(home) + "/" + name;
        if (system(("rm -rf '" + dir + "'").c_str()) != 0 || mkdir(dir.c_str(), 0755) != 0 || chdir(dir.c_str()) != 0)
            return false;
        {
            std::ofstream settings("pbx.xml");
            settings << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>";
            for (const char* p : {"ip_http_port", "ip_https_port", "ip_sip_tls_port", "ip_snmp_port", "ip_tftp_port",
                                  "ip_ftp_port", "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port"})
                if (settings_elements.find(std::string("<") + p + ">") == std::string::npos)
                    settings << "<" << p << "></" << p << ">";
            settings << "<ip_sip_udp_port>" << port << "</ip_sip_udp_port><ip_sip_tcp_port>" << port
                     << "</ip_sip_tcp_port><ip_dhcp_monitor>0</ip_dhcp_monitor><log_event_app>8</"
                        "log_event_app><log_event_general>8</log_event_general>"
                     << inherited_affinity_setting() << settings_elements << "</pbx-config>";
        }
        settings_file_name = str("pbx.xml");
        reset_registry_for_test();
        install_wiring();
        db_row_file_hooks_to_install() = row_file_services();
        init_settings();
        init_tables();
        create_domain({str("pbx.example")});
        int32_t domain = find_domain_exact(str("pbx.example"));
        int32_t a40 = real_call_extension(domain, "40", "secret40");
        int32_t a41 = real_call_extension(domain, "41", "secret41");
        memory_table(table_id::extensions)
            .set(memory_table(table_id::users).get(a41, str("id")).to_int(), str("mb_enable"), str("false"),
                 db_write::notify);
        if (adjust) adjust(domain, a40, a41);
        pid = start_program(CALVORN_BINARY, dir);
        if (chdir(home) != 0) return false;
        // Ready once this server logs its own SIP listener; refused when it
        // could not bind the port.
        if (!wait_for_listener(pid, dir, port)) return false;
        return real_call_port_open(port);
    }
    // Waits (five seconds at most) until a trunk's discovery has named its
    // addresses, with the TRUNK log at level 8.
    bool trunk_discovered() const {
        const std::string line = "is associated with the following addresses";
        for (int n = 0; n < 100 && log_count(line) == 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return log_count(line) == 1;
    }
    // The lines of the server's log about calls (a failure shows them).
    std::string call_lines() const {
        std::string log = case_file_text(dir + "/server.log"), out;
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(at, end - at);
            if (line.find(": Call ") != std::string::npos || line.find("Remove leg") != std::string::npos ||
                line.find("Hangup") != std::string::npos)
                out += line + "\n";
            at = end + 1;
        }
        return out.substr(out.size() > 8000 ? out.size() - 8000 : 0);
    }
    // The last lines of the server's log that hold the text.
    std::string lines_with(const std::string& text) const {
        std::string log = case_file_text(dir + "/server.log"), out;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            size_t start = log.rfind('\n', at), end = log.find('\n', at);
            start = start == std::string::npos ? 0 : start + 1;
            out += log.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
            at = end == std::string::npos ? log.size() : end;
        }
        return out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
    }
    // How often the server's log (its standard error) holds the text.
    int log_count(const std::string& text) const { return text_count(case_file_text(dir + "/server.log"), text); }
    // No signal but a kill stops the server.
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    int port = 0;
    std::string dir;
    pid_t pid = -1;
};

