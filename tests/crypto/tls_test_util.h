// Helpers of the TLS tests: certificates made by openssl and installed as
// the built-in defaults, a small owner that drives one of our sessions over a
// loopback TCP connection, peer programs (openssl, gnutls) run beside it, and
// the recorded stream turned into a capture file for tshark.
//
// Every loop is bounded: the owner polls with a deadline, and every peer
// program runs under "timeout".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "certificate_util.h"
#include "core/clock.h"
#include "crypto/certificate_store.h"
#include "crypto/default_certificates.h"
#include "crypto/tls.h"
#include "crypto/tls_services.h"
#include "tests/test_sources.h"
#include "tests/test_thread.h"

// The test keys (tests/crypto/keys): made once with openssl, so that each
// test signs its certificates without waiting for key generation.  They
// protect nothing but the tests.
inline std::string test_key_file(const std::string& name) {
    return test_source_file("crypto/keys/" + name + ".key");
}

inline void copy_test_key(const std::string& name, const std::string& to) {
    write_peer_file(to, read_file(test_key_file(name)));
}

// The built-in certificates of the test: an RSA leaf for localhost under
// "Test Root" and a self-signed P-256 certificate, files root.pem, leaf.pem,
// leaf.key, chain.pem, ec.pem and ec.key in the working directory, made once
// for all cases of the executable.
inline void make_test_certificates() {
    write_peer_file("tls.cnf",
                    "[ca]\n"
                    "basicConstraints=critical,CA:TRUE\n"
                    "keyUsage=critical,keyCertSign,cRLSign\n"
                    "[leaf]\n"
                    "basicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature,keyEncipherment\n"
                    "subjectAltName=DNS:localhost\n"
                    "[ec]\n"
                    "basicConstraints=CA:TRUE\n");
    copy_test_key("root", "root.key");
    copy_test_key("leaf", "leaf.key");
    copy_test_key("ec", "ec.key");
    openssl(
        "req -new -x509 -key root.key -subj /CN=Test\\ Root -days 3650 -sha256 -set_serial 1 -config tls.cnf "
        "-extensions ca -out root.pem");
    openssl("req -new -key leaf.key -subj /CN=localhost -out leaf.csr");
    openssl(
        "x509 -req -in leaf.csr -CA root.pem -CAkey root.key -set_serial 9 -days 365 -sha256 -extfile tls.cnf "
        "-extensions leaf -out leaf.pem");
    openssl(
        "req -new -x509 -key ec.key -subj /CN=WebRTC -days 365 -sha256 -set_serial 3 -config tls.cnf "
        "-extensions ec -out ec.pem");
    write_peer_file("chain.pem", read_file("leaf.pem") + read_file("root.pem"));
}
inline void install_test_certificates() {
    use_shared_files("tls-certificates", make_test_certificates);
    default_certificate_texts texts;
    texts.certificate = to_str(read_file("chain.pem"));
    texts.key = to_str(read_file("leaf.key"));
    texts.ec_certificate = to_str(read_file("ec.pem"));
    texts.ec_key = to_str(read_file("ec.key"));
    ASSERT_TRUE(load_default_certificates(texts));
}

// A certificate for `host` under the test root, stored as the "domain"
// certificate of that name; files <file>.pem and <file>.key.
inline void install_domain_certificate(const std::string& file, const std::string& host) {
    const std::string home = std::filesystem::current_path().string() + "/";
    use_shared_files("domain-" + file + "-" + host, [&] {
        for (const char* name : {"root.pem", "root.key"}) write_peer_file(name, read_file(home + name));
        write_peer_file(file + ".cnf", "[leaf]\nbasicConstraints=CA:FALSE\nsubjectAltName=DNS:" + host + "\n");
        copy_test_key("domain", file + ".key");
        openssl("req -new -key " + file + ".key -subj /CN=" + host + " -out " + file + ".csr");
        openssl("x509 -req -in " + file + ".csr -CA root.pem -CAkey root.key -set_serial 11 -days 365 -sha256 " +
                "-extfile " + file + ".cnf -extensions leaf -out " + file + ".pem");
    });
    certificate stored = certificate_store_add(str("domain"), to_str(host), to_str(read_file(file + ".pem")),
                                               to_str(read_file(file + ".key")));
    ASSERT_FALSE(stored.chain_empty()) << host;
}

// A listening TCP socket on 127.0.0.1 with a port from the system.
class loopback_listener {
public:
    loopback_listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~loopback_listener() { close(fd_); }
    loopback_listener(const loopback_listener&) = delete;
    loopback_listener& operator=(const loopback_listener&) = delete;

