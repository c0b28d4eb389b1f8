// Deleting accounts and domains in the running server program, over REST
// with curl (HTTP Basic as the system administrator).  Extension 41 has a
// registered baresip phone, a recorded name, a personal greeting, a
// message and two phones by MAC address, one of them shared with 40; its
// deletion takes its registration at once (a call for 41 is refused and
// never reaches the phone), refuses its next REGISTER as unknown, removes its files from disk and the MAC row that only
// it used, and logs both lines of the deletion.  The domain's deletion, with its trunk registered at Kamailio (the
// provider's registrar) and refreshing every 10 seconds, a dial plan, three music-on-hold files and two audio files:
// the rows and the five files go, the trunk stops registering, and a REGISTER for the domain is refused as unknown.
// Every peer listens on loopback ports claimed for the case; the cases skip without curl, sipp, sox, baresip or
// Kamailio.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../kamailio_registrar.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "accounts/extension_reset.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/message_store.h"
#include "call_server.h"
#include "crypto/digest.h"
#include "deposit_files.h"
#include "extension_caller.h"

namespace {

using namespace std::chrono_literals;

std::string del_text(const str& s) { return std::string(s.view()); }

// The files of 41 that its deletion removes, relative to the server's
// directory, as `adjust` made them.
std::vector<std::string> files_of_41;
// The ids of 40 and 41.
int32_t account_40 = 0, account_41 = 0;

void sox_file(const std::string& path) {
    run_command("sox -n -r 8000 -c 1 -b 16 " + path + " synth 0.5 sine 600 2>&1");
}

// 41's mailbox with its name, greeting 1 and a message, and its phones:
// one MAC address of its own, one shared with 40.
void deletion_rows(int32_t, int32_t a40, int32_t a41) {
    account_40 = a40;
    account_41 = a41;
    set_extension_column(a41, "mb_enable", "");
    set_extension_column(a41, "personal_greetings", "1");
    mkdir("recordings", 0755);
    files_of_41 = {del_text(personal_greeting_file(a41, str("1"))), "recordings/name" + std::to_string(a41) + ".wav"};
    const int32_t message = new_message_row(a41, str("vmail"), str(".wav"), str("<sip:40@pbx.example>"),
                                            str("<sip:41@pbx.example>"), str("kept-1"));
    files_of_41.push_back(del_text(memory_table(table_id::messages).get(message, str("filename"))));
    for (const std::string& file : files_of_41) sox_file(file);
    db_table& macs = memory_table(table_id::macs);
    const std::pair<const char*, std::string> phones[] = {
        {"001122334455", std::to_string(a41)},
        {"001122334466", std::to_string(a40) + " " + std::to_string(a41)},
    };
    for (const auto& [address, users] : phones) {
        const int32_t row = macs.new_row(false);
        macs.set(row, str("adr"), str(address), db_write::notify);
        macs.set(row, str("user"), str(users.c_str()), db_write::notify);
    }
}

// The provider's port, for the trunk row.
int provider_port = 0;
// The domain's files, relative to the server's directory.
const char* const domain_files[] = {"audio_moh/hold.wav", "moh/jazz.wav", "audio_moh/loop.wav", "audio/a1.wav",
                                    "audio/a2.wav"};

// The trunk at the provider (a registration of 20 s, refreshed at half of
// it), a dial plan through it, the music on hold and the audio files.
void domain_rows(int32_t domain, int32_t, int32_t) {
    add_trunk_row(domain, {{"name", "provider"},
                           {"type", "register"},
                           {"reg_account", "acct"},
                           {"reg_registrar", "127.0.0.1:" + std::to_string(provider_port)},
                           {"reg_pass", "pw"},
                           {"expires", "20"},
                           {"fraction", "128"},
                           {"minimum", "10"}});
    const std::string id = std::to_string(domain);
    auto row = [](table_id table, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& t = memory_table(table);
        const int32_t r = t.new_row(false);
        for (const auto& [column, value] : cells) t.set(r, str(column), str(value.c_str()), db_write::notify);
        return r;
    };
    const int32_t plan = row(table_id::dial_plan, {{"name", "outside"}, {"domain", id}});
    row(table_id::dial_plan_entry, {{"id", std::to_string(plan)}, {"preference", "10"}, {"pattern", "*"}});
    for (const char* file : {"hold.wav", "moh/jazz.wav", "loop.wav"})
        row(table_id::mohs, {{"domain", id}, {"type", "file"}, {"file", file}});
    for (const char* file : {"audio/a1.wav", "audio/a2.wav"})
        row(table_id::audiofiles, {{"domain", id}, {"name", file}});
    for (const char* folder : {"audio_moh", "moh", "audio"}) mkdir(folder, 0755);
    for (const char* file : domain_files) sox_file(file);
}

// Whether the reset before the start keeps the credentials.
bool reset_keeps = false;

void reset_rows(int32_t, int32_t a40, int32_t a41) {
    account_40 = a40;
    account_41 = a41;
    reset_extension(a41, extlog_author{str("127.0.0.1"), str("admin")}, reset_keeps);
}

class deletion : public testing::Test {
protected:
    void SetUp() override {
        if (run_command("command -v curl").empty() || run_command("command -v sipp").empty() ||
            run_command("command -v sox").empty() || baresip_modules_dir().empty())
            GTEST_SKIP() << "curl, sipp, sox or baresip is not installed";
        // The web port, sipp at +1, the phone at +2 (SIP, the port after
        // it, ten for RTP).
        ports = free_port_block(phone_ports_start(), 14, 40);
        ASSERT_NE(ports, 0) << "no free block of local ports";
    }
    void start(const std::string& name, int which, void (*adjust)(int32_t, int32_t, int32_t)) {
        const std::string proof(md5_hex(str("admin-pw")).view());
        ASSERT_TRUE(server.start(name, real_call_server_port(which), adjust,
                                 "<ip_http_port>" + std::to_string(ports) +
                                     "</ip_http_port><pw_user>admin</pw_user>"
                                     "<pw_pass>" +
                                     proof + "</pw_pass>"))
            << case_file_text(server.dir + "/server.log");
    }
    // What the REST request answers ("<status> <body>").
    std::string rest(const std::string& method, const std::string& path) const {
        return run_command("timeout 30 curl -s -u admin:admin-pw -X " + method +
                           " -w ' %{http_code}' http://127.0.0.1:" + std::to_string(ports) + path);
    }
    // A cell of the account's extension row as stored.
    std::string extension_cell(int32_t account, const char* column) const {
        auto cells = [&](const char* table, int32_t id) {
            const std::string text = case_file_text(server.dir + "/" + del_text(row_file_path(str(table), id)));
            return parse_row_file(str(text.data(), static_cast<int>(text.size())));
        };
        return del_text(cells("extensions", cells("users", account)[str("id")].to_int())[str(column)]);
    }
    // sipp's exit status for 40's call to 41 that ends with `status`.
    int call_41(const char* status) const {
        std::ofstream(server.dir + "/caller.xml")
            << ext_scenario(ext_invite + "  <recv response=\"" + status + "\"/>\n" + ext_ack(false));
        return std::atoi(run_command("sipp" + sipp_media_option() + " -sf " + server.dir +
                                     "/caller.xml -m 1 -t u1 -au 40 -ap secret40 "
                                     "-auth_uri 41@pbx.example -i 127.0.0.1 -p " +
                                     std::to_string(ports + 1) + " 127.0.0.1:" + std::to_string(server.port) +
                                     " -nostdin -timeout 20s -recv_timeout 10000 -trace_err -error_file " + server.dir +
                                     "/caller_errors.log >/dev/null 2>&1; echo $?")
                             .c_str());
    }
    // The "user" cell of each stored MAC row, by address.
    std::map<std::string, std::string> mac_rows() const {
        std::map<std::string, std::string> out;
        for (auto& row : stored_rows(server.dir, "macs")) out[del_text(row[str("adr")])] = del_text(row[str("user")]);
        return out;
    }
    // sipp's exit status for a REGISTER of the user that is challenged like
    // every user name and, answered with the user's old password, refused
    // as a wrong password is.
    int register_refused(const std::string& user) const {
        auto request = [&](const char* cseq, const char* authorization) {
            return R"(
  <send><![CDATA[
REGISTER sip:pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:)" + user + R"(@pbx.example>;tag=reg[call_number]
To: <sip:)" + user + R"(@pbx.example>
Call-ID: [call_id]
CSeq: )" + cseq + R"( REGISTER
Contact: <sip:)" + user + R"(@[local_ip]:[local_port]>
Expires: 600
Max-Forwards: 70
)" + authorization + R"(Content-Length: 0

]]></send>
)";
        };
        const std::string scenario = request("1", "") + "  <recv response=\"401\" auth=\"true\"/>\n" +
                                     request("2", "[authentication]\n") + sipp_password_refused;
        std::ofstream(server.dir + "/register.xml") << ext_scenario(scenario);
        return std::atoi(run_command("sipp" + sipp_media_option() + " -sf " + server.dir +
                                     "/register.xml -m 1 -t u1 -au " + user + " -ap secret" + user +
                                     " -i 127.0.0.1 -p " + std::to_string(ports + 1) +
                                     " 127.0.0.1:" + std::to_string(server.port) +
                                     " -nostdin -timeout 20s -recv_timeout 10000 -trace_err -error_file " + server.dir +
                                     "/register_errors.log >/dev/null 2>&1; echo $?")
                             .c_str());
    }

