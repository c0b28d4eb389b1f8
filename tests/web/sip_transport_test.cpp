// The SIP transport of the control half against real peers on loopback,
// in a network namespace of the test's own: sipp as user agent client over
// UDP and TCP and as user agent server, python3 as STUN client and as a
// sender of broken datagrams and of pipelined and oversized streams, and
// tshark reading what went over the wire.
//
// The server half is played by a test responder, the handler of the
// receive command on the server side of the channel: it answers every
// request with 200 (a Contact with address placeholders, and for an INVITE
// an SDP body with media placeholders), asks the client with an OPTIONS of
// its own (a Via with placeholders) once the call is set up, and sends
// through `send_sip_udp` or `send_sip_tcp` on the socket or connection that
// the connection key names.  The main loop and the queue drain run in this
// thread, pass after pass, while a peer program runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "../run_command.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/split_join.h"
#include "net/listening_ports.h"
#include "sip/installs.h"
#include "sip/packet_log.h"
#include "sip/sip_receive.h"
#include "sip/sip_transmit.h"
#include "sip_peers.h"
#include "sipp_messages.h"
#include "system/blacklist.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "tests/test_util.h"
#include "web/http_request.h"
#include "web/installs.h"
#include "web/streams/sip_stream.h"

namespace {

// What the responder saw: one line per received packet, "key method-or-status".
std::vector<std::string>& transport_seen() {
    static std::vector<std::string> s;
    return s;
}

// The header lines of a message that an answer copies.
str copied_headers(const str& packet) {
    str out;
    for (const str& line : split(packet, '\n')) {
        std::string_view v = line.view();
        for (const char* name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"})
            if (v.substr(0, std::char_traits<char>::length(name)) == name) out += line + str("\n");
    }
    return out;
}

str first_word(const str& packet) {
    int blank = packet.find_char(' ');
    return blank < 0 ? packet : packet.left(blank);
}

void send_by_key(const str& key, const ip_adr& destination, const str& items, const str& media_port) {
    int colon = key.find_char(':');
    str kind = key.left(colon);
    int32_t n = key.mid(colon + 1).to_int();
    if (kind == "udp") {
        auto it = sip_udp_sockets().find(n);
        if (it != sip_udp_sockets().end()) send_sip_udp(0, no_call_port, it->second, destination, items, media_port);
    } else if (kind == "tcp" || kind == "tls") {
        auto it = connection_map().find(n);
        if (it != connection_map().end()) send_sip_tcp(it->second, 0, no_call_port, items, media_port);
    }
}

const char* const filled_contact_line = "Contact: <sip:pbx@{x-pre-adr}:{x-pre-port};transport={x-pre-trans}>\r\n";
const char* const sdp_body =
    "v=0\r\no=pbx 1 1 IN {x-pre-ipv} {x-pre-adrs}\r\ns=-\r\nc=IN {x-pre-ipv} {x-pre-adrs}\r\nt=0 0\r\n"
    "m=audio {x-pre-lport} RTP/AVP 0\r\na=rtcp:{x-pre-cport}\r\n";

// The server side: the handler of command 38.
void responder(const str& payload) {
    msg_fields f(payload);
    str key = f.text(msg_tag::key), packet = f.text(msg_tag::packet);
    msg_fields s = f.nested(msg_tag::source_address);
    ip_adr source = ip_adr::from_bytes(s.text(msg_tag::address), s.to_int(msg_tag::transport_port));
    str word = first_word(packet);
    transport_seen().push_back(text(key.left(key.find_char(':'))) + " " +
                               text(word == "SIP/2.0" ? packet.substr(8, 3) : word));
    if (word == "SIP/2.0" || packet.empty()) return;
    if (word == "ACK") {
        // Ask the client in its call: a request of our own, with a Via to
        // be filled.
        str call_id = header_value(packet, str("Call-ID"), str("i"), ':', whitespace_str);
        str items = msg_item(msg_tag::start_line, str("OPTIONS sip:alice@%s SIP/2.0\r\n", format_arg_str(source.to_string()))) +
                    msg_item(msg_tag::filled_line, str("Via: SIP/2.0/{x-pre-trans} {x-pre-adr}:{x-pre-port};branch=z9hG4bK-opt1\r\n")) +
                    msg_item(msg_tag::plain_line, str("From: <sip:pbx@example.com>;tag=pbx1\r\nTo: <sip:alice@example.com>\r\n"
                                     "Call-ID: %s\r\nCSeq: 7 OPTIONS\r\nMax-Forwards: 70\r\n",
                                     format_arg_str(call_id))) +
                    msg_item(msg_tag::length_name, str("Content-Length")) + msg_item(msg_tag::cseq_method, str("OPTIONS"));
        send_by_key(key, source, items, str());
        return;
    }
    str items = msg_item(msg_tag::start_line, str("SIP/2.0 200 OK\r\n")) +
                msg_item(msg_tag::plain_line, copied_headers(packet)) +
                msg_item(msg_tag::filled_line, str(filled_contact_line));
    str media;
    if (word == "INVITE") {
        items += msg_item(msg_tag::plain_line, str("Content-Type: application/sdp\r\n")) + msg_item(msg_tag::length_name, str("Content-Length")) +
                 msg_item(msg_tag::body, str(sdp_body));
        media = str("40000");
    } else {
        items += msg_item(msg_tag::length_name, str("Content-Length"));
    }
    items += msg_item(msg_tag::cseq_method, word);
    send_by_key(key, source, items, media);
}

// The scenario of the sipp client: REGISTER, INVITE with SDP, ACK, the
// responder's OPTIONS answered, BYE.  The answers' Contact, the body and
// the OPTIONS' Via must carry our address, port and transport.
std::string client_scenario(int port, const char* transport) {
    // In XML attributes: '.' stands for the angle brackets.
    std::string contact = std::string("^ *.sip:pbx@127\\.0\\.0\\.1:") + std::to_string(port) + ";transport=" +
                          transport + ".$";
    std::string via = std::string("^ *SIP/2\\.0/") + transport + " 127\\.0\\.0\\.1:" + std::to_string(port) + ";branch=";
    std::string check_contact = "<action><ereg regexp=\"" + contact +
                                "\" search_in=\"hdr\" header=\"Contact:\" check_it=\"true\" assign_to=\"c\"/></action>";
    const std::string retrans = " retrans=\"500\"", alice = "<sip:alice@example.com>";
    const std::string at_bob = "sip:bob@[remote_ip]:[remote_port]";
    const std::string in_call = sipp_caller_ids("To: <sip:bob@example.com>[peer_tag_param]", alice);
    const std::string alice_contact = sipp_contact("alice", ";transport=[transport]");
    return sipp_scenario(
        "transport client",
        send_request({.method = "REGISTER",
                      .ids = sipp_caller_ids("To: " + alice, alice),
                      .uri = "sip:[remote_ip]:[remote_port]",
                      .headers = alice_contact,
                      .send_attributes = retrans}) +
            "  <recv response=\"200\">" + check_contact + "</recv>\n" +
            send_request({.method = "INVITE",
                          .ids = sipp_caller_ids("To: <sip:bob@example.com>", alice),
                          .uri = at_bob,
                          .headers = alice_contact,
                          .body = sipp_sdp("alice 1 1", "m=audio [auto_media_port] RTP/AVP 0\n"),
                          .send_attributes = retrans}) +
            R"(  <recv response="200" rrs="true"><action>
    <ereg regexp=")" + contact + R"(" search_in="hdr" header="Contact:" check_it="true" assign_to="d"/>
    <ereg regexp="c=IN IP4 127\.0\.0\.1" search_in="body" check_it="true" assign_to="e"/>
    <ereg regexp="m=audio 40000 RTP/AVP 0" search_in="body" check_it="true" assign_to="f"/>
    <ereg regexp="a=rtcp:40001" search_in="body" check_it="true" assign_to="g"/>
  </action></recv>
)" + send_request({.method = "ACK", .ids = in_call, .uri = at_bob}) +
            R"(  <recv request="OPTIONS"><action>
    <ereg regexp=")" + via + R"(" search_in="hdr" header="Via:" check_it="true" assign_to="h"/>
  </action></recv>
)" + sipp_ok() +
            send_request({.method = "BYE", .cseq = 2, .ids = in_call, .uri = at_bob, .send_attributes = retrans}) +
            "  <recv response=\"200\"/>\n  <Reference variables=\"c,d,e,f,g,h\"/>\n");
}

