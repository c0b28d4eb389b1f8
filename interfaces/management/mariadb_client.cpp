#include "interfaces/management/mariadb_client.h"

#include <utility>

#include "core/callback.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "crypto/digest.h"
#include "interfaces/management/mariadb_packets.h"
#include "net/ip_adr.h"
#include "system/location_scope.h"

namespace {

constexpr uint32_t cap_connect_with_db = 0x8;
constexpr uint32_t cap_protocol_41 = 0x200;
constexpr uint32_t cap_secure_connection = 0x8000;
constexpr uint32_t cap_plugin_auth = 0x80000;
constexpr uint32_t cap_deprecate_eof = 0x1000000;
constexpr uint32_t client_flags_mask =
    0x1 | 0x100 | cap_protocol_41 | 0x2000 | cap_secure_connection | cap_plugin_auth | cap_deprecate_eof;
// More columns than a server allows in a table.
constexpr uint64_t column_limit = 4096;
const char* const native_plugin = "mysql_native_password";

void mariadb_close_callback(const str& key) {
    location_scope scope("MariaDB close callback");
    auto it = mariadb_clients().find(key);
    if (it != mariadb_clients().end() && it->second.queue.empty()) mariadb_clients().erase(it);
}

void serve_client(mariadb_client& c, poll_set& set) {
    int fd = c.socket.fd();
    if (fd < 0) return;
    if (set.writable(fd) && (!c.socket.is_connecting() || c.socket.finish_connect())) c.socket.send(str());
    if (set.readable(fd) && c.socket.fd() == fd) {
        str data = c.socket.receive();
        if (!data.empty()) c.poll(data);
    }
    if (c.failure == 0 && (c.socket.failed() || !c.socket.is_open())) {
        log_message(log_category::webserver, 8, "Connection closed on MariaDB");
        c.on_closed();
    }
}

void fill(poll_set& set) {
    for (auto& [key, c] : mariadb_clients())
        if (c.socket.fd() >= 0) set.add(c.socket.fd(), true, c.socket.is_connecting() || c.socket.has_output());
}

void serve(poll_set& set, uint64_t) {
    std::vector<str> keys;
    for (auto& [key, c] : mariadb_clients()) keys.push_back(key);
    for (const str& key : keys) {
        auto it = mariadb_clients().find(key);
        if (it == mariadb_clients().end()) continue;
        location_scope scope("MariaDB");
        mariadb_client& c = it->second;
        serve_client(c, set);
        if (c.failure == 0 && c.socket.fd() < 0)
            c.failure = c.received ? mariadb_connection_lost : mariadb_cannot_connect;
        if (c.failure != 0) mariadb_finish(key);
    }
}

}  // namespace

std::map<str, mariadb_client>& mariadb_clients() {
    static no_destroy<std::map<str, mariadb_client>> clients;
    return clients.value;
}

str mariadb_key(const str& address, const str& database, const str& user, const str& password) {
    return str("%s %s %s %s", format_arg_str(address), format_arg_str(database), format_arg_str(user),
               format_arg_str(hex_encode(sha256_raw(password), false)));
}

mariadb_client& mariadb_client_for(const str& address, const str& database, const str& user, const str& password) {
    str key = mariadb_key(address, database, user, password);
    auto it = mariadb_clients().find(key);
    if (it != mariadb_clients().end()) return it->second;
    mariadb_client& c = mariadb_clients()[key];
    c.key = key;
    c.user = user;
    c.password = password;
    c.database = database;
    c.connect(address);
    return c;
}

void mariadb_finish(const str& key) {
    auto node = mariadb_clients().extract(key);
    if (node.empty()) return;
    mariadb_client& c = node.mapped();
    c.socket.release();
    c.idle_timer.clear();
    int32_t code = c.failure != 0 ? c.failure : mariadb_connection_lost;
    std::deque<mariadb_query> queue = std::move(c.queue);
    log_message(log_category::webclient, 1, "MariaDB: Connection ended, %d queries failed with %d",
                format_arg_int(static_cast<int32_t>(queue.size())), format_arg_int(code));
    const std::vector<mariadb_column> no_columns;
    const std::vector<mariadb_row> no_rows;
    for (const mariadb_query& q : queue)
        if (q.callback) q.callback(q.context, q.id, code, no_columns, no_rows);
}

void mariadb_client::connect(const str& address) {
    str host = parse_ip_address(split_host(address));
    int32_t port = split_port(address).to_int();
    if (port <= 0 || port > 65535) port = mariadb_default_port;
    socket.connect(ip_adr::from_bytes(host, port), true);
    if (!socket.is_open()) failure = mariadb_cannot_connect;
}

void mariadb_client::query(void* context, const str& text, int32_t id, mariadb_callback callback) {
    mariadb_query q;
    q.text = text;
    q.context = context;
    q.id = id;
    q.callback = callback;
    queue.push_back(q);
    idle_timer.clear();
    if (state == mariadb_state::ready) send_query();
}

