// Stand-in for the DNS resolver's control-side clients, which replace `dispatch_dns_response`.
#include "channel/dns_answers.h"

#include "core/no_destroy.h"
#include "net/ip_adr.h"
#include "system/control_loop.h"

namespace {
udp_socket& end(int which) {
    static no_destroy<udp_socket> ends[2];
    return ends[which].value;
}

void fill(poll_set& set) { set.add(dns_answer_control_end().fd(), true, false); }

void serve(poll_set& set, uint64_t) {
    udp_socket& s = dns_answer_control_end();
    if (s.fd() >= 0 && set.readable(s.fd())) dispatch_dns_response(s);
}
}  // namespace

udp_socket& dns_answer_control_end() { return end(0); }
udp_socket& dns_answer_server_end() { return end(1); }

void open_dns_answer_pair() {
    str loopback = parse_ip_address(str("127.0.0.1"));
    udp_socket& control = dns_answer_control_end();
    udp_socket& server = dns_answer_server_end();
    control.open(0, loopback, true);
    server.open(0, loopback, true);
    control.set_destination(ip_adr::from_bytes(loopback, server.local_port()));
    server.set_destination(ip_adr::from_bytes(loopback, control.local_port()));
}

poll_source_row dns_answer_poll_row() {
    poll_source_row row;
    row.fill = fill;
    row.serve = serve;
    return row;
}

void dispatch_dns_response(udp_socket& socket) {
    str answer;
    ip_adr source;
    socket.receive(answer, source);
}
