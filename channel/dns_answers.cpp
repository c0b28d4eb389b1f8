// The loopback pair of the DNS answers and the main loop's dispatch.
#include "channel/dns_answers.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/no_destroy.h"
#include "net/ip_adr.h"

namespace {
udp_socket& dns_answer_end(int which) {
    // Both sockets are constructed on the first call, so no caller depends on the initialization
    // order of other files. `which` must be 0 or 1, since it indexes the array without a check.
    static no_destroy<udp_socket> ends[2];
    return ends[which].value;
}

void fill_dns_answers(poll_set& set) { set.add(dns_answer_control_end().fd(), true, false); }

void serve_dns_answers(poll_set& set, uint64_t) {
    udp_socket& s = dns_answer_control_end();
    // The descriptor test skips a pair that is not open. One call takes one datagram; others stay
    // in the socket for later passes.
    if (s.fd() >= 0 && set.readable(s.fd())) dispatch_dns_response(s);
}
}  // namespace

udp_socket& dns_answer_control_end() { return dns_answer_end(0); }
udp_socket& dns_answer_server_end() { return dns_answer_end(1); }

dns_answer_clients& dns_answer_clients_to_install() {
    static dns_answer_clients clients;
    return clients;
}

void open_dns_answer_pair() {
    str loopback = parse_ip_address(str("127.0.0.1"));
    udp_socket& control = dns_answer_control_end();
    udp_socket& server = dns_answer_server_end();
    // Port 0 lets the system choose a free port, so local_port() is useful only after open(). Both
    // ends must therefore be open before either destination is set.
    control.open(0, loopback, true);
    server.open(0, loopback, true);
    control.set_destination(ip_adr::from_bytes(loopback, server.local_port()));
    server.set_destination(ip_adr::from_bytes(loopback, control.local_port()));
}

poll_source_row dns_answer_poll_row() {
    poll_source_row row;
    row.fill = fill_dns_answers;
    row.serve = serve_dns_answers;
    return row;
}

void ctrl_on_dns_answer(const str& payload) { dns_answer_server_end().send(payload); }

void dispatch_dns_response(udp_socket& socket) {
    str datagram;
    ip_adr source;
    if (!socket.receive(datagram, source) || datagram.length() < 2) return;
    msg_fields f(datagram);
    str name = f.text(msg_tag::dns_name), answer = f.text(msg_tag::dns_answer), type = f.text(msg_tag::dns_type);
    str requester = f.text(msg_tag::dns_requester);
    // The split is at the first blank: "wc 12 7" gives kind "wc" and key "12 7", while a bare "wc"
    // gives an empty key.
    int blank = requester.find_char(' ');
    str kind = blank < 0 ? requester : requester.left(blank);
    str key = blank < 0 ? str() : requester.mid(blank + 1);
    const dns_answer_clients& c = dns_answer_clients_to_install();
    if (kind == "imap") {
        // The IMAP receiver takes a number, so only the key's first word counts: "imap 12 7" calls
        // it with 12. Unlike the other receivers it does not get the name asked for.
        if (c.imap) c.imap(key.field(0, ' ').to_int(), type, answer);
    } else if (kind == "wc") {
        if (c.web) c.web(key, type, name, answer);
    } else if (kind == "pc") {
        if (c.plain) c.plain(key, type, name, answer);
    } else if (kind == "email") {
        if (c.email) c.email(key, type, name, answer);
    } else if (kind == "mongodb") {
        if (c.mongodb) c.mongodb(key, type, name, answer);
    }
}
