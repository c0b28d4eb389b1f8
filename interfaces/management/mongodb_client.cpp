#include "interfaces/management/mongodb_client.h"

#include <vector>

#include "core/address_text.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "interfaces/management/mongodb_message.h"
#include "net/client_dns.h"
#include "net/ip_adr.h"
#include "net/refused_peers.h"
#include "system/location_scope.h"

namespace {

int32_t request_id_of(const str& message) { return message.length() < 8 ? 0 : mongodb_int32(message, 4); }

void serve_client(mongodb_client& c, poll_set& set) {
    int fd = c.socket.fd();
    if (fd < 0) return;
    if (set.writable(fd)) {
        if (!c.socket.is_connecting() || c.socket.finish_connect()) c.socket.send(str());
    }
    if (set.readable(fd) && c.socket.fd() == fd) {
        str data = c.socket.receive();
        if (!data.empty()) c.poll(data);
    }
    if (c.connected && (c.socket.failed() || !c.socket.is_open())) {
        log_message(log_category::webserver, 8, "Connection closed on MongoDB");
        c.on_lost();
    }
}

void fill(poll_set& set) {
    for (auto& [key, c] : mongodb_clients())
        if (c.socket.fd() >= 0) set.add(c.socket.fd(), true, c.socket.is_connecting() || c.socket.has_output());
}

void serve(poll_set& set, uint64_t) {
    std::vector<str> keys;
    for (auto& [key, c] : mongodb_clients())
        if (c.socket.fd() >= 0) keys.push_back(key);
    for (const str& key : keys) {
        auto it = mongodb_clients().find(key);
        if (it == mongodb_clients().end()) continue;
        location_scope scope("MongoDB");
        serve_client(it->second, set);
    }
}

}  // namespace

std::map<str, mongodb_client>& mongodb_clients() {
    static no_destroy<std::map<str, mongodb_client>> clients;
    return clients.value;
}

mongodb_client& mongodb_client_for(const str& host, int32_t port) {
    const str key("%s:%d", format_arg_str(host), format_arg_int(port));
    mongodb_client& c = mongodb_clients()[key];
    c.key = key;
    return c;
}

void mongodb_client::write_oldest(const char* line) {
    if (queue.empty() || awaiting || !connected) return;
    const str& message = queue.front();
    awaiting = true;
    log_attached_lazy(log_category::general, 9, [&] {
        return log_attached_line{str(line, format_arg_int(request_id_of(message))),
                                 hex_encode(message.left(128), false)};
    });
    socket.send(message);
}

bool mongodb_client::connect(const str& server, int32_t server_port, bool guarded_server) {
    if (connected || resolving) return true;
    port = server_port;
    guarded = guarded_server;
    if (is_host_name(server)) {
        resolving = true;
        request_client_dns(server, str("mongodb ") + key, str("a"));
        return true;
    }
    return open(parse_ip_address(server));
}

bool mongodb_client::open(const str& address) {
    // Text that is no address would be read as the any address, which
    // reaches this host.
    if (address.length() != 4 && address.length() != 16) {
        log_message(log_category::general, 4, "MongoDB: %s names no address", format_arg_str(key));
        queue.clear();
        return false;
    }
    if (guarded && is_refused_peer(address)) {
        log_message(log_category::general, 4, "MongoDB: %s refused, it reaches %s", format_arg_str(key),
                    format_arg_str(ip_bytes_to_string(address, true)));
        queue.clear();
        return false;
    }
    socket.release();
    socket.connect(ip_adr::from_bytes(address, port), true);
    connected = true;
    awaiting = false;
    input.clear();
    if (!queue.empty()) log_message(log_category::general, 9, "MongoDB: Send first request after connect");
    write_oldest("MongoDB: Sending request %d");
    return true;
}