// A sipp server that takes one OPTIONS whose Via names our UDP socket.
std::string server_scenario(int port) {
    return sipp_scenario("transport server", R"(  <recv request="OPTIONS"><action>
    <ereg regexp="^ *SIP/2\.0/udp 127\.0\.0\.1:)" + std::to_string(port) +
                                                 R"(;branch=" search_in="hdr" header="Via:" check_it="true" assign_to="v"/>
  </action></recv>
)" + sipp_ok() + "  <Reference variables=\"v\"/>\n");
}

// One request of the method from mallory, answered 200.
std::string request_only(const char* method) {
    const std::string mallory = "<sip:mallory@example.com>";
    return sipp_scenario(method, send_request({.method = method,
                                               .ids = sipp_caller_ids("To: " + mallory, mallory),
                                               .uri = "sip:[remote_ip]:[remote_port]"}) +
                                     "  <recv response=\"200\"/>\n");
}

class sip_transport_test : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        transport_seen().clear();
        set_srv_command_handler(srv_command::soap_receive_packet, responder);
        udp_socket& s = sip_udp_sockets()[0];
        ASSERT_TRUE(s.open(0, parse_ip_address(str("127.0.0.1"))));
        udp_port = s.local_port();
        listener_entry& l = listener_list().emplace_back();
        l.type = listener_protocol::sip;
        ASSERT_TRUE(l.listener.listen(0, parse_ip_address(str("127.0.0.1"))));
        tcp_port = l.port();
    }
    int udp_port = 0;
    int tcp_port = 0;
    sip_capture capture;
};
}  // namespace

