#include "provisioning/tftp_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/log.h"
#include "core/shared_words.h"
#include "provisioning/safe_file_name.h"
#include "provisioning/tftp_device_lookup.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {
// Datagrams read from one transfer socket in one pass of the main loop.
constexpr int32_t datagrams_per_pass = 8;

uint16_t read_u16(const str& data, int at) { return static_cast<uint16_t>(data.at(at) << 8 | data.at(at + 1)); }

str opcode_and_number(int opcode, uint16_t n) {
    return str(char(0), static_cast<char>(opcode), static_cast<char>(n >> 8), static_cast<char>(n & 0xff));
}

void remove_transfer(int32_t port) {
    std::list<tftp_transfer>& all = tftp_transfers();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->socket.local_port() == port) {
            all.erase(it);
            return;
        }
    }
}

bool room_for_transfer(const ip_adr& source) {
    if (static_cast<int32_t>(tftp_transfers().size()) < tftp_transfer_limit) return true;
    log_message(log_category::prov, 3, "TFTP: %d transfers running, dropping request from %s",
                format_arg_int(tftp_transfer_limit), format_arg_ip_adr(source));
    return false;
}

// Opens the new transfer's socket; removes the transfer when that fails.
bool open_transfer_socket(tftp_transfer& t, const str& address) {
    if (!t.socket.open(0, address)) {
        tftp_transfers().pop_back();
        return false;
    }
    t.socket.set_destination(t.peer);
    int32_t port = t.socket.local_port();
    log_message(log_category::prov, 7, "Open TFTP port %d", format_arg_int(port));
    t.close_timer.callback(http_thread_queue, s_to_ns(tftp_close_s), callback_argument(tftp_close_port, port));
    return true;
}

void send_to_peer(tftp_transfer& t, const str& packet) {
    t.socket.set_destination(t.peer);
    t.socket.send(packet);
}

void send_error(udp_socket& socket, int code, const char* message, const ip_adr& address) {
    str packet = str(char(0), char(5), char(0), static_cast<char>(code));
    packet += message;
    packet += char(0);
    ip_adr before = socket.destination();
    socket.set_destination(address);
    socket.send(packet);
    if (!before.is_empty()) socket.set_destination(before);
}

void send_block(tftp_transfer& t) {
    str data;
    if (t.from_file) {
        char buffer[tftp_block_size];
        ssize_t n = t.fd >= 0 ? ::read(t.fd, buffer, sizeof buffer) : -1;
        if (n > 0) data = str(buffer, static_cast<int>(n));
    } else {
        data = t.content.left(tftp_block_size);
        t.content = t.content.mid(data.length());
    }
    t.last_block = data.length() < tftp_block_size;
    int32_t port = t.socket.local_port();
    t.close_timer.callback(http_thread_queue, s_to_ns(tftp_close_s), callback_argument(tftp_close_port, port));
    t.last_packet = opcode_and_number(3, t.block) + data;
    t.retries = 0;
    tftp_retransmit(port);
}

void start_transfer(tftp_transfer& t) {
    str any = t.peer.address.length() == 16 ? str(char(0), 16) : str(char(0), 4);
    if (open_transfer_socket(t, any)) send_block(t);
}

void start_content_transfer(const str& content, const ip_adr& peer, const str& name) {
    tftp_transfer& t = tftp_transfers().emplace_back();
    t.peer = peer;
    t.file_name = name;
    t.content = content;
    start_transfer(t);
}