    int ports = 0;
    call_server server;
};

}  // namespace

TEST_F(deletion, deleting_a_registered_extension_takes_its_binding_files_and_phones) {
    ASSERT_NO_FATAL_FAILURE(start("deletion_extension", 1, deletion_rows));
    const std::string phone = server.dir + "/phone_41";
    ASSERT_TRUE(write_baresip_phone(phone, ports + 2, ports + 4,
                                    baresip_extension_account("41", server.port, true, "auto"), 440));
    peer_process baresip;
    ASSERT_TRUE(baresip.start(baresip_command(phone, {"-t", "40"}), phone + ".log"));
    ASSERT_TRUE(file_holds(phone + ".log", "} 200 ", 10)) << "baresip registered: " << case_file_text(phone + ".log");
    for (const std::string& file : files_of_41) ASSERT_EQ(access((server.dir + "/" + file).c_str(), F_OK), 0) << file;

    EXPECT_EQ(rest("DELETE", "/rest/domain/pbx.example/addacc/41"), "true 200");
    EXPECT_EQ(call_41("404"), 0) << "a call for 41 finds no binding: "
                                 << case_file_text(server.dir + "/caller_errors.log").substr(0, 3000);
    EXPECT_EQ(case_file_text(phone + ".log").find("Incoming call"), std::string::npos) << "the phone never rings";
    EXPECT_EQ(server.log_count_within("Deleting user with alias ", 10, 1), 1) << server.lines_with("user");
    EXPECT_EQ(server.log_count_within("Deleted user with id " + std::to_string(account_41), 10, 1), 1) << server.lines_with("user");
    for (const std::string& file : files_of_41) {
        const std::string path = server.dir + "/" + file;
        for (int n = 0; n < 100 && access(path.c_str(), F_OK) == 0; ++n) std::this_thread::sleep_for(100ms);
        EXPECT_NE(access(path.c_str(), F_OK), 0) << file << " is removed";
    }
    EXPECT_EQ(mac_rows(), (std::map<std::string, std::string>{{"001122334466", std::to_string(account_40)}}))
        << "the phone only 41 used goes, the shared one stays with 40";
    EXPECT_EQ(register_refused("41"), 0)
        << "41 is unknown now: " << case_file_text(server.dir + "/register_errors.log").substr(0, 3000);
    EXPECT_EQ(rest("DELETE", "/rest/domain/pbx.example/addacc/41"), "false 200") << "no such account any more";
}

