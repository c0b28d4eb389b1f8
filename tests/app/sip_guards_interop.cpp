// The guards of the registrar and the automatic blacklisting against the
// server program, with sipp on loopback: a REGISTER refused before
// authentication registers nothing, and wrong passwords over UDP blacklist
// the address over TCP too (the phones behind one address that register
// correctly: load_guards_interop.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "../peer_process.h"
#include "../run_command.h"
#include "../standards_data.h"
#include "../test_thread.h"
#include "../web/sipp_messages.h"
#include "extension_caller.h"
#include "guard_server.h"

namespace {

class sip_guards : public guard_server {};

// 41 sends a REGISTER without credentials and is challenged; from that very
// port it then sends a MESSAGE to 40, refused as from a sender nobody
// vouches for, and an OPTIONS, which an unregistered source gets no answer
// to (out_of_dialog_options is off).  Each request is a sipp call of its
// own (sipp knows answers by their Call-ID), all from one port.
TEST_F(sip_guards, a_challenged_register_makes_its_source_no_registered_phone) {
    ASSERT_TRUE(start(nullptr)) << logs();
    const int port = free_port_block(phone_ports_start(), 1, 1);
    ASSERT_NE(port, 0);
    // The request of the method from 41 to `to`; retransmitted, unless it
    // is to get no answer.
    auto request = [](const char* method, const char* to, const std::string& rest) {
        return std::string("  <send") + (std::string(method) == "OPTIONS" ? "" : " retrans=\"500\"") + "><![CDATA[\n" +
               method + " sip:" + to +
               "@pbx.example SIP/2.0\nVia: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport\n"
               "From: <sip:41@pbx.example>;tag=[call_number]\nTo: <sip:" +
               to + "@pbx.example>\nCall-ID: [call_id]\nCSeq: 1 " + method + "\nMax-Forwards: 70\n" + rest +
               "]]></send>\n";
    };
    const std::string options = "-t u1 -m 1 -p " + std::to_string(port) + " -recv_timeout 5000";
    EXPECT_EQ(sipp("register",
                   sipp_scenario("register", request("REGISTER", "41",
                                                     "Contact: <sip:41@[local_ip]:[local_port]>\nExpires: 600\n" +
                                                         sipp_content("", "")) +
                                                 "  <recv response=\"401\"/>\n"),
                   options, 30),
              0)
        << sipp_log("register") << logs();
    EXPECT_EQ(sipp("message",
                   sipp_scenario("message", request("MESSAGE", "40", sipp_content("text/plain", "hello\n")) +
                                                "  <recv response=\"403\"/>\n"),
                   options, 30),
              0)
        << sipp_log("message") << logs();
    // A 200 leads on to an answer that never comes.
    EXPECT_EQ(sipp("options",
                   sipp_scenario("options", request("OPTIONS", "40", sipp_content("", "")) +
                                                "  <recv response=\"200\" timeout=\"2000\" ontimeout=\"9\"/>\n"
                                                "  <recv response=\"999\" timeout=\"100\"/>\n  <label id=\"9\"/>\n"
                                                "  <nop><action><log message=\"no answer\"/></action></nop>\n"),
                   options, 30),
              0)
        << sipp_log("options") << logs();
}

// Ten wrong passwords for 40 over UDP blacklist the address (the log names
// the address alone); a REGISTER over TCP with the right password is then
// not served either: sent, and never answered.
TEST_F(sip_guards, wrong_passwords_over_udp_blacklist_the_address_on_every_transport) {
    ASSERT_TRUE(start(nullptr, "<blacklist_period>10000</blacklist_period>")) << logs();
    const std::string reg = sipp_scenario("register", sipp_register("40", 40040));
    const int port = free_port_block(phone_ports_start(), 1, 1);
    ASSERT_NE(port, 0);
    sipp("wrong", reg, "-t u1 -p " + std::to_string(port) + " -s 40 -au 40 -ap wrong -r 20 -m 12 -recv_timeout 2000",
         30);
    EXPECT_EQ(server.log_count_within("The IP address 127.0.0.1 has been blacklisted", 5), 1) << logs();
    // sipp's own start is checked first: a sipp that could not bind its
    // port or connect fails too, and is no refusal of the server's.
    const int right = sipp("right", reg, "-t t1 -s 40 -au 40 -ap secret40 -m 1 -recv_timeout 3000", 30);
    ASSERT_TRUE(sipp_sent("right")) << "sipp sent its REGISTER over TCP" << sipp_log("right");
    EXPECT_EQ(right, 1) << "its one call failed" << sipp_log("right") << logs();
    EXPECT_NE(sipp_log("right").find("receive timeout on message register"), std::string::npos)
        << "the REGISTER went unanswered" << sipp_log("right");
    EXPECT_EQ(successful_calls("right"), 0) << sipp_log("right");
    EXPECT_EQ(sipp_log("right").find("SIP/2.0 401"), std::string::npos) << "no challenge over TCP" << sipp_log("right");
}

// A caller on no list (40, not registered) makes six calls to 41, who is
// not registered either (480), two a second, while the server stands still
// for two seconds in the middle, as a loaded machine may hold it: the calls
// it answers late are not added up to a blacklisting (each call's INVITE
// with credentials answers the challenge of the one before it and is judged
// by its digest), and every call gets its answer.  The stall begins once
// the server has taken the second call, whenever a busy machine lets sipp
// get that far.
TEST_F(sip_guards, calls_that_a_stalled_server_answers_late_are_no_failed_attempts) {
    ASSERT_TRUE(start(nullptr)) << logs();
    const int port = free_port_block(phone_ports_start(), 1, 1);
    ASSERT_NE(port, 0);
    const std::string caller = ext_scenario(ext_invite + "  <recv response=\"480\"/>\n" + ext_ack(false));
    bool stalled = false;
    std::thread stall = test_thread([&] {
        for (int n = 0; n < 1200 && server.log_count("New call created with Call-ID 2-") == 0; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (server.log_count("New call created with Call-ID 2-") == 0) return;
        stalled = true;
        kill(server.pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        kill(server.pid, SIGCONT);
    });
    const int called = sipp("caller", caller,
                            "-t u1 -m 6 -r 2 -p " + std::to_string(port) +
                                " -au 40 -ap secret40 -auth_uri 41@pbx.example -recv_timeout 20000",
                            90);
    stall.join();
    EXPECT_TRUE(stalled) << "the server took no second call" << logs();
    EXPECT_EQ(called, 0) << sipp_log("caller") << logs();
    EXPECT_EQ(successful_calls("caller"), 6) << sipp_log("caller");
    EXPECT_EQ(server.log_count("has been blacklisted"), 0) << logs();
}

// RFC 3261 section 17.2.2: a repeated REGISTER gets the answer already
// sent, byte for byte.  A phone over UDP (python3, the same bytes each
// time) sends its REGISTER, the same again after the challenge came, its
// answer, and that again after the 200 came: the repeats get the same 401
// (nonce, To tag) and the same 200 (expiry, Date).
TEST_F(sip_guards, a_repeated_register_gets_the_answer_already_sent) {
    ASSERT_TRUE(start(nullptr)) << logs();
    std::ofstream(server.dir + "/repeat.py")
        << "import hashlib, re, socket, sys\n"
           "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
           "s.bind(('127.0.0.1', 0))\n"
           "s.settimeout(10.0)\n"
           "local = s.getsockname()[1]\n"
           "def register(cseq, auth=''):\n"
           "    return ('REGISTER sip:pbx.example SIP/2.0\\r\\n'\n"
           "            'Via: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-rep%d;rport\\r\\n'\n"
           "            'From: <sip:40@pbx.example>;tag=rep\\r\\nTo: <sip:40@pbx.example>\\r\\n'\n"
           "            'Call-ID: repeat@phone\\r\\nCSeq: %d REGISTER\\r\\n'\n"
           "            'Contact: <sip:40@127.0.0.1:%d>\\r\\nExpires: 600\\r\\nMax-Forwards: 70\\r\\n'\n"
           "            '%sContent-Length: 0\\r\\n\\r\\n' % (local, cseq, cseq, local, auth)).encode()\n"
           "def exchange(request):\n"
           "    s.sendto(request, ('127.0.0.1', int(sys.argv[1])))\n"
           "    while True:\n"
           "        answer = s.recv(65535)\n"
           "        if not answer.startswith(b'SIP/2.0 1'):\n"
           "            return answer\n"
           "def same(first, again):\n"
           "    return 'same' if again == first else 'another:\\n%s\\nthen\\n%s' % (first.decode(), again.decode())\n"
           "md5 = lambda text: hashlib.md5(text.encode()).hexdigest()\n"
           "challenge = exchange(register(1))\n"
           "print(challenge.split(b'\\r\\n')[0].decode(), same(challenge, exchange(register(1))))\n"
           "realm, nonce = re.search(rb'realm=\"([^\"]*)\",nonce=\"([^\"]*)\"', challenge).groups()\n"
           "realm, nonce = realm.decode(), nonce.decode()\n"
           "response = md5('%s:%s:%s' % (md5('40:%s:secret40' % realm), nonce, md5('REGISTER:sip:pbx.example')))\n"
           "auth = ('Authorization: Digest username=\"40\",realm=\"%s\",nonce=\"%s\",uri=\"sip:pbx.example\",'\n"
           "        'response=\"%s\",algorithm=MD5\\r\\n' % (realm, nonce, response))\n"
           "ok = exchange(register(2, auth))\n"
           "print(ok.split(b'\\r\\n')[0].decode(), same(ok, exchange(register(2, auth))))\n";
    EXPECT_EQ(run_command("timeout 60 " + std::string(debian_python3) + " " + server.dir + "/repeat.py " +
                          std::to_string(server.port) + " 2>&1"),
              "SIP/2.0 401 Authentication Required same\nSIP/2.0 200 Ok same\n")
        << logs();
}

// A phone whose REGISTER crossed its challenge, as on a slow path (a
// loaded phone, a long way): the answers take 700 ms to reach sipp, which
// repeats the REGISTER after 500 ms, so the repeat reaches the registrar
// after the challenge went.  sipp answers the challenge and then gets the
// 401 to the repeat: the one it has, which it takes as a repetition, not a
// second challenge that ends the registration.  The slow path is a
// python3 relay that holds each answer 700 ms.
TEST_F(sip_guards, a_register_that_crossed_its_challenge_is_answered) {
    ASSERT_TRUE(start(nullptr)) << logs();
    const int port = free_port_block(phone_ports_start(), 2, 1);
    ASSERT_NE(port, 0);
    const int relay = port + 1;
    std::ofstream(server.dir + "/relay.py") << "import select, socket, sys, time\n"
                                               "front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                               "front.bind(('127.0.0.1', int(sys.argv[1])))\n"
                                               "back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                               "back.bind(('127.0.0.1', 0))\n"
                                               "server = ('127.0.0.1', int(sys.argv[2]))\n"
                                               "phone, held = None, []\n"
                                               "while True:\n"
                                               "    wait = max(0.0, held[0][0] - time.time()) if held else 1.0\n"
                                               "    for s in select.select([front, back], [], [], wait)[0]:\n"
                                               "        data, source = s.recvfrom(65535)\n"
                                               "        if s is front:\n"
                                               "            phone = source\n"
                                               "            back.sendto(data, server)\n"
                                               "        else:\n"
                                               "            held.append((time.time() + 0.7, data))\n"
                                               "    while held and held[0][0] <= time.time():\n"
                                               "        front.sendto(held.pop(0)[1], phone)\n";
    peer_process path;
    ASSERT_TRUE(
        path.start({debian_python3, server.dir + "/relay.py", std::to_string(relay), std::to_string(server.port)},
                   server.dir + "/relay.log"));
    for (int n = 0; n < 200 && !udp_port_bound(relay); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(udp_port_bound(relay)) << case_file_text(server.dir + "/relay.log");
    // A phone's REGISTER, repeated every 500 ms until an answer comes.
    std::string phone = sipp_register("40", port);
    for (size_t at = phone.find("<send>"); at != std::string::npos; at = phone.find("<send>", at))
        phone.replace(at, 6, "<send retrans=\"500\">");
    EXPECT_EQ(sipp("crossed", sipp_scenario("crossed", phone),
                   "-t u1 -m 3 -l 1 -p " + std::to_string(port) + " -s 40 -au 40 -ap secret40 -recv_timeout 10000", 60,
                   relay),
              0)
        << sipp_log("crossed") << logs();
}

// A scanner learns nothing of which user names exist: a REGISTER and an
// INVITE of the extension 40, of the attendant 70 (an account that cannot
// register) and of the unknown 4711 are each challenged with a nonce and,
// answered with a password, refused as a wrong password is (sipp); svwar
// finds no extension, by REGISTER or by INVITE.  The scanners' user agents
// are not ignored here, and the address is not blacklisted for the case's
// few dozen failures.
TEST_F(sip_guards, every_user_name_is_challenged_and_refused_alike) {
    const std::string settings =
        "<blacklist_user_agent>none-here</blacklist_user_agent><blacklist_attempts>10000</blacklist_attempts>";
    ASSERT_TRUE(start([](int32_t domain, int32_t, int32_t) {
        int32_t row = 0;
        kind_account(domain, "70", "attendants", row);
        // svwar writes the address it scans as the host of its users.
        db_table& aliases = memory_table(table_id::domain_alias);
        const int32_t alias = aliases.new_row(false);
        aliases.set(alias, str("name"), str("localhost"), db_write::none);
        aliases.set(alias, str("domain"), str(domain, 0), db_write::notify);
    }, settings)) << logs();
    const int port = free_port_block(phone_ports_start(), 1, 1);
    ASSERT_NE(port, 0);
    auto request = [](const char* method, const std::string& user, const char* cseq, const char* authorization) {
        const bool invite = std::string(method) == "INVITE";
        return std::string("  <send retrans=\"500\"><![CDATA[\n") + method + " sip:" + (invite ? "41" : user) +
               "@pbx.example SIP/2.0\nVia: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport\n"
               "From: <sip:" + user + "@pbx.example>;tag=[call_number]\nTo: <sip:" + (invite ? "41" : user) +
               "@pbx.example>\nCall-ID: [call_id]\nCSeq: " + cseq + " " + method + "\nMax-Forwards: 70\n" +
               sipp_contact(user) + authorization +
               (invite ? sipp_content("application/sdp", sipp_sdp("- 1 1", sipp_pcmu_audio)) : sipp_content("", "")) +
               "]]></send>\n";
    };
    auto ack = [](const std::string& user, const char* cseq) {
        return std::string("  <send><![CDATA[\nACK sip:41@pbx.example SIP/2.0\n"
                           "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport\n"
                           "From: <sip:") + user + "@pbx.example>;tag=[call_number]\n[last_To:]\nCall-ID: [call_id]\n"
                           "CSeq: " + cseq + " ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
    };
    for (const char* method : {"REGISTER", "INVITE"}) {
        for (const std::string user : {"40", "70", "4711"}) {
            SCOPED_TRACE(std::string(method) + " of " + user);
            const bool invite = std::string(method) == "INVITE";
            // The challenge of an INVITE may come as 401 or 407; both are
            // taken, the same for every user.
            const std::string challenged = invite ? "  <recv response=\"100\" optional=\"true\"/>\n"
                                                    "  <recv response=\"407\" auth=\"true\" optional=\"true\" next=\"c\"/>\n"
                                                    "  <recv response=\"401\" auth=\"true\"/>\n  <label id=\"c\"/>\n"
                                                  : "  <recv response=\"401\" auth=\"true\"/>\n";
            const std::string name = std::string(method) + user;
            const std::string scenario =
                request(method, user, "1", "") + challenged + (invite ? ack(user, "1") : "") +
                request(method, user, "2", "[authentication]\n") +
                (invite ? "  <recv response=\"100\" optional=\"true\"/>\n" : "") + sipp_password_refused +
                (invite ? ack(user, "2") : "");
            EXPECT_EQ(sipp(name, sipp_scenario(name, scenario),
                           "-t u1 -m 1 -p " + std::to_string(port) + " -au " + user + " -ap wrong-" + user +
                               (invite ? " -auth_uri 41@pbx.example" : "") + " -recv_timeout 5000",
                           30),
                      0)
                << sipp_log(name) << logs();
        }
    }
    // svwar (sipvicious) scans 40 to 45, 70 and 4711 by each method; its
    // sanity check sees an unknown name challenged and it reports nothing.
    for (const char* method : {"REGISTER", "INVITE"}) {
        const std::string out = run_command("timeout 60 svwar -m " + std::string(method) +
                                            " -e 40-45,70,4711 -t 0.05 --maximumtime=10 -p " +
                                            std::to_string(server.port) + " 127.0.0.1 2>&1");
        EXPECT_NE(out.find("found nothing"), std::string::npos) << method << ": " << out << logs();
    }
}

// The malformed requests of RFC 4475, sent byte for byte over UDP from
// python3: each is answered once, at once, with the status the RFC gives,
// and with nothing before it (no 100, no call).
TEST_F(sip_guards, malformed_torture_requests_get_the_rfc_answer_alone) {
    const std::string corpus = std::string(CALVORN_TESTDATA) + "/sip-rfc4475/";
    if (case_file_text(corpus + "badinv01.dat").empty()) CALVORN_SKIP_WITHOUT_TESTDATA(corpus);
    ASSERT_TRUE(start(nullptr)) << logs();
    // RFC 4475 section and the answer.
    const std::pair<const char*, const char*> cases[] = {
        {"badinv01", "400"},    // 3.1.2.1: empty Via and Contact parameters
        {"multi01", "400"},     // 3.3.8: Call-ID, CSeq, To and From twice
        {"mismatch01", "400"},  // 3.1.2.17: CSeq method OPTIONS vs INVITE
        {"mismatch02", "400"},  // 3.1.2.18: unknown method, CSeq INVITE
        {"badvers", "505"},     // 3.1.2.16: SIP/7.0
    };
    std::string names, expected;
    for (const auto& [name, status] : cases) {
        names += std::string(" ") + name;
        expected += std::string(name) + " " + status + "\n";
    }
    std::ofstream(server.dir + "/torture.py") << "import socket, sys\n"
                                                 "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                                 "s.bind(('127.0.0.1', 0))\n"
                                                 "for name in sys.argv[3:]:\n"
                                                 "    s.sendto(open(sys.argv[1] + name + '.dat', 'rb').read(),"
                                                 " ('127.0.0.1', int(sys.argv[2])))\n"
                                                 "    codes = []\n"
                                                 "    s.settimeout(2.0)\n"
                                                 "    try:\n"
                                                 "        while True:\n"
                                                 "            codes.append(s.recvfrom(65535)[0].split(b' ')[1].decode())\n"
                                                 "            s.settimeout(0.3)\n"
                                                 "    except socket.timeout:\n"
                                                 "        pass\n"
                                                 "    print(name, ' '.join(codes) or '-')\n";
    EXPECT_EQ(run_command(std::string(debian_python3) + " " + server.dir + "/torture.py " + corpus + " " +
                          std::to_string(server.port) + names),
              expected)
        << logs();
}

}  // namespace