TEST_F(sip_transport_test, a_sipp_client_over_udp_and_tcp_gets_filled_answers_and_requests) {
    ASSERT_TRUE(capture.start(udp_port, tcp_port));
    write_text("client_udp.xml", client_scenario(udp_port, "udp"));
    write_text("client_tcp.xml", client_scenario(tcp_port, "tcp"));
    int status = -1;
    std::string out = serve_while(sipp("-sf client_udp.xml -m 1 -t u1 -i 127.0.0.1 -p " +
                                       std::to_string(claimed_loopback_port()) + " 127.0.0.1:" +
                                       std::to_string(udp_port)),
                                  &status);
    EXPECT_EQ(out, "0\n") << run_command("cat sipp_errors.log");
    out = serve_while(sipp("-sf client_tcp.xml -m 1 -t t1 -i 127.0.0.1 -p " + std::to_string(claimed_loopback_port()) +
                           " 127.0.0.1:" + std::to_string(tcp_port)),
                      &status);
    EXPECT_EQ(out, "0\n") << run_command("cat sipp_errors.log");
    // A sipp server asked by the responder over UDP.
    write_text("server.xml", server_scenario(udp_port));
    int uas_port = claimed_loopback_port();
    FILE* server = popen(sipp("-sf server.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port)).c_str(), "r");
    ASSERT_TRUE(serve_until_udp_bound(uas_port));
    str items = msg_item(msg_tag::start_line, str("OPTIONS sip:uas@127.0.0.1 SIP/2.0\r\n")) +
                msg_item(msg_tag::filled_line, str("Via: SIP/2.0/{x-pre-trans} {x-pre-adr}:{x-pre-port};branch=z9hG4bK-uas1\r\n")) +
                msg_item(msg_tag::plain_line, str("From: <sip:pbx@example.com>;tag=p2\r\nTo: <sip:uas@example.com>\r\n"
                                 "Call-ID: uas-1@pbx\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n")) +
                msg_item(msg_tag::length_name, str("Content-Length")) + msg_item(msg_tag::cseq_method, str("OPTIONS"));
    send_sip_udp(0, no_call_port, sip_udp_sockets()[0],
                 ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), uas_port), items, str());
    std::string server_out = serve_until_done(server);
    EXPECT_EQ(server_out, "0\n") << run_command("cat sipp_errors.log");
    // The sipp server's answer is the last packet.
    EXPECT_TRUE(capture.until("branch=z9hG4bK-uas1", 4));
    capture.stop();

    // What the responder got, in order, from both transports.
    std::string got;
    for (const std::string& s : transport_seen()) got += s + ",";
    // The TCP client's connection closes after its BYE: an empty packet.
    EXPECT_EQ(got, "udp REGISTER,udp INVITE,udp ACK,udp 200,udp BYE,tcp REGISTER,tcp INVITE,tcp ACK,tcp 200,tcp BYE,"
                   "tcp ,udp 200,");

    // On the wire: every Content-Length counts its body, and no placeholder
    // is left.  Each SIP message of the dissection opens with its header
    // field; its body field, when it has one, gives the body's size.
    std::vector<std::pair<int, int>> lengths;  // announced, body
    auto attribute = [&](size_t field, const char* name) {
        size_t at = capture.pdml.find(std::string(" ") + name + "=\"", field);
        size_t start = at + std::strlen(name) + 3;
        return capture.pdml.substr(start, capture.pdml.find('"', start) - start);
    };
    for (size_t at = capture.pdml.find("name=\"sip.msg_hdr\""); at != std::string::npos;) {
        size_t next = capture.pdml.find("name=\"sip.msg_hdr\"", at + 1);
        size_t length = capture.pdml.find("name=\"sip.Content-Length\"", at);
        size_t body = capture.pdml.find("name=\"sip.msg_body\"", at);
        int announced = length < next ? std::stoi(attribute(length, "show")) : -1;
        int size = body < next ? std::stoi(attribute(body, "size")) : 0;
        lengths.emplace_back(announced, size);
        at = next;
    }
    EXPECT_GE(lengths.size(), 20u);  // 9 over UDP and 9 over TCP with the client, 2 with the server
    int bodies = 0;
    for (const auto& [announced, size] : lengths) {
        EXPECT_EQ(announced, size);
        if (size > 0) ++bodies;
    }
    EXPECT_EQ(bodies, 4);  // the two INVITEs and our two answers
    EXPECT_EQ(capture.pdml.find("{x-pre-"), std::string::npos);
    EXPECT_NE(capture.pdml.find("sip:pbx@127.0.0.1:" + std::to_string(tcp_port) + ";transport=tcp"), std::string::npos);
    EXPECT_NE(capture.pdml.find("sip:pbx@127.0.0.1:" + std::to_string(udp_port) + ";transport=udp"), std::string::npos);
    // Our answers' SDP, filled for the media port.
    EXPECT_NE(capture.pdml.find("show=\"audio 40000 RTP/AVP 0\""), std::string::npos);
    EXPECT_NE(capture.pdml.find("show=\"rtcp:40001\""), std::string::npos);
    EXPECT_NE(capture.pdml.find("SIP/2.0/udp 127.0.0.1:" + std::to_string(udp_port) + ";branch=z9hG4bK-uas1"),
              std::string::npos);
}

