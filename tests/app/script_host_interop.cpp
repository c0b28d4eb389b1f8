// The script host in the running server program: the start-up scripts and
// the manifest's order, a start-up script that does not compile, scripts
// that the system administrator posts with curl over verified HTTPS, timer
// callouts that loop (with and without try/catch) stopped at their deadline
// while sipp's OPTIONS is still answered, and a stored script reloaded when
// the system's copy changes (and not when a domain's does).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../loopback_ports.h"
#include "../web/sipp_messages.h"
#include "rest_over_https.h"
#include "web/files/web_file_store.h"

namespace {

void store(const char* name, const char* text) { store_system_file(str(name), str(text), access_tier::super_admin); }

void script_rows(int32_t, int32_t, int32_t) {
    store("polyfills.js", "console.log(1, 'loaded polyfills.js');");
    store("stats.js", "var = ;");
    store("manifest.json", "{\"b.js\":1,\"a.js\":1}");
    store("a.js", "console.log(1, 'loaded a.js');");
    store("b.js", "console.log(1, 'loaded b.js');");
    store("c.js", "console.log(1, 'c.js first');");
}

class script_host_server : public rest_over_https {
protected:
    // An OPTIONS from sipp answered 200 within two seconds: sipp's status.
    int options_answered() const {
        const std::string at = server.dir + "/options";
        std::ofstream(at + ".xml") << sipp_scenario(
            "options",
            "  <send><![CDATA[\nOPTIONS sip:40@pbx.example SIP/2.0\nVia: SIP/2.0/UDP [local_ip]:[local_port];"
            "branch=[branch];rport\nFrom: <sip:probe@pbx.example>;tag=[call_number]\nTo: <sip:40@pbx.example>\n"
            "Call-ID: [call_id]\nCSeq: 1 OPTIONS\nMax-Forwards: 70\n" +
                sipp_content("", "") + "]]></send>\n  <recv response=\"200\" timeout=\"2000\"/>\n");
        int status = -1;
        run_command("timeout 30 sipp" + sipp_media_option() + " -sf " + at + ".xml -i 127.0.0.1 -p " +
                        std::to_string(claimed_loopback_port()) +
                        " -t u1 -m 1 127.0.0.1:" + std::to_string(server.port) + " -nostdin -trace_err -error_file " +
                        at + "_errors.log >/dev/null 2>&1",
                    &status);
        return status;
    }
    std::string log() const { return case_file_text(server.dir + "/server.log"); }
    std::string post_script(const std::string& text) { return as("sys", "POST", "/rest/system/script", text); }
};

}  // namespace

TEST_F(script_host_server, scripts_load_run_and_are_bounded) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    ASSERT_NO_FATAL_FAILURE(
        start_server("scripts", script_rows, "<out_of_dialog_options>true</out_of_dialog_options>"));
    ASSERT_EQ(log_in_super("sys").size(), 22u);

    // Start-up: the fixed list, then the manifest's names in byte order.
    std::string started = log();
    size_t p = started.find("loaded polyfills.js"), a = started.find("loaded a.js"), b = started.find("loaded b.js");
    ASSERT_NE(b, std::string::npos) << started;
    EXPECT_LT(p, a);
    EXPECT_LT(a, b);
    EXPECT_EQ(server.log_count_within("Compilation for stats.js failed: SyntaxError", 10, 1), 1);

    // Posted scripts.
    const struct {
        const char* text;
        const char* answer;
        const char* logged;
    } cases[] = {
        {"var posted = 1;", "true", nullptr},
        {"var = ;", "false", "Compilation failed: SyntaxError"},
        {"throw 'posted';", "false", "Script error Load script"},
        {"\nthrow new Error('posted');", "false", "Script error Load script (script:2)"},
        {"for(;;){}", "false", "Script time limit reached in REST API command"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(post_script(c.text), c.answer) << c.text;
        if (c.logged) {
            EXPECT_GE(server.log_count_within(c.logged, 5), 1) << c.text << log();
        }
    }

    // Timer callouts that loop: stopped at 2 s; the server answers SIP
    // right after.
    const struct {
        const char* loop;
        const char* label;
    } loops[] = {
        {"for (;;) {}", "loop1"},
        {"for (;;) { try { for (;;) {} } catch (e) {} }", "loop2"},
    };
    for (const auto& l : loops) {
        const std::string script = std::string("system.setTimeout(function () {\n") + l.loop + "\n}, 0);";
        EXPECT_EQ(post_script(script), "true");
        EXPECT_GE(server.log_count_within("Script time limit reached in timeout REST API command", 10), 1) << log();
        EXPECT_EQ(options_answered(), 0) << l.label << case_file_text(server.dir + "/options_errors.log");
    }
    EXPECT_GE(server.log_count("Script error Timeout (script:2)"), 1) << log();
    // Growing without end meets the heap's ceiling; the next script runs.
    EXPECT_EQ(post_script("(function () { var a = []; for (;;) a.push(new Uint8Array(65536)); })();"), "false");
    EXPECT_EQ(post_script("console.log(1, 'after the ceiling');"), "true");
    EXPECT_GE(server.log_count_within("after the ceiling", 5), 1);

    // A stored system copy is loaded again; a domain gets no copy of a
    // script, nor is one run.
    EXPECT_EQ(as("sys", "POST", "/rest/system/webtempl?name=c.js", "{\"content\":\"console.log(1, 'c.js second');\"}"),
              "true");
    EXPECT_GE(server.log_count_within("c.js second", 5), 1) << log();
    EXPECT_EQ(status("sys", "POST", "/rest/domain/pbx.example/webtempl?name=c.js",
                     "{\"content\":\"console.log(1, 'c.js of the domain');\"}"),
              "403 0");
    EXPECT_EQ(post_script("system.reload('c.js');"), "true");
    EXPECT_EQ(server.log_count("c.js of the domain"), 0);
    EXPECT_EQ(server.log_count_within("c.js second", 10, 1), 1) << "the unchanged system copy is not run again";
}
