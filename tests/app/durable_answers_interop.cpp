// The answer to a change waits for the disk, the other connections do
// not: the server program on a disk whose every sync waits 3 s
// (slow_sync_preload, switched on once the program has started), curl
// over verified HTTPS as the clients.  A PUT of extension 40's first name
// is sent; while its row file waits for its sync, GETs on other
// connections are answered (the first of them already shows the new name)
// and the PUT is not; the PUT's answer then comes, and only once the row
// file on the disk holds the name.
//
// And no write is answered that is not on the disk: the program's working
// directory on a small tmpfs of the test's own mount namespace
// (tests/small_disk.h, its log on the real disk), filled to the last byte,
// and later with its syncs failing (slow_sync_preload's seam), with writes
// of every kind refused while so.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "../small_disk.h"
#include "../test_thread.h"
#include "../web/sipp_messages.h"
#include "rest_over_https.h"

namespace {

constexpr const char* durable_name = "Durablename";

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class durable_answers : public rest_over_https {
protected:
    void slow_disk(int ms) const { std::ofstream(delay_file) << ms; }
    // The files of the working directory that hold the text (logs aside).
    std::string files_holding(const std::string& text) const {
        return run_command("grep -rlF --exclude='*.log' --exclude='*.txt' '" + text + "' '" + server.dir + "'");
    }
    std::string delay_file;  // read by the preloaded syncs (absolute: the start changes the directory)
};

TEST_F(durable_answers, a_get_is_answered_while_a_change_waits_for_the_disk) {
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    delay_file = std::string(here) + "/sync-delay-ms";
    server.environment = {std::string("LD_PRELOAD=") + SLOW_SYNC_PRELOAD, "CALVORN_SYNC_DELAY_FILE=" + delay_file};
    ASSERT_NO_FATAL_FAILURE(start_server("durable", [](int32_t, int32_t, int32_t) {}));
    ASSERT_EQ(log_in_super("admin").size(), 22u);
    const std::string settings = "/rest/domain/pbx.example/user_settings/40";
    ASSERT_FALSE(holds(as("admin", "GET", settings), durable_name));
    ASSERT_TRUE(files_holding(durable_name).empty());

    slow_disk(3000);
    std::atomic<bool> answered{false};
    std::string put_answer;
    std::thread change = test_thread([&] {
        put_answer = status("admin", "PUT", settings, std::string("{\"first_name\":\"") + durable_name + "\"}");
        answered = true;
    });
    // The change is made (every reader sees it) while its file waits.
    bool shown = false;
    for (int n = 0; n < 100 && !shown && !answered; ++n) {
        shown = holds(as("admin", "GET", settings), durable_name);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string seen;
    if (shown) {
        // Three more GETs on connections of their own, each answered while
        // the change's answer still waits.
        for (int n = 0; n < 3; ++n) seen += status("admin", "GET", "/rest/system/session").substr(0, 4);
    }
    const bool waited = !answered;
    change.join();
    EXPECT_TRUE(shown) << "the change was answered (" << put_answer << ") before a GET showed it";
    EXPECT_TRUE(waited) << "the change was answered while other GETs were served:\n" << seen;
    if (shown) {
        EXPECT_EQ(seen, "200 200 200 ");
    }
    EXPECT_EQ(put_answer.rfind("200 ", 0), 0u) << put_answer;
    // Answered only once the row's file holds the change.
    EXPECT_FALSE(files_holding(durable_name).empty()) << "no file holds the change after its answer";
    slow_disk(0);
}

// A REGISTER that makes a kept binding (save_registration "true") is
// answered only once the binding's row is on the disk, as a REST change
// is, while the serving thread goes on (a GET is answered meanwhile); a
// refresh of the binding is answered at once.  Every sync of the program
// waits 2 s (slow_sync_preload) once it has started; sipp notes the
// moments it sent and got each answer.
TEST_F(durable_answers, a_register_is_answered_once_its_binding_is_on_the_disk) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string home = here;
    delay_file = home + "/sync-delay-ms";
    server.environment = {std::string("LD_PRELOAD=") + SLOW_SYNC_PRELOAD, "CALVORN_SYNC_DELAY_FILE=" + delay_file};
    ASSERT_NO_FATAL_FAILURE(
        start_server("register", [](int32_t, int32_t, int32_t) {}, "<save_registration>true</save_registration>"));
    ASSERT_EQ(log_in_super("admin").size(), 22u);
    const int phone_port = free_port_block(phone_ports_start(), 4, 4);
    ASSERT_NE(phone_port, 0);
    // The REGISTER with its challenge, then a refresh of the same binding.
    std::string scenario = sipp_register("40", phone_port);
    const auto noted = [](const char* what) {
        return std::string("  <nop><action><log message=\"") + what + " [clock_tick]\"/></action></nop>\n";
    };
    scenario.insert(scenario.find("<send>", scenario.find("response=\"401\"")), noted("sent") + "  ");
    scenario += noted("stored") + R"(  <send><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:40@pbx.example>;tag=reg[call_number]
To: <sip:40@pbx.example>
Call-ID: [call_id]
CSeq: 3 REGISTER
Contact: <sip:40@[local_ip]:)" + std::to_string(phone_port) + R"(>
Expires: 600
Max-Forwards: 70
[authentication]
Content-Length: 0

]]></send>
  <recv response="200"/>
)" + noted("refreshed");
    const std::string file = home + "/register.xml";
    std::ofstream(file) << sipp_scenario("register", scenario);
    const std::string times = home + "/register-times.log";
    slow_disk(2000);
    std::atomic<bool> answered{false};
    std::string sipp_exit;
    std::thread phone = test_thread([&] {
        sipp_exit = run_command("sipp" + sipp_media_option() + " -sf " + file + " -s 40 -au 40 -ap secret40 -m 1 -i " +
                                "127.0.0.1 -p " + std::to_string(phone_port) + " 127.0.0.1:" +
                                std::to_string(server.port) + " -nostdin -timeout 60s -recv_timeout 30000 -trace_logs " +
                                "-log_file " + times + " -trace_err -error_file " + home +
                                "/sipp-errors.log >/dev/null 2>&1; echo $?");
        answered = true;
    });
    // The binding is made (the registrations list shows it) while its row
    // waits for the disk, and another connection is answered meanwhile.
    bool shown = false;
    for (int n = 0; n < 200 && !shown && !answered; ++n) {
        shown = holds(as("admin", "GET", "/rest/domain/pbx.example/registrations"), "sip:40@");
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string other = shown ? status("admin", "GET", "/rest/system/session").substr(0, 4) : "";
    const bool waited = !answered;
    phone.join();
    slow_disk(0);
    EXPECT_EQ(sipp_exit, "0\n") << case_file_text(home + "/sipp-errors.log");
    EXPECT_TRUE(shown) << "the REGISTER was answered before the list showed its binding";
    EXPECT_TRUE(waited) << "the REGISTER was answered while another connection was served";
    EXPECT_EQ(other, "200 ");
    // The moments sipp noted (ms since it started).
    const std::string log = case_file_text(times);
    const auto moment = [&](const std::string& what) {
        const size_t at = log.find(what + " ");
        return at == std::string::npos ? -1L : std::stol(log.substr(at + what.size() + 1));
    };
    const long sent = moment("sent"), stored = moment("stored"), refreshed = moment("refreshed");
    ASSERT_GE(sent, 0) << log;
    ASSERT_GE(stored, 0) << log;
    ASSERT_GE(refreshed, 0) << log;
    EXPECT_GE(stored - sent, 2000) << "the new binding was answered before its row's sync (of 2 s) ended:\n" << log;
    EXPECT_LT(refreshed - stored, 1500) << "the refresh waited for the disk:\n" << log;
}

}  // namespace

