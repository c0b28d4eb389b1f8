// A fax into 41's mailbox through the server program.  419, an alias of 41
// that its setting "fax" names as a fax number, answers as a fax machine,
// and the box turns to fax reception by one of two ways: with
// "t38_switch" "1" it switches the call to T.38 five seconds in (the caller
// keeps its audio silent, so no CNG tone can switch it first); in a
// fax-only box (mb_enable "fax") without that timer it hears the caller's
// CNG tone and switches then.
// The caller is sipp for the signalling with spandsp behind it: its audio
// fax machine on the RTP port of the offer until the server's T.38
// packets arrive, then its T.38 terminal on the UDPTL port of the answer.
// The pages arrive as a message of type "fax" whose PDF pdfinfo reads in
// the owner's e-mail from aiosmtpd; vmail_option "delete" removes it then.
// The cases skip without sipp, sox or pdfinfo.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../run_command.h"
#include "call_server.h"
#include "case_directory.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "media/codecs/g711.h"
#include "tests/media/fax_test_util.h"
#include "tests/t38_far_end.h"
#include "tests/test_thread.h"

namespace {

using namespace std::chrono_literals;

constexpr int pages_sent = 2;

// How the box turns a call to its fax number into fax reception.
struct fax_entry {
    const char* name;
    const char* mb_enable;
    const char* t38_switch;
    bool by_cng;  // the caller's audio fax machine sends (its CNG tone), else it stays silent
};
fax_entry entry;  // the case's, for `fax_rows` (which takes no captures)

// 41 takes faxes at 419 with the case's box settings; the tones it answers
// with are the real CED (2100 Hz) and a short busy tone.
void fax_rows(int32_t domain, int32_t, int32_t a41) {
    set_extension_column(a41, "fax", "419");
    set_extension_column(a41, "mb_enable", entry.mb_enable);
    set_extension_column(a41, "t38_switch", entry.t38_switch);
    set_extension_column(a41, "email_address", "ann@example.com");
    set_extension_column(a41, "vmail_option", "delete");
    db_table& aliases = memory_table(table_id::user_alias);
    const int32_t alias = aliases.new_row(false);
    aliases.set(alias, str("user"), str(a41, 0), db_write::notify);
    aliases.set(alias, str("domain"), str(domain, 0), db_write::notify);
    aliases.set(alias, str("name"), str("419"), db_write::notify);
    write_deposit_prompts(a41);
    run_command("sox -n -r 8000 -c 1 -b 16 audio_moh/bi_ced.wav synth 2.6 sine 2100 vol 0.5 2>&1");
    run_command("sox -n -r 8000 -c 1 -b 16 audio_en/busy.wav synth 0.5 sine 480 vol 0.5 2>&1");
}

// The caller 40 dials 419 with digest, takes the answer, answers the
// server's T.38 re-INVITE with its image section at `udptl_port`, and hangs
// up once the test tells it with an INFO that the fax is through.
std::string fax_caller_scenario(int rtp_port, int udptl_port) {
    std::string invite = ext_to(ext_invite, "419");
    for (size_t at = invite.find("[media_port]"); at != std::string::npos; at = invite.find("[media_port]"))
        invite.replace(at, 12, std::to_string(rtp_port));
    return ext_scenario(invite + R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + sipp_t38_reinvite_answer(udptl_port, "40") +
                        R"(  <recv request="INFO" timeout="120000"/>
  <send retrans="500"><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
[routes]
From: <sip:40@pbx.example>;tag=[call_number]
To:[$reinvite_from]
Call-ID: [call_id]
CSeq: 3 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
)");
}

// A UDP socket on a port of 127.0.0.1; -1 when it cannot be bound.
int loopback_socket(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

// spandsp's audio fax machine on an RTP port (PCMU, 20 ms packets): it
// hears what arrives and sends to where that came from.
class rtp_fax_sender {
public:
    rtp_fax_sender(int port, const std::string& tiff) : machine_(tiff), fd_(loopback_socket(port)) {}
    ~rtp_fax_sender() {
        if (fd_ >= 0) close(fd_);
    }
    rtp_fax_sender(const rtp_fax_sender&) = delete;
    rtp_fax_sender& operator=(const rtp_fax_sender&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // One 20 ms step; `sending` false only takes what arrives.
    void step(bool sending) {
        for (;;) {
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            ssize_t got = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &n);
            if (got <= 0) break;
            if (got <= 12 || (buf[1] & 0x7F) != 0) continue;  // PCMU only
            if (received_++ == 0) peer_ = from;
            int16_t samples[2048];
            const int count = static_cast<int>(got) - 12;
            for (int i = 0; i < count; ++i) samples[i] = ulaw_code_to_linear(buf[12 + i]);
            machine_.receive(samples, count);
        }
        if (!sending || received_ == 0) return;
        int16_t samples[160];
        machine_.transmit(samples, 160);
        uint8_t packet[12 + 160] = {0x80, 0};
        packet[2] = static_cast<uint8_t>(sequence_ >> 8);
        packet[3] = static_cast<uint8_t>(sequence_);
        for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<uint8_t>(timestamp_ >> (24 - 8 * i));
        packet[8] = 0x46;  // the source id
        for (int i = 0; i < 160; ++i) packet[12 + i] = linear_to_ulaw_code(samples[i]);
        ++sequence_;
        timestamp_ += 160;
        sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    }
    int received() const { return received_; }

private:
    spandsp_fax_machine machine_;
    int fd_ = -1;
    int received_ = 0;
    uint16_t sequence_ = 0;
    uint32_t timestamp_ = 0;
    sockaddr_in peer_{};
};

// Tells sipp on the port that the fax is through: an INFO in its call.
void tell_caller_to_hang_up(int sipp_port) {
    const std::string info =
        "INFO sip:40@127.0.0.1:" + std::to_string(sipp_port) +
        " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-fax-done\r\nFrom: <sip:test@127.0.0.1>;tag=t\r\n"
        "To: <sip:40@pbx.example>;tag=1\r\nCall-ID: fax-caller@127.0.0.1\r\nCSeq: 1 INFO\r\nContent-Length: 0\r\n\r\n";
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(sipp_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, info.data(), info.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    close(fd);
}

class fax_mailbox : public testing::TestWithParam<fax_entry> {};

}  // namespace

TEST_P(fax_mailbox, a_fax_to_the_fax_number_switches_to_t38_and_is_stored_as_a_pdf) {
    entry = GetParam();
    for (const char* tool : {"sipp", "sox", "pdfinfo"})
        if (run_command(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
    // sipp's SIP port (and the one above it), the caller's RTP and UDPTL
    // ports (and the ones above them), sipp's media ports (audio and video).
    const int ports = free_port_block(phone_ports_start(), 10, 40);
    ASSERT_NE(ports, 0) << "no free block of local ports";
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    call_server server;
    ASSERT_TRUE(server.start(std::string("fax_mailbox_") + entry.name, real_call_server_port(4), fax_rows,
                             "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                 "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"))
        << case_file_text(server.dir + "/server.log");
    const std::string tiff = server.dir + "/pages.tif";
    std::vector<test_page> pages;
    for (int n = 1; n <= pages_sent; ++n) pages.push_back(bar_test_page(n));
    ASSERT_TRUE(write_tiff_pages(tiff, pages, false));

    rtp_fax_sender audio(ports + 2, tiff);
    udptl_far_end t38(ports + 4, tiff, spandsp_t38_machine::role::send_file);
    ASSERT_TRUE(audio.is_open() && t38.is_open());
    // When the box's audio and its first T.38 packet arrived.
    std::chrono::steady_clock::time_point answered, switched;
    std::atomic<bool> stop{false};
    std::thread media = test_thread([&] {
        auto next = std::chrono::steady_clock::now();
        bool through = false;
        for (int n = 0; n < 6000 && !stop; ++n) {  // two minutes at most
            audio.step(entry.by_cng && t38.received() == 0);
            t38.step();
            if (audio.received() > 0 && answered == std::chrono::steady_clock::time_point()) answered = next;
            if (t38.received() > 0 && switched == std::chrono::steady_clock::time_point()) switched = next;
            if (t38.completion() >= 0 && !through) {
                through = true;
                tell_caller_to_hang_up(ports);
            }
            next += 20ms;
            std::this_thread::sleep_until(next);
        }
    });

    std::ofstream(server.dir + "/fax_caller.xml") << fax_caller_scenario(ports + 2, ports + 4);
    const std::string out = run_command(
        "cd '" + server.dir + "' && sipp -sf fax_caller.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri 419@pbx.example "
        "-cid_str fax-caller@127.0.0.1 -i 127.0.0.1 -p " + std::to_string(ports) + " -mp " + std::to_string(ports + 6) +
        " 127.0.0.1:" + std::to_string(server.port) +
        " -nostdin -timeout 150s -recv_timeout 30000 -trace_err -error_file fax_caller_errors.log >/dev/null 2>&1; "
        "echo $?");
    stop = true;
    media.join();
    const std::string logs = "\ncaller: " + case_file_text(server.dir + "/fax_caller_errors.log") +
                             "\nserver: " + server.call_lines() + server.lines_with("FAX") + server.lines_with("T38");
    EXPECT_EQ(std::atoi(out.c_str()), 0) << logs;
    EXPECT_GT(audio.received(), 0) << "no audio from the box" << logs;
    ASSERT_GT(t38.received(), 0) << "no T.38 packet from the box" << logs;
    EXPECT_EQ(t38.completion(), 0) << t38.completion_text() << logs;
    if (entry.by_cng) {
        EXPECT_GE(server.log_count("Received FAX CNG tone"), 1) << logs;
    } else {
        // The timer of "t38_switch" "1" (5 s from the answer), not the
        // default's 13.5 s; the first audio packet may come late on a loaded
        // machine, hence the margin below.
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(switched - answered).count();
        EXPECT_GE(after, 4000) << logs;
        EXPECT_EQ(server.log_count("Received FAX CNG tone"), 0) << logs;
        EXPECT_LT(after, 12000) << logs;
    }

    // Once its PDF has been written the fax is mailed to the owner (30 s
    // at most) with the PDF attached, and with vmail_option "delete" its
    // row and file go.
    bool mailed = false;
    for (int n = 0; n < 300 && !mailed; ++n) {
        mailed = access("mail/1.json", F_OK) == 0;
        if (!mailed) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(mailed) << server.lines_with("mail") << logs;
    std::string body;
    json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("<ann@example.com>"), std::string::npos);
    EXPECT_EQ(std::string(headers.get_string(str("Subject")).view()).rfind("Fax from ", 0), 0u);
    json_value parts(str(case_file_text("mail/m1/parts.json").c_str()));
    ASSERT_EQ(parts.items().size(), 2u);
    EXPECT_EQ(std::string(parts.items()[1].get_string(str("type")).view()), "application/pdf");
    const std::string file = std::string(parts.items()[1].get_string(str("file")).view());
    EXPECT_EQ(file.size() > 4 ? file.substr(file.size() - 4) : file, ".pdf");
    const std::string info = run_command("pdfinfo mail/m1/part-1.bin 2>&1");
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info << logs;
    EXPECT_EQ(std::atoi(info.c_str() + at + 6), pages_sent) << info;
    bool gone = false;
    for (int n = 0; n < 100 && !gone; ++n) {
        gone = access((server.dir + "/recordings/" + file).c_str(), F_OK) != 0;
        for (auto& row : stored_messages(server.dir))
            if (row[str("type")] == "fax") gone = false;
        if (!gone) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(gone) << "the row and the PDF are deleted" << logs;
}

INSTANTIATE_TEST_SUITE_P(entry, fax_mailbox,
                         testing::Values(fax_entry{"t38_timer", "", "1", false},
                                         fax_entry{"fax_only_cng", "fax", "0", true}),
                         [](const testing::TestParamInfo<fax_entry>& info) { return std::string(info.param.name); });
