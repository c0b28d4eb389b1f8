// Two of our own sessions talking to each other in memory, for the tests of
// the record layer, the handshake order and the alerts: what one side
// returns is handed to the other until both are quiet.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "crypto/tls.h"
#include "crypto/tls_bytes.h"

// Bytes from a seeded generator, so that a failure can be repeated.
inline str seeded_bytes(int n, unsigned seed) {
    std::mt19937 gen(seed);
    str out;
    for (int i = 0; i < n; ++i) out.append(static_cast<char>(gen()));
    return out;
}

// The records of a TLS byte stream.
struct tls_record_view {
    int type;
    str version;
    str fragment;
};

inline std::vector<tls_record_view> split_records(const str& bytes) {
    std::vector<tls_record_view> out;
    int at = 0;
    while (bytes.length() - at >= 5) {
        int length = bytes.at(at + 3) << 8 | bytes.at(at + 4);
        out.push_back({bytes.at(at), bytes.substr(at + 1, 2), bytes.substr(at + 5, length)});
        at += 5 + length;
    }
    return out;
}

inline str record_bytes(int type, const str& version, const str& fragment) {
    return uint_to_bytes(static_cast<uint32_t>(type), 1) + version +
           uint_to_bytes(static_cast<uint32_t>(fragment.length()), 2) + fragment;
}

struct tls_pair {
    tls client;
    tls server;
    str server_data;
    str client_data;

    tls_pair() {
        for (tls* s : {&client, &server})
            s->set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"),
                              str("false"), str());
        client.set_verify_peer(false);
    }

    // Hands the pending output of each side to the other until neither has
    // anything more to say (at most `rounds` exchanges).
    void pump(int rounds = 20) {
        for (int i = 0; i < rounds; ++i) {
            str to_server = client.send(str());
            str to_client = server.send(str());
            if (to_server.empty() && to_client.empty()) return;
            if (!to_server.empty()) server_data += server.receive(to_server);
            if (!to_client.empty()) client_data += client.receive(to_client);
        }
    }

    bool handshake() {
        client.start_client();
        pump();
        return client.handshake_complete && server.handshake_complete && !client.failed && !server.failed;
    }
};

// Pieces of handshake messages made by the tests.
inline str hello_extension(int type, const str& data) { return tls_u16(type) + tls_u16(data.length()) + data; }
inline str groups_extension(int group) { return hello_extension(10, tls_u16(2) + tls_u16(group)); }
inline str renegotiation_extension(const str& value) { return hello_extension(0xFF01, tls_u8(value.length()) + value); }
inline str server_name_extension(const std::vector<str>& names) {
    str list;
    for (const str& n : names) list += tls_u8(0) + tls_u16(n.length()) + n;
    return hello_extension(0, tls_u16(list.length()) + list);
}

// A Client Hello message (type, length, body) with the version (hex), the
// suites, the extensions and a session id.
inline str client_hello_message(const char* version, const std::vector<int>& suites, const str& extensions,
                                const str& session_id = str()) {
    str list;
    for (int s : suites) list += tls_u16(s);
    str body = hex_decode(str(version)) + seeded_bytes(32, 1) + tls_u8(session_id.length()) + session_id +
               tls_u16(list.length()) + list + str("\x01\x00", 2);
    if (!extensions.empty()) body += tls_u16(extensions.length()) + extensions;
    return tls_u8(1) + tls_u24(body.length()) + body;
}

// The parts of a Server Hello message.
struct server_hello_view {
    str version;
    str session_id;
    int suite = -1;
    str extensions;
};

inline server_hello_view read_server_hello(const str& message) {
    server_hello_view v;
    if (message.at(0) != 2) return v;
    str body = message.mid(4);
    v.version = body.left(2);
    int id_length = body.at(34);
    v.session_id = body.substr(35, id_length);
    int at = 35 + id_length;
    v.suite = body.at(at) << 8 | body.at(at + 1);
    if (body.length() > at + 3) v.extensions = body.mid(at + 5);
    return v;
}