namespace {

// The program's log, on the real disk: a full working directory takes no
// line of it.  Bound over "server.log" in the working
// directory before the program starts (the rows' step runs there).
std::string log_outside;
void log_on_the_real_disk(int32_t, int32_t, int32_t) {
    small_disk_write_whole("server.log", "");
    mount(log_outside.c_str(), "server.log", nullptr, MS_BIND, nullptr);
}

class disk_without_room : public rest_over_https {
protected:
    // "STATUS BODY" of a request of the super administrator, its body and
    // answer in files of the real disk.
    std::string ask(const std::string& method, const std::string& path, const std::string& body = "") const {
        std::ofstream(home + "/body") << body;
        const std::string port = std::to_string(https_port);
        const std::string status =
            run_command("timeout 60 curl -s --cacert " + server.dir + "/root_ca.pem --resolve localhost:" + port +
                        ":127.0.0.1 -b " + home + "/super.jar -o " + home + "/answer -w '%{http_code}' -X " + method +
                        (body.empty() ? "" : " --data-binary @" + home + "/body") + " " + url(path));
        return status + " " + case_file_text(home + "/answer");
    }
    // The super administrator's session in a jar of the real disk.
    void log_in() const { ASSERT_EQ(log_in_super("../../super").size(), 22u); }
    // A REGISTER of the extension by sipp from `port`, expecting `status`:
    // true when the scenario ran through.
    bool registers(const std::string& extension, int port, int status) const {
        std::string scenario = sipp_register(extension, port);
        scenario.replace(scenario.rfind("response=\"200\""), 14, "response=\"" + std::to_string(status) + "\"");
        const std::string file = home + "/register" + extension + ".xml";
        std::ofstream(file) << sipp_scenario("register", scenario);
        return run_command("sipp" + sipp_media_option() + " -sf " + file + " -s " + extension + " -au " + extension +
                           " -ap secret" + extension + " -m 1 -i 127.0.0.1 -p " + std::to_string(port) +
                           " 127.0.0.1:" + std::to_string(server.port) + " -nostdin -timeout 30s -recv_timeout 20000 " +
                           "-trace_err -error_file " + home + "/sipp" + extension + ".log >/dev/null 2>&1; echo $?") ==
               "0\n";
    }
    // A demonstration call record of "pbx.example" with the Call-ID.
    std::string call_record(const std::string& id) const {
        return ask("POST", "/rest/domain/pbx.example/demo/cdr",
                   "{\"i\":\"" + id +
                       "\",\"t0\":\"1700000000.250\",\"t1\":\"\",\"t2\":\"1700000060.000\",\"f\":"
                       "\"<sip:40@pbx.example>\",\"t\":\"<sip:41@pbx.example>\",\"r\":\"0.10\"}");
    }
    // The names and values of one round of writes.
    struct round_of_writes {
        std::string tag, account, object, number, timeout;
    };
    // One write of each kind, each with the round's names, each answered
    // `status`; the REGISTER (of 40 before, else of 41) `register_status`,
    // none for 0.
    void write_each_kind(const round_of_writes& r, const std::string& status, int phone_port, int register_status) {
        struct {
            const char* kind;
            std::string method, path, body;
        } writes[] = {
            {"account", "POST", "/rest/domain/pbx.example/addacc",
             "{\"type\":\"extensions\",\"account_ext\":\"" + r.account + "\",\"password\":\"Pw-" + r.account +
                 "-x9Q\",\"web_pass\":\"Web-" + r.account + "-x9Q\"}"},
            {"call object", "POST", "/rest/domain/pbx.example/addacc",
             "{\"type\":\"attendants\",\"account\":\"" + r.object + "\"}"},
            {"setting", "POST", "/rest/system/config", "{\"chat_history_length\":\"" + r.account + "\"}"},
            {"address book", "POST", "/rest/domain/pbx.example/adrbook",
             "{\"first\":\"Entry\",\"last\":\"" + r.tag + "\",\"number\":\"" + r.number + "\"}"},
            {"call object's setting", "POST", "/rest/domain/pbx.example/user_settings/60",
             "{\"timeout\":\"" + r.timeout + "\"}"},
        };
        for (const auto& w : writes) {
            const std::string answer = ask(w.method, w.path, w.body);
            EXPECT_EQ(answer.substr(0, 4), status) << w.kind << ": " << answer;
            if (status != "200 ") {
                EXPECT_NE(answer.find("\"error\":\"not_saved\""), std::string::npos) << w.kind << ": " << answer;
            }
        }
        const std::string record = call_record("cdr-" + r.tag);
        EXPECT_EQ(record.substr(0, 4), status) << "call record: " << record;
        if (register_status != 0) {
            EXPECT_TRUE(registers(r.tag == "before" ? "40" : "41", phone_port, register_status))
                << "REGISTER of " << r.tag << ": " << case_file_text(home + "/sipp41.log");
        }
    }
    // After a restart: what was answered 200 is there, nothing refused is.
    void expect_only_the_answered() const {
        const std::string users = ask("GET", "/rest/domain/pbx.example/users");
        EXPECT_EQ(users.substr(0, 4), "200 ");
        for (const char* kept : {"\"501\"", "\"61\""}) EXPECT_NE(users.find(kept), std::string::npos) << kept;
        for (const char* refused : {"\"502\"", "\"503\"", "\"62\"", "\"63\""})
            EXPECT_EQ(users.find(refused), std::string::npos) << refused << " came back:\n" << users;
        EXPECT_NE(ask("GET", "/rest/system/config").find("\"chat_history_length\":\"501\""), std::string::npos);
        const std::string book = ask("GET", "/rest/domain/pbx.example/adrbook");
        EXPECT_NE(book.find("5551001"), std::string::npos) << book;
        EXPECT_EQ(book.find("5551002"), std::string::npos) << book;
        EXPECT_EQ(book.find("5551003"), std::string::npos) << book;
        const std::string object = ask("GET", "/rest/domain/pbx.example/user_settings/60");
        EXPECT_NE(object.find("\"timeout\":\"21\""), std::string::npos) << object;
        const std::string records = ask("GET", "/rest/system/cdr/0-20");
        EXPECT_NE(records.find("cdr-before"), std::string::npos) << records;
        EXPECT_EQ(records.find("cdr-full"), std::string::npos) << records;
        EXPECT_EQ(records.find("cdr-failing"), std::string::npos) << records;
        const std::string bindings = ask("GET", "/rest/domain/pbx.example/registrations");
        EXPECT_NE(bindings.find("sip:40@"), std::string::npos) << bindings;
        EXPECT_EQ(bindings.find("sip:41@"), std::string::npos) << bindings;
    }