void mariadb_client::poll(const str& data) {
    location_scope scope("MariaDB", data);
    log_message_lazy(log_category::general, 9, [&] { return str("MariaDB Rx ") + hex_encode(data, false); });
    received = true;
    input += data;
    while (failure == 0) {
        int32_t length = mariadb_packet_length(input);
        if (length == 0) break;
        sequence = input.at(3);
        str payload = input.substr(4, length - 4);
        input = input.mid(length);
        if (state == mariadb_state::greeting)
            on_handshake(payload);
        else
            on_response(payload);
    }
}

void mariadb_client::on_closed() { failure = received ? mariadb_connection_lost : mariadb_cannot_connect; }

void mariadb_client::on_handshake(const str& payload) {
    int version = payload.at(0);
    if (version != 10) {
        log_message(log_category::webclient, 1, "MariaDB: Protocol version %d not supported here",
                    format_arg_int(version));
        failure = mariadb_handshake_error;
        return;
    }
    capabilities = status_flag = character_set = 0;
    str rest = payload.mid(1);
    str server = mariadb_read_cstring(rest);
    if (rest.length() < 13 || rest.at(12) != 0) {
        log_message(log_category::webclient, 1, "MariaDB: Greeting too short");
        failure = mariadb_handshake_error;
        return;
    }
    connection_id = rest.left(4);
    scramble = rest.substr(4, 8);
    if (rest.length() > 14) capabilities = rest.at(13) | (rest.at(14) << 8);
    if (rest.length() > 15) character_set = rest.at(15);
    if (rest.length() > 17) status_flag = rest.at(16) != 0 || rest.at(17) != 0 ? 1 : 0;
    if (rest.length() >= 20) capabilities |= static_cast<uint32_t>(rest.at(18) | (rest.at(19) << 8)) << 16;
    int auth_length = rest.at(20);
    plugin = str();
    if (capabilities & cap_secure_connection) {
        int part2 = auth_length - 8 > 13 ? auth_length - 8 : 13;
        scramble += rest.substr(31, part2);
        if (capabilities & cap_plugin_auth) {
            str tail = rest.mid(31 + part2);
            plugin = mariadb_read_cstring(tail);
        }
    }
    log_message(log_category::webclient, 1, "MariaDB: Connecting server=%s cap=%x %s", format_arg_str(server),
                format_arg_uint(capabilities), format_arg_str(plugin));
    if (!(capabilities & cap_protocol_41)) {
        log_message(log_category::webclient, 1, "MariaDB: No support for client protocol 41");
        failure = mariadb_handshake_error;
        return;
    }
    uint32_t flags = capabilities & client_flags_mask;
    if ((capabilities & cap_connect_with_db) && !database.empty()) flags |= cap_connect_with_db;
    str login = mariadb_int32_le(flags) + mariadb_int32_le(0xFFFFFF);
    login.append(static_cast<char>(33));
    login += str(static_cast<unsigned char>(0), 23);
    login += user;
    login.append('\0');
    str response = mariadb_native_password(password, scramble);
    if (capabilities & cap_secure_connection) {
        login.append(static_cast<char>(response.length()));
        login += response;
    } else {
        login += response;
        login.append('\0');
    }
    if (flags & cap_connect_with_db) {
        login += database;
        login.append('\0');
    }
    if (capabilities & cap_plugin_auth) {
        login += native_plugin;
        login.append('\0');
    }
    state = mariadb_state::login;
    send_packet(login, true);
}

void mariadb_client::on_response(const str& payload) {
    if (payload.empty()) return;
    int b = payload.at(0);
    switch (state) {
        case mariadb_state::login:
            if (payload.length() > 2 && b == 0xFF) {
                on_error(payload);
            } else if (b == 0x00) {
                on_ready();
            } else if (b == 0xFE) {
                on_auth_switch(payload);
            }
            return;
        case mariadb_state::query: {
            columns.clear();
            rows.clear();
            if (b == 0x00) {
                deliver_result(0);
                on_ready();
                return;
            }
            if (b == 0xFF) {
                on_error(payload);
                return;
            }
            str rest = payload;
            uint64_t count = 0;
            bool null = false;
            if (b == 0xFE || !mariadb_read_lenenc_int(rest, count, null) || null || count > column_limit) {
                log_message(log_category::webclient, 1, "MariaDB: Unexpected answer to a query");
                deliver_result(mariadb_malformed_packet);
                on_ready();
                return;
            }
            columns.assign(static_cast<size_t>(count), mariadb_column());
            column_index = 0;
            result_bytes = 0;
            if (count != 0) state = mariadb_state::columns;
            return;
        }
        case mariadb_state::columns:
        case mariadb_state::rows:
            if (b == 0xFF) {
                on_error(payload);
            } else if (state == mariadb_state::columns) {
                on_column(payload);
            } else {
                on_row(payload);
            }
            return;
        default:
            return;
    }
}