TEST_F(deletion, deleting_a_domain_takes_its_rows_files_and_trunk_registration) {
    if (run_command("command -v kamailio").empty()) GTEST_SKIP() << "kamailio is not installed";
    provider_port = ports + 2;
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));
    const std::string provider = std::string(home) + "/deletion_provider";
    const std::vector<std::string> command =
        write_kamailio_provider(provider, provider_port, {"acct:pw"},
                                "modparam(\"registrar\", \"min_expires\", 20)\n" +
                                    kamailio_provider_route("    sl_send_reply(\"404\", \"Not Found\");\n    exit;\n"));
    ASSERT_FALSE(command.empty());
    peer_process kamailio;
    ASSERT_TRUE(kamailio.start(command, provider + "/kamailio.log"));
    for (int n = 0; n < 200 && !udp_port_bound(provider_port); ++n) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(udp_port_bound(provider_port)) << case_file_text(provider + "/kamailio.log");
    auto registers = [&] { return text_count(case_file_text(provider + "/kamailio.log"), "REGISTER saved"); };

    ASSERT_NO_FATAL_FAILURE(start("deletion_domain", 2, domain_rows));
    // The first registration, then its refresh ten seconds later.
    for (int n = 0; n < 600 && registers() < 2; ++n) std::this_thread::sleep_for(100ms);
    ASSERT_GE(registers(), 2) << "the trunk registers and refreshes: " << case_file_text(provider + "/kamailio.log")
                              << server.lines_with("runk");
    for (const char* file : domain_files) ASSERT_EQ(access((server.dir + "/" + file).c_str(), F_OK), 0) << file;

    EXPECT_EQ(rest("DELETE", "/rest/system/domains/pbx.example"), "true 200");
    for (const char* table :
         {"domains", "users", "extensions", "trunks", "dial_plan", "dial_plan_entry", "mohs", "audiofiles"})
        EXPECT_TRUE(stored_rows(server.dir, table).empty()) << table;
    for (const char* file : domain_files) {
        const std::string path = server.dir + "/" + file;
        for (int n = 0; n < 100 && access(path.c_str(), F_OK) == 0; ++n) std::this_thread::sleep_for(100ms);
        EXPECT_NE(access(path.c_str(), F_OK), 0) << file << " is removed";
    }
    EXPECT_EQ(register_refused("40"), 0)
        << "the domain is unknown: " << case_file_text(server.dir + "/register_errors.log").substr(0, 3000);
    // The trunk's last REGISTER (its removal, if any) has come, and no
    // other follows: a refresh still armed would come within the delay the
    // server last set for it (its trunk status line), so the provider is
    // watched for a REGISTER, the fault, until twice that has passed.
    std::this_thread::sleep_for(2s);
    const int after_delete = registers();
    const std::string log = case_file_text(server.dir + "/server.log"), armed = "changed to \"200 OK\" (";
    const size_t at = log.rfind(armed);
    ASSERT_NE(at, std::string::npos) << server.lines_with("runk");
    const int delay = std::atoi(log.c_str() + at + armed.size());
    ASSERT_GT(delay, 0) << server.lines_with("runk");
    EXPECT_FALSE(wait_seen([&] { return registers() > after_delete; }, 2 * delay + 2).found)
        << "no more REGISTERs at the provider: " << case_file_text(provider + "/kamailio.log").substr(0, 6000);
}

class extension_reset_call : public deletion, public testing::WithParamInterface<bool> {};

TEST_P(extension_reset_call, the_reset_keeps_the_sip_password_only_with_keep) {
    reset_keeps = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(GetParam() ? "reset_keep" : "reset_drop", 3, reset_rows));
    const std::string password = extension_cell(account_41, "password");
    const std::string history = extension_cell(account_41, "sip_hist");
    EXPECT_EQ(password, GetParam() ? "secret41" : "");
    EXPECT_EQ(text_count(history, " ") + (history.empty() ? 0 : 1), GetParam() ? 1 : 0) << history;

    const std::string phone = server.dir + "/phone_41";
    ASSERT_TRUE(write_baresip_phone(phone, ports + 2, ports + 4,
                                    baresip_extension_account("41", server.port, true, "auto"), 440));
    peer_process baresip;
    ASSERT_TRUE(baresip.start(baresip_command(phone, {"-t", "20"}), phone + ".log"));
    EXPECT_EQ(file_holds(phone + ".log", "} 200 ", 10), GetParam()) << case_file_text(phone + ".log");
}

INSTANTIATE_TEST_SUITE_P(keep, extension_reset_call, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "kept" : "dropped");
});