    std::string home;  // the case's directory, on the real disk
};

}  // namespace

// Full, then failing: every write of each kind is answered with an error
// (507 "Insufficient Storage" and a REGISTER 500 while full, 500 "Internal
// Server Error" while the syncs fail), reads go on, and memory holds what
// the disk holds; after a kill -9, the disk mended and a restart, what was
// answered 200 is there and nothing that was refused.
TEST_F(disk_without_room, every_write_is_refused_and_only_answered_writes_survive_a_kill) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home = here;
    log_outside = home + "/server.log";
    small_disk_write_whole(log_outside, "");
    ASSERT_EQ(enter_small_disk(48 * 1024), "")
        << "a full disk is made in a tmpfs of a mount namespace of the test's own";
    const std::string sync_fault = home + "/sync-fault";
    server.environment = {std::string("LD_PRELOAD=") + SLOW_SYNC_PRELOAD, "CALVORN_SYNC_FAULT_FILE=" + sync_fault};
    ASSERT_NO_FATAL_FAILURE(start_server("full", log_on_the_real_disk, "<save_registration>true</save_registration>"));
    ASSERT_NO_FATAL_FAILURE(log_in());
    const int phone_port = free_port_block(phone_ports_start(), 4, 4);
    ASSERT_NE(phone_port, 0);
    ASSERT_EQ(ask("POST", "/rest/domain/pbx.example/addacc", R"({"type":"attendants","account":"60"})"), "200 {}");
    ASSERT_NO_FATAL_FAILURE(write_each_kind({"before", "501", "61", "5551001", "21"}, "200 ", phone_port, 200));

    ASSERT_TRUE(fill_small_disk());
    ASSERT_NO_FATAL_FAILURE(write_each_kind({"full", "502", "62", "5551002", "22"}, "507 ", phone_port, 500));
    // Reads go on, and show what the disk holds.
    const std::string users = ask("GET", "/rest/domain/pbx.example/users");
    EXPECT_EQ(users.substr(0, 4), "200 ");
    EXPECT_NE(users.find("\"501\""), std::string::npos);
    EXPECT_EQ(users.find("\"502\""), std::string::npos) << "a refused account is listed";
    EXPECT_NE(ask("GET", "/rest/system/config").find("\"chat_history_length\":\"501\""), std::string::npos)
        << "a refused setting is in force";
    // The log tells the episode at level 1 once: what failed first, and where.
    EXPECT_EQ(text_count(server.lines_with("[1]"), ": No space left on device"), 1) << server.lines_with("Could not");

    server.stop();  // kill -9, while full
    ASSERT_EQ(unlink("filler"), 0);
    ASSERT_TRUE(server.restart()) << case_file_text(log_outside);
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port));
    ASSERT_NO_FATAL_FAILURE(log_in());
    expect_only_the_answered();

    // A disk whose syncs fail (the program's fsync through a seam of the
    // test, slow_sync_preload): every answer is 500, and nothing of it stays.
    std::ofstream(sync_fault) << "EIO";
    ASSERT_NO_FATAL_FAILURE(write_each_kind({"failing", "503", "63", "5551003", "23"}, "500 ", phone_port, 0));
    EXPECT_NE(ask("GET", "/rest/domain/pbx.example/users").find("\"501\""), std::string::npos);
    EXPECT_NE(case_file_text(log_outside).find(": Input/output error"), std::string::npos);
    // The index files given up meanwhile raise no alarm of their own: the
    // episode's one line said what failed.
    EXPECT_EQ(text_count(server.lines_with("[0]") + server.lines_with("[1]"), "Index file"), 0)
        << server.lines_with("Index file");
    server.stop();
    ASSERT_EQ(unlink(sync_fault.c_str()), 0);
    ASSERT_TRUE(server.restart()) << case_file_text(log_outside);
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port));
    ASSERT_NO_FATAL_FAILURE(log_in());
    expect_only_the_answered();
    server.stop();
    leave_small_disk();
}