void mariadb_client::on_auth_switch(const str& payload) {
    str rest = payload.mid(1);
    str method = mariadb_read_cstring(rest);
    if (!(method == native_plugin)) {
        log_message(log_category::webclient, 1, "MariaDB: Authentication method %s not supported here",
                    format_arg_str(method));
        failure = mariadb_auth_unsupported;
        return;
    }
    scramble = rest.left(20);
    send_packet(mariadb_native_password(password, scramble), true);
}

void mariadb_client::on_column(const str& payload) {
    const int32_t count = static_cast<int32_t>(columns.size());
    if (column_index >= count) {
        if (payload.at(0) == 0xFE) state = mariadb_state::rows;
        return;
    }
    str rest = payload;
    str fields[7];
    for (str& field : fields) field = mariadb_read_lenenc_string(rest);
    mariadb_column& column = columns[static_cast<size_t>(column_index)];
    column.table = fields[2];
    column.name = fields[4];
    column.type = fields[6].length() == 12 ? fields[6].at(6) : 0;
    log_message(log_category::webclient, 6, "MariaDB: Column table=%s name=%s type=%d", format_arg_str(column.table),
                format_arg_str(column.name), format_arg_int(column.type));
    ++column_index;
    if ((capabilities & cap_deprecate_eof) && column_index == count) state = mariadb_state::rows;
}

void mariadb_client::on_row(const str& payload) {
    if (payload.at(0) == 0xFE && payload.length() < 0xFFFFFF) {
        log_message(log_category::webclient, 1, "MariaDB: Query returned %d columns with %d rows",
                    format_arg_int(static_cast<int32_t>(columns.size())),
                    format_arg_int(static_cast<int32_t>(rows.size())));
        deliver_result(0);
        columns.clear();
        rows.clear();
        state = mariadb_state::ready;
        send_query();
        return;
    }
    result_bytes += payload.length();
    if (result_bytes > mariadb_result_limit) {
        log_message(log_category::webclient, 1, "MariaDB: Result of more than %d bytes refused",
                    format_arg_long(mariadb_result_limit));
        columns.clear();
        rows.clear();
        deliver_result(mariadb_result_too_large);
        failure = mariadb_connection_lost;
        return;
    }
    str rest = payload;
    mariadb_row row;
    row.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) row.push_back(mariadb_read_lenenc_string(rest));
    rows.push_back(std::move(row));
}

void mariadb_client::on_error(const str& payload) {
    int32_t code = payload.at(1) | (payload.at(2) << 8);
    if ((capabilities & cap_protocol_41) && payload.length() > 9)
        log_message(log_category::webclient, 1, "MariaDB: Error %d (%s)", format_arg_int(code),
                    format_arg_str(payload.mid(9)));
    else
        log_message(log_category::webclient, 1, "MariaDB: Error %d", format_arg_int(code));
    columns.clear();
    rows.clear();
    if (state == mariadb_state::login) {
        // The server ends the connection after a refused login: every
        // queued query fails with its code.
        failure = code;
        return;
    }
    state = mariadb_state::ready;
    deliver_result(code);
    send_query();
}

void mariadb_client::on_ready() {
    state = mariadb_state::ready;
    send_query();
}

void mariadb_client::send_query() {
    for (mariadb_query& q : queue) {
        if (q.sent) continue;
        q.sent = true;
        log_message(log_category::webclient, 8, "MariaDB: Query %s", format_arg_str(q.text));
        sequence = -1;
        str payload("\x03");
        payload += q.text;
        state = mariadb_state::query;
        send_packet(payload);
        return;
    }
}

void mariadb_client::send_packet(const str& payload, bool secret) {
    ++sequence;
    str packet;
    for (int i = 0; i < 3; ++i) packet.append(static_cast<char>((payload.length() >> (8 * i)) & 0xff));
    packet.append(static_cast<char>(sequence & 0xff));
    packet += payload;
    socket.send(packet);
    if (secret)
        log_message(log_category::general, 9, "MariaDB Tx: authentication packet of %d bytes",
                    format_arg_int(packet.length()));
    else
        log_message_lazy(log_category::general, 9, [&] { return str("MariaDB Tx ") + hex_encode(packet, false); });
    update_idle_timer();
}

void mariadb_client::deliver_result(int32_t error) {
    if (queue.empty()) return;
    mariadb_query q = queue.front();
    queue.pop_front();
    if (q.callback) q.callback(q.context, q.id, error, columns, rows);
}

void mariadb_client::update_idle_timer() {
    if (queue.empty())
        idle_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(mariadb_idle_s)),
                            callback_argument(mariadb_close_callback, key));
    else
        idle_timer.clear();
}

poll_source_row mariadb_poll_row() {
    poll_source_row row;
    row.fill = fill;
    row.serve = serve;
    return row;
}

void name_mariadb_callbacks() { register_callback_name(mariadb_close_callback, "mariadb_close_callback"); }