void mongodb_client::on_dns_answer(const str& key, const str& record_type, const str& name, const str& answer) {
    auto it = mongodb_clients().find(key);
    if (it == mongodb_clients().end() || !it->second.resolving) return;
    mongodb_client& c = it->second;
    if (answer.empty() && record_type == "a") {
        request_client_dns(name, str("mongodb ") + key, str("aaaa"));
        return;
    }
    c.resolving = false;
    if (answer.empty()) {
        log_message(log_category::general, 3, "MongoDB: %s: DNS returned nothing", format_arg_str(key));
        c.queue.clear();
        return;
    }
    c.open(parse_ip_address(answer));
}

void mongodb_client::insert(const str& full_collection, const str& document) {
    send(mongodb_message(next_request_id++, full_collection, document));
}

void mongodb_client::send(const str& message) {
    if (static_cast<int32_t>(queue.size()) >= mongodb_queue_limit) {
        ++dropped;
        log_message(log_category::general, 4, "MongoDB: %d pending requests, dropping latest",
                    format_arg_int(static_cast<int32_t>(queue.size())));
        return;
    }
    queue.push_back(message);
    if (connected && !awaiting) {
        write_oldest("MongoDB: Sending request %d");
        return;
    }
    log_message(log_category::general, 9, "MongoDB: %d pending requests",
                format_arg_int(static_cast<int32_t>(queue.size())));
}

void mongodb_client::poll(const str& data) {
    input += data;
    while (input.length() >= mongodb_header_size) {
        int32_t length = mongodb_int32(input, 0);
        if (length < mongodb_header_size || length > mongodb_message_limit) {
            log_message(log_category::general, 4, "MongoDB: Reply of length %d refused", format_arg_int(length));
            on_lost();
            return;
        }
        if (input.length() < length) return;
        str message = input.left(length);
        input = input.mid(length);
        if (mongodb_int32(message, 12) != mongodb_op_msg) continue;
        int32_t answered = mongodb_int32(message, 8);
        log_message(log_category::general, 9, "MongoDB: Reply ID %d", format_arg_int(answered));
        while (!queue.empty()) {
            int32_t id = request_id_of(queue.front());
            log_message(log_category::general, 9, "MongoDB: Check pending request ID %d", format_arg_int(id));
            queue.pop_front();
            if (id != answered) continue;
            awaiting = false;
            mongodb_reply reply = read_mongodb_reply(message);
            if (reply.acknowledged) {
                log_message(log_category::general, 7, "MongoDB: Inserted ID %d", format_arg_int(id));
                ++sent;
            } else {
                log_message(log_category::general, 4, "MongoDB: Request %d refused: %s", format_arg_int(id),
                            format_arg_str(reply.error));
            }
            write_oldest("MongoDB: Sending next request %d");
            break;
        }
        if (queue.empty()) awaiting = false;
    }
}

void mongodb_client::on_lost() {
    socket.release();
    input.clear();
    connected = false;
    awaiting = false;
    log_message(log_category::general, 1, "MongoDB: Lost database connection");
}

str mongodb_client::status_json(const str& id) const {
    return str("{\"id\":%j,\"request\":%j,\"connected\":%j,\"pending\":%j,\"input\":%j,\"sent\":%j,\"dropped\":%j}",
               format_arg_str(id), format_arg_int(next_request_id), format_arg_bool(connected),
               format_arg_int(static_cast<int32_t>(queue.size())), format_arg_int(input.length()), format_arg_int(sent),
               format_arg_int(dropped));
}

str mongodb_client::local_ip() {
    if (!socket.is_open()) return str();
    ip_adr local = socket.local_address();
    return local.address.empty() ? str() : ip_bytes_to_string(local.address, true);
}

void mongodb_send_command(const str& host, int32_t port, const str& collection, const str& command, bool guarded) {
    mongodb_client& c = mongodb_client_for(host, port);
    if (c.connect(host, port, guarded)) c.insert(collection, command);
}

str mongodb_local_address(const str& host, int32_t port, bool guarded) {
    mongodb_client& c = mongodb_client_for(host, port);
    c.connect(host, port, guarded);
    return c.local_ip();
}

poll_source_row mongodb_poll_row() {
    poll_source_row row;
    row.fill = fill;
    row.serve = serve;
    return row;
}