namespace {

// A step of the disk work that fails, as slow_sync_preload's seam names it.
struct failing_step {
    const char* name;
    const char* fault;
    bool accounts_only = false;  // only the writes of accounts meet it
};

void PrintTo(const failing_step& step, std::ostream* out) { *out << step.name; }

class refused_at_each_step : public disk_without_room, public testing::WithParamInterface<failing_step> {
protected:
    // The super administrator's session in the case's directory, which
    // holds the server's.
    void log_in() const { ASSERT_EQ(log_in_super("../super").size(), 22u); }
    // The refused writes are not seen: an account, an address-book entry,
    // a setting and a change of two files (an account's row and its
    // table's next-id file).
    void expect_none_of_the_refused(const char* when) const {
        const std::string users = ask("GET", "/rest/domain/pbx.example/users");
        EXPECT_EQ(users.substr(0, 4), "200 ") << when;
        EXPECT_NE(users.find("\"501\""), std::string::npos) << when << ": " << users;
        for (const char* refused : {"\"502\"", "\"503\""})
            EXPECT_EQ(users.find(refused), std::string::npos) << when << ": " << refused << " is listed:\n" << users;
        EXPECT_NE(ask("GET", "/rest/system/config").find("\"chat_history_length\":\"501\""), std::string::npos)
            << when << ": a refused setting is in force";
        const std::string book = ask("GET", "/rest/domain/pbx.example/adrbook");
        EXPECT_NE(book.find("5551001"), std::string::npos) << when << ": " << book;
        EXPECT_EQ(book.find("5551002"), std::string::npos) << when << ": " << book;
        EXPECT_EQ(setting("chat_history_length"), "501") << when;
        EXPECT_EQ(run_command("grep -rlF --exclude='*.log' 5551002 '" + server.dir + "'"), "") << when;
    }
    std::string extension(const std::string& number) const {
        return "{\"type\":\"extensions\",\"account_ext\":\"" + number + "\",\"password\":\"Pw-" + number +
               "-x9Q\",\"web_pass\":\"Web-" + number + "-x9Q\"}";
    }
};

// Whatever step of a change's disk work fails, the change leaves nothing:
// its answer is an error, every file of it is put back on the disk (the
// previous file kept under a second name until its folder is synced) and
// in memory, during the episode and after a kill -9 and a restart.
TEST_P(refused_at_each_step, a_refused_write_leaves_nothing_in_memory_or_on_disk) {
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home = here;
    const std::string fault = home + "/sync-fault";
    server.environment = {std::string("LD_PRELOAD=") + SLOW_SYNC_PRELOAD, "CALVORN_SYNC_FAULT_FILE=" + fault};
    ASSERT_NO_FATAL_FAILURE(start_server("refused", [](int32_t, int32_t, int32_t) {}));
    ASSERT_NO_FATAL_FAILURE(log_in());
    ASSERT_EQ(ask("POST", "/rest/domain/pbx.example/addacc", extension("501")).substr(0, 4), "200 ");
    ASSERT_EQ(ask("POST", "/rest/system/config", R"({"chat_history_length":"501"})"), "200 {}");
    ASSERT_EQ(ask("POST", "/rest/domain/pbx.example/adrbook", R"({"first":"Entry","last":"Kept","number":"5551001"})")
                  .substr(0, 4),
              "200 ");

    std::ofstream(fault) << GetParam().fault;
    struct {
        const char* kind;
        std::string path, body;
        bool account;
    } writes[] = {
        {"account", "/rest/domain/pbx.example/addacc", extension("502"), true},
        {"address book", "/rest/domain/pbx.example/adrbook", R"({"first":"Entry","last":"Refused","number":"5551002"})",
         false},
        {"setting", "/rest/system/config", R"({"chat_history_length":"502"})", false},
        {"account of two files", "/rest/domain/pbx.example/addacc", extension("503"), true},
    };
    for (const auto& w : writes) {
        if (GetParam().accounts_only && !w.account) continue;
        const std::string answer = ask("POST", w.path, w.body);
        EXPECT_EQ(answer.substr(0, 4), "500 ") << w.kind << ": " << answer;
        EXPECT_NE(answer.find("\"error\":\"not_saved\""), std::string::npos) << w.kind << ": " << answer;
    }
    expect_none_of_the_refused("during the episode");

    server.stop();  // kill -9, while failing
    ASSERT_EQ(unlink(fault.c_str()), 0);
    ASSERT_TRUE(server.restart()) << case_file_text(server.dir + "/server.log");
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port));
    ASSERT_NO_FATAL_FAILURE(log_in());
    expect_none_of_the_refused("after a kill and a restart");
    // The writer takes changes again.
    EXPECT_EQ(ask("POST", "/rest/domain/pbx.example/addacc", extension("502")).substr(0, 4), "200 ");
    server.stop();
}

const failing_step failing_steps[] = {
    {"write", "write"},
    {"file_sync", "file-sync"},
    {"rename", "rename"},
    {"folder_sync", "folder-sync"},
    // An account's third file (its row of "extensions", after those of
    // "users" and "user_alias") refuses its rename once the others are in
    // place: they are put back.
    {"rename_of_the_last_file", "rename extensions/", true},
};
INSTANTIATE_TEST_SUITE_P(steps, refused_at_each_step, testing::ValuesIn(failing_steps),
                         [](const testing::TestParamInfo<failing_step>& step) { return step.param.name; });

}  // namespace