bool serve_folder_file(const str& name, const ip_adr& peer) {
    if (!is_safe_file_name(name)) return false;
    str path = str(tftp_dir_str) + name;
    settle_batched_file(path);  // a change of it may still wait for the disk
    int fd = ::open(std::string(path.view()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    tftp_transfer& t = tftp_transfers().emplace_back();
    t.peer = peer;
    t.file_name = name;
    t.from_file = true;
    t.fd = fd;
    start_transfer(t);
    return true;
}

void read_request(udp_socket& server, const str& datagram, const ip_adr& source) {
    str name = text_before_nul(datagram.mid(2)).trim_left('/').trim_left('\\');
    for (const tftp_transfer& t : tftp_transfers()) {
        if (!t.write && t.peer == source && t.file_name == name) {
            log_message(log_category::prov, 7, "TFTP: Message repetition, dropping read request for %s",
                        format_arg_str(name));
            return;
        }
    }
    if (!room_for_transfer(source)) return;
    log_message(log_category::prov, 8, "TFTP: Request for %s from %s", format_arg_str(name), format_arg_ip_adr(source));
    if (serve_folder_file(name, source)) {
        log_message(log_category::prov, 8, "TFTP: %s found in the TFTP folder", format_arg_str(name));
        return;
    }
    tftp_lookup_result found = tftp_device_lookup(name, str(), source.address);
    if (found.answer.empty()) {
        send_error(server, 1, "File Not Found", source);
        return;
    }
    bool with_mac = !found.mac.empty() && found.mac != "000000000000";
    str content = expand_device_file(name, found, with_mac, source.address);
    start_content_transfer(content, source, name);
}

void write_request(udp_socket& server, const str& datagram, const ip_adr& source) {
    if (!room_for_transfer(source)) return;
    tftp_transfer& t = tftp_transfers().emplace_back();
    t.peer = source;
    t.write = true;
    t.file_name = text_before_nul(datagram.mid(2));
    if (open_transfer_socket(t, server.local_address_bytes())) send_to_peer(t, opcode_and_number(4, 0));
}

// Stores a complete upload when allowed.
void upload_complete(tftp_transfer& t) {
    t.received_complete = true;
    log_attached_lazy(log_category::prov, 6, [&] {
        return log_attached_line{str("TFTP: Receive %s:", format_arg_str(t.file_name)), t.received};
    });
    if (ctrl_read_registry(setting_tftp_write) != "true") return;
    if (!is_safe_file_name(t.file_name)) {
        log_message(log_category::prov, 4, "TFTP: Not storing %s: unsafe file name", format_arg_str(t.file_name));
        return;
    }
    if (!write_file(t.received, str(tftp_dir_str) + t.file_name))
        log_message(log_category::prov, 3, "TFTP: Could not store %s", format_arg_str(t.file_name));
}

void data_input(tftp_transfer& t, const str& datagram) {
    uint16_t n = read_u16(datagram, 2);
    if (!t.write) return;
    if (n == t.block && !t.received_complete) {
        str data = datagram.mid(4);
        if (t.received.length() + data.length() > tftp_upload_limit) {
            log_message(log_category::prov, 4, "TFTP: Upload of %s from %s exceeds %d bytes",
                        format_arg_str(t.file_name), format_arg_ip_adr(t.peer), format_arg_int(tftp_upload_limit));
            send_error(t.socket, 3, "Disk full or allocation exceeded", t.peer);
            remove_transfer(t.socket.local_port());
            return;
        }
        t.received += data;
        t.block = static_cast<uint16_t>(t.block + 1);
        if (data.length() < tftp_block_size) upload_complete(t);
    } else if (n != static_cast<uint16_t>(t.block - 1)) {
        return;  // neither the expected block nor the one acknowledged last
    }
    send_to_peer(t, opcode_and_number(4, n));
}

void ack_input(tftp_transfer& t, const str& datagram) {
    if (t.write || read_u16(datagram, 2) != t.block) return;
    if (!t.last_block) {
        t.block = static_cast<uint16_t>(t.block + 1);
        send_block(t);
        return;
    }
    log_message(log_category::prov, 8, "TFTP: Transfer finished successfully");
    remove_transfer(t.socket.local_port());
}

void error_input(tftp_transfer& t, const str& datagram) {
    int32_t code = read_u16(datagram, 2);
    str message = datagram.mid(4);
    if (!message.empty() && message.at(message.length() - 1) == 0) message = message.left(message.length() - 1);
    log_message(log_category::prov, code == 0 ? 9 : 5, "TFTP: Received error %d: %s", format_arg_int(code),
                format_arg_str(message));
    remove_transfer(t.socket.local_port());
}

void fill_transfers(poll_set& set) {
    for (const tftp_transfer& t : tftp_transfers())
        if (t.socket.is_open()) set.add(t.socket.fd(), true, false);
}

void serve_transfers(poll_set& set, uint64_t) {
    std::vector<int32_t> ready;
    for (const tftp_transfer& t : tftp_transfers())
        if (t.socket.is_open() && set.readable(t.socket.fd())) ready.push_back(t.socket.local_port());
    str datagram;
    ip_adr source;
    for (int32_t port : ready) {
        for (int32_t n = 0; n < datagrams_per_pass; ++n) {
            tftp_transfer* t = find_tftp_transfer(port);
            if (!t || !t->socket.receive(datagram, source)) break;
            if (!datagram.empty()) tftp_transfer_input(*t, datagram, source);
        }
    }
}
}  // namespace

tftp_transfer::~tftp_transfer() {
    if (from_file && fd >= 0) ::close(fd);
    close_timer.clear();
    retransmit_timer.clear();
}

std::list<tftp_transfer>& tftp_transfers() {
    static std::list<tftp_transfer> transfers;
    return transfers;
}

tftp_transfer* find_tftp_transfer(int32_t port) {
    for (tftp_transfer& t : tftp_transfers())
        if (t.socket.local_port() == port) return &t;
    return nullptr;
}

str text_before_nul(const str& text) {
    int nul = text.find_char('\0');
    return nul < 0 ? str() : text.left(nul);
}

void tftp_receive(udp_socket& server, const str& datagram, const ip_adr& source) {
    if (datagram.length() < 2 || datagram.at(0) != 0) return;
    if (datagram.at(1) == 1)
        read_request(server, datagram, source);
    else if (datagram.at(1) == 2)
        write_request(server, datagram, source);
}

void tftp_transfer_input(tftp_transfer& t, const str& datagram, const ip_adr& source) {
    if (datagram.length() < 4 || datagram.at(0) != 0) return;
    if (!(source == t.peer)) {
        log_message(log_category::prov, 7, "TFTP: Dropping datagram from %s on the transfer of %s",
                    format_arg_ip_adr(source), format_arg_ip_adr(t.peer));
        return;
    }
    switch (datagram.at(1)) {
        case 4:
            ack_input(t, datagram);
            return;
        case 3:
            data_input(t, datagram);
            return;
        case 5:
            error_input(t, datagram);
            return;
        default:
            return;
    }
}

void tftp_retransmit(int32_t port) {
    location_scope scope("TFTP retransmit");
    tftp_transfer* t = find_tftp_transfer(port);
    if (!t) return;
    if (++t->retries > tftp_transmissions) {
        log_message(log_category::prov, 3, "TFTP: Retransmit timeout on %s", format_arg_ip_adr(t->peer));
        remove_transfer(port);
        return;
    }
    send_to_peer(*t, t->last_packet);
    t->retransmit_timer.callback(http_thread_queue, s_to_ns(tftp_retransmit_s),
                                 callback_argument(tftp_retransmit, port));
}

void tftp_close_port(int32_t port) {
    location_scope scope("Close TFTP port");
    if (!find_tftp_transfer(port)) return;
    log_message(log_category::prov, 7, "Close TFTP port %d", format_arg_int(port));
    remove_transfer(port);
}

poll_source_row tftp_transfer_poll_row() {
    poll_source_row row;
    row.fill = fill_transfers;
    row.serve = serve_transfers;
    return row;
}