    int port() const { return port_; }
    // The next connection, or -1 when none comes within the time.
    int accept_one(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return -1;
        return accept(fd_, nullptr, nullptr);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Connects to a loopback port; -1 on failure.
inline int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One direction of the recorded stream: true for what our side sent.
struct stream_chunk {
    bool ours;
    std::string bytes;
};

// What a served connection did.
struct serve_result {
    std::string data;  // application data received
    std::vector<stream_chunk> stream;
    bool peer_closed = false;
};

inline bool write_all(int fd, const str& bytes) {
    int at = 0;
    while (at < bytes.length()) {
        ssize_t n = ::send(fd, bytes.c_str() + at, static_cast<size_t>(bytes.length() - at), MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<int>(n);
    }
    return true;
}

// Drives `session` on a connected socket until the peer closes, the session
// has failed and said so, or `deadline_ms` passes.  `on_data` sees the
// application data of each read and returns the plaintext to send back;
// setting `stop` sends a close-notify after it and ends the loop.
inline serve_result drive(int fd, tls& session, const std::function<str(tls&, const str&, bool&)>& on_data,
                          int deadline_ms = 20000, const str& first = str()) {
    serve_result out;
    uint64_t end = now_ms() + static_cast<uint64_t>(deadline_ms);
    str pending = session.send(first);
    bool stop = false;
    auto flush = [&](const str& bytes) {
        if (bytes.empty()) return;
        out.stream.push_back({true, to_std(bytes)});
        write_all(fd, bytes);
    };
    flush(pending);
    while (!stop && now_ms() < end) {
        pollfd p{fd, POLLIN, 0};
        int left = static_cast<int>(end - now_ms());
        if (poll(&p, 1, left > 0 ? left : 0) <= 0) break;
        char buffer[65536];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            out.peer_closed = true;
            break;
        }
        out.stream.push_back({false, std::string(buffer, static_cast<size_t>(n))});
        str data = session.receive(str(buffer, static_cast<int>(n)));
        out.data += to_std(data);
        str reply = on_data ? on_data(session, data, stop) : str();
        flush(session.send(reply));
        if (stop) {
            session.send_alert(0, tls_warning);
            flush(session.send(str()));
        }
        if (session.failed) break;
    }
    return out;
}

// Echoes the first data back and closes the session after it.
inline str echo_then_close(tls&, const str& data, bool& stop) {
    if (!data.empty()) stop = true;
    return data;
}

// A shell command run beside the test's own loop; its output (standard
// output and error) is there once `wait` returns.
class peer_command {
public:
    // The command goes into a script of its own, so that any shell syntax
    // runs under the time limit.
    explicit peer_command(const std::string& command) {
        static int count = 0;
        std::string name = "peer" + std::to_string(++count);
        pid_file_ = name + ".pid";
        write_peer_file(name + ".sh", "echo $$ > " + pid_file_ + "\n" + command + "\n");
        thread_ = test_thread([this, name] { output_ = run_command("timeout 30 sh " + name + ".sh 2>&1", &status_); });
    }
    ~peer_command() {
        if (thread_.joinable()) thread_.join();
    }
    peer_command(const peer_command&) = delete;
    peer_command& operator=(const peer_command&) = delete;

    std::string wait() {
        if (thread_.joinable()) thread_.join();
        return output_;
    }
    // Ends a peer that serves until it is stopped (and its children), then
    // waits for its output.
    std::string stop() {
        run_command("pkill -TERM -P $(cat " + pid_file_ + ") 2>/dev/null; kill $(cat " + pid_file_ + ") 2>/dev/null");
        return wait();
    }
    int status() const { return status_; }

private:
    std::string output_;
    std::string pid_file_;
    int status_ = -1;
    std::thread thread_;
};

// The settings and domains that the sessions of a test read through their
// services (tls_services.h).
inline std::map<int, std::string>& tls_test_settings() {
    static std::map<int, std::string> values;
    return values;
}
inline void read_tls_test_setting(int index, str& out) {
    auto it = tls_test_settings().find(index);
    out = it == tls_test_settings().end() ? str() : to_str(it->second);
}
// "pbx.example.com" is the one domain of the tests.
inline int32_t tls_test_domain(const str& name) { return name == "pbx.example.com" ? 5 : 0; }
inline void use_tls_test_services() {
    tls_test_settings().clear();
    tls_services services;
    services.read_setting = read_tls_test_setting;
    services.find_domain = tls_test_domain;
    tls_services_to_install() = services;
}

// A server session as an accepted connection sets it up.
inline void setup_server(tls& session) {
    session.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"), str("false"),
                           str());
    session.set_log_prefix(str("TEST 127.0.0.1"));
}

// Serves one connection of a peer command with our server session.
inline serve_result serve_peer(loopback_listener& listener, tls& session, peer_command& peer,
                               const std::function<str(tls&, const str&, bool&)>& on_data = echo_then_close) {
    int fd = listener.accept_one(20000);
    if (fd < 0) return serve_result();
    serve_result result = drive(fd, session, on_data);
    // What is left to say (a close-notify) goes out before the close.
    str rest = session.send(str());
    if (!rest.empty()) {
        result.stream.push_back({true, to_std(rest)});
        write_all(fd, rest);
    }
    shutdown(fd, SHUT_WR);
    // Read to the end so that the peer sees an orderly close.
    for (int i = 0; i < 100; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) break;
        char buffer[4096];
        if (recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    close(fd);
    peer.wait();
    return result;
}

// The recorded stream as a capture file (text2pcap): the client on port
// 40000, the server on 443, packets of at most 8000 bytes.
inline void write_capture(const std::vector<stream_chunk>& stream, bool ours_is_server, const std::string& file) {
    std::string text;
    char line[64];
    for (const stream_chunk& c : stream) {
        bool from_client = c.ours != ours_is_server;
        for (size_t start = 0; start < c.bytes.size(); start += 8000) {
            size_t end = std::min(c.bytes.size(), start + 8000);
            // text2pcap: "O" packets go from the first port to the second.
            text += from_client ? "O\n" : "I\n";
            for (size_t i = start; i < end; i += 16) {
                snprintf(line, sizeof line, "%06zx", i - start);
                text += line;
                for (size_t j = i; j < i + 16 && j < end; ++j) {
                    snprintf(line, sizeof line, " %02x", static_cast<unsigned char>(c.bytes[j]));
                    text += line;
                }
                text += "\n";
            }
        }
    }
    write_peer_file(file + ".txt", text);
    run_command("text2pcap -q -D -T 40000,443 " + file + ".txt " + file + " 2>&1");
}