// INVITEs count 32 units each: five from one unlisted address within
// blacklist_period blacklist it.  REGISTERs count nothing on arrival (every
// phone's first one is challenged; the registrar counts wrong passwords).
TEST_F(sip_transport_test, sipp_invites_from_one_address_blacklist_it_unless_it_is_listed) {
    log_capture log(log_category::app, 4);
    write_text("invite.xml", request_only("INVITE"));
    write_text("register.xml", request_only("REGISTER"));
    std::string target = " 127.0.0.1:" + std::to_string(udp_port);
    // A listed address is never counted.
    ipfilter_add_manual(ip_adr::from_bytes(parse_ip_address(str("127.0.0.2")), 0), 32, true, 1);
    int status = -1;
    std::string out = serve_while(sipp("-sf invite.xml -m 12 -l 1 -r 200 -t u1 -i 127.0.0.2 -p " +
                                       std::to_string(claimed_loopback_port()) + target),
                                  &status);
    EXPECT_EQ(out, "0\n") << run_command("cat sipp_errors.log");
    out = serve_while(sipp("-sf register.xml -m 12 -l 1 -r 200 -t u1 -i 127.0.0.1 -p " +
                           std::to_string(claimed_loopback_port()) + target),
                      &status);
    EXPECT_EQ(out, "0\n") << run_command("cat sipp_errors.log");
    EXPECT_EQ(log.text(), "");
    // Five from one unlisted address and port within blacklist_period.
    out = serve_while(sipp("-sf invite.xml -m 5 -l 1 -r 200 -t u1 -i 127.0.0.1 -p " +
                           std::to_string(claimed_loopback_port()) + target),
                      &status);
    EXPECT_EQ(out, "0\n") << run_command("cat sipp_errors.log");
    EXPECT_EQ(log.text(),
              "The IP address 127.0.0.1 has been blacklisted for 60 minutes because there were 10 unsuccessful "
              "authentication attempts.\n");
    EXPECT_NE(text(ipfilter_entries_json())
                  .find("{\"adr\":\"127.0.0.1\",\"port\":0,\"mask\":32,\"type\":\"udp\",\"duration\":3600,"
                        "\"enabled\":false,\"comment\":\"INVITE mallory@example.com\"}"),
              std::string::npos)
        << text(ipfilter_entries_json());
    EXPECT_EQ(text(ipfilter_entries_json()).find("\"adr\":\"127.0.0.2\",\"port\""), std::string::npos);
    // Later packets from any port of the address go unanswered.
    size_t handed_over = transport_seen().size();
    out = serve_while(sipp("-sf register.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(claimed_loopback_port()) +
                               target,
                           300),
                      &status);
    EXPECT_EQ(out, "1\n");
    EXPECT_EQ(transport_seen().size(), handed_over);
    // The listed address still is served.
    out = serve_while(
        sipp("-sf register.xml -m 1 -t u1 -i 127.0.0.2 -p " + std::to_string(claimed_loopback_port()) + target), &status);
    EXPECT_EQ(out, "0\n");
}

TEST_F(sip_transport_test, a_stun_binding_request_learns_its_source_address) {
    std::string out = python("stun.py", R"(import os, socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(5)
s.bind(('127.0.0.1', 0))
tid = os.urandom(12)
s.sendto(struct.pack('!HHI', 1, 0, 0x2112A442) + tid, ('127.0.0.1', int(sys.argv[1])))
d, a = s.recvfrom(2048)
kind, length, cookie = struct.unpack('!HHI', d[:8])
mapped = None
i = 20
while i + 4 <= len(d):
    t, n = struct.unpack('!HH', d[i:i + 4])
    v = d[i + 4:i + 4 + n]
    if t == 1:
        family, port = struct.unpack('!xBH', v[:4])
        mapped = (socket.inet_ntoa(v[4:8]), port)
    i += 4 + n + (-n % 4)
print(hex(kind), hex(cookie), d[8:20] == tid, length == len(d) - 20, mapped == s.getsockname(), a[1])
)",
                             udp_port);
    EXPECT_EQ(out, "0x101 0x2112a442 True True True " + std::to_string(udp_port) + "\n");
    EXPECT_TRUE(transport_seen().empty());
}

TEST_F(sip_transport_test, broken_datagrams_are_dropped_and_the_socket_keeps_serving) {
    log_capture log(log_category::sip, 9);
    std::string out = python("broken.py", R"(import socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(5)
to = ('127.0.0.1', int(sys.argv[1]))
s.sendto(b'\r\n\r\n', to)
s.sendto(b'ab', to)
s.sendto(struct.pack('!HHI', 0x0111, 0, 0x2112A442) + b'x' * 12, to)
s.sendto(b'INVITE sip:b@x SIP/2.0\r\nContent-Length: 0\r\n', to)
s.sendto(b'INVITE sip:b@x SIP/2.0\r\nContent-Length: 10\r\n\r\nabc', to)
s.sendto(b'OPTIONS sip:b@x SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK7\r\nCall-ID: k\r\n'
         b'CSeq: 9 OPTIONS\r\nContent-Length: 0\r\n\r\n', to)
d, a = s.recvfrom(4096)
print(d.split(b'\r\n')[0].decode(), [l for l in d.split(b'\r\n') if l.startswith(b'CSeq')][0].decode())
)",
                             udp_port);
    EXPECT_EQ(out, "SIP/2.0 200 OK CSeq: 9 OPTIONS\n");
    std::string lines = log.text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("Illegal pdu(127.0.0.1:"), std::string::npos) << lines;
    EXPECT_NE(lines.find("=43): 494e56495445"), std::string::npos) << lines;  // no end of the header block
    EXPECT_NE(lines.find("=49): 494e56495445"), std::string::npos) << lines;  // 3 of 10 body bytes
    ASSERT_EQ(transport_seen().size(), 1u);
    EXPECT_EQ(transport_seen()[0], "udp OPTIONS");
}

TEST_F(sip_transport_test, a_tcp_stream_is_cut_into_messages_in_order_and_closed_when_it_runs_over) {
    std::string out = python("pipelined.py", R"(import socket, sys
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
c.settimeout(5)
head = 'SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bK{0}\r\nFrom: <sip:t@x>;tag=1\r\nTo: <sip:a@x>\r\n' \
       'Call-ID: p1\r\nCSeq: {0} {1}\r\n'
m1 = 'OPTIONS sip:a@x ' + head.format(1, 'OPTIONS') + 'Content-Length: 0\r\n\r\n'
m2 = 'INFO sip:a@x ' + head.format(2, 'INFO') + 'Content-Length: 5\r\n\r\nhello'
c.sendall(('\r\n\r\n' + m1 + m2).encode())
got = b''
while got.count(b'CSeq:') < 2 or not got.endswith(b'\r\n\r\n'):
    got += c.recv(4096)
print('|'.join(l.decode() for l in got.split(b'\r\n') if l.startswith(b'CSeq')))
)",
                             tcp_port);
    EXPECT_EQ(out, "CSeq: 1 OPTIONS|CSeq: 2 INFO\n");
    // Besides the messages, each closed connection hands over an empty packet.
    auto messages = [] {
        std::vector<std::string> m;
        for (const std::string& s : transport_seen())
            if (s != "tcp ") m.push_back(s);
        return m;
    };
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], "tcp OPTIONS");
    EXPECT_EQ(messages()[1], "tcp INFO");
    out = python("oversized.py", R"(import socket, sys
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
c.settimeout(5)
try:
    c.sendall(b'OPTIONS sip:a@x SIP/2.0\r\n' + b'A' * 65536)
    print('closed' if c.recv(10) == b'' else 'answered')
except (ConnectionResetError, BrokenPipeError):
    print('closed')
)",
                 tcp_port);
    EXPECT_EQ(out, "closed\n");
    EXPECT_EQ(messages().size(), 2u);
}
