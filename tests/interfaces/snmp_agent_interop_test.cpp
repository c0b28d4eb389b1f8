// The SNMP agent against Debian's snmp tools (snmpget, snmpgetnext,
// snmpwalk, snmpset, all version 1 unless a case says otherwise) and
// hand-built datagrams from python3, on a loopback port that this thread's
// main loop serves while the peer runs.  The tools know no MIB here, so
// identifiers are given and printed as numbers (-On).
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "../loopback_ports.h"
#include "../serve_while.h"
#include "../test_sources.h"
#include "db/schema.h"
#include "interfaces/installs.h"
#include "net/listening_ports.h"
#include "snmp_requests.h"
#include "system/process.h"
#include "system/registry.h"

namespace {

const std::string ent = "1.3.6.1.4.1.32473.1";
const std::string sys = "1.3.6.1.2.1.1.";

class snmp_agent_interop : public testing::Test {
protected:
    void SetUp() override {
        if (system("{ command -v snmpget && command -v snmpwalk && command -v snmpgetnext && command -v snmpset && "
                   "command -v python3; } >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "Debian's snmp tools or python3 are not installed (scripts/install-deps.sh)";
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_interfaces();
        // Each case claims its own: a case's claims end with it.
        port = claimed_loopback_port();
        ASSERT_NE(port, 0);
        setting(setting_ip_snmp_community, "s3cret");
        setting(setting_snmp_trusted_ip, "localhost");
        setting(setting_sys_name, "pbx1");
        setting(setting_sys_adr, "Rack 4");
        setting(setting_email_list_performance, " ops@example.test ; b@example.test");
        ASSERT_TRUE(snmp_udp_sockets().emplace_back().open(port, parse_ip_address(str("127.0.0.1"))));
    }
    void TearDown() override { snmp_udp_sockets().clear(); }

    static void setting(int index, const std::string& value) { ctrl_write_registry(index, str(value.c_str()), false); }
    // A tool's command line against the agent, printing its output and its
    // exit status; each waits one second, without retries.
    std::string tool(const std::string& name, const std::string& options, const std::string& oids) const {
        return "echo '== " + name + "'; { timeout 20 " + name + " " + options + " -On -t 1 -r 0 127.0.0.1:" +
               std::to_string(port) + " " + oids + " 2>&1; echo \"exit $?\"; } | grep -v '^Created directory'; ";
    }
    std::string v1(const std::string& name, const std::string& oids, const std::string& community = "s3cret") const {
        return tool(name, "-v1 -c " + community, oids);
    }
    // Hand-built datagrams from a socket bound to the address; one line
    // per datagram: the answer in hexadecimal or "none".
    std::string raw(const std::string& bind, const std::vector<str>& packets) const {
        std::string command = "echo '== raw'; timeout 30 python3 " + test_source_file("interfaces/snmp_raw_client.py") +
                              " " + std::to_string(port) + " " + bind;
        for (const str& p : packets) command += " " + snmp_test_hex(p);
        return command + "; ";
    }
    static str get(const std::vector<std::string>& oids) {
        str bindings;
        for (const std::string& o : oids) bindings += snmp_test_binding(snmp_test_oid(o));
        return snmp_test_request(0xa0, "s3cret", bindings);
    }
    int port = 0;
};

// Splits the output of a script of tool runs at their "== " lines.
std::vector<std::string> sections(const std::string& out) {
    std::vector<std::string> parts;
    for (size_t at = out.find("== "); at != std::string::npos;) {
        size_t body = out.find('\n', at) + 1;
        size_t next = out.find("\n== ", body - 1);
        parts.push_back(out.substr(body, next == std::string::npos ? std::string::npos : next + 1 - body));
        at = next == std::string::npos ? next : next + 1;
    }
    return parts;
}

}  // namespace

TEST_F(snmp_agent_interop, gets_answer_the_system_group_and_errors_name_the_binding) {
    memory_table(table_id::trunks).set(memory_table(table_id::trunks).new_row(false), str("type"), str("gateway"),
                                       db_write::none);
    std::string gateway = std::to_string(memory_table(table_id::trunks).last());
    log_capture log(log_category::snmp, 9);
    std::string script = v1("snmpget", sys + "5.0 " + sys + "1.0 " + sys + "4.0 " + sys + "6.0 " + sys + "2.0") +
                         v1("snmpget", sys + "5") + v1("snmpget", sys + "3.0") +
                         v1("snmpget -Cf", sys + "5.0 " + sys + "7.0 " + sys + "1.0") + v1("snmpget", ent + ".0") +
                         v1("snmpget", ent + ".14.999") + v1("snmpget", ent + ".15." + gateway) +
                         raw("127.0.0.1", {get({sys + "3.0"}), get({sys + "5.0", sys + "3.0", sys + "1.0"})});
    std::vector<std::string> out = sections(serve_while(script));
    ASSERT_EQ(out.size(), 8u) << script;
    EXPECT_EQ(out[0], "." + sys + "5.0 = STRING: \"pbx1\"\n." + sys + "1.0 = STRING: \"" + product_banner() + "\"\n." + sys +
                          "4.0 = STRING: \"ops@example.test\"\n." + sys + "6.0 = STRING: \"Rack 4\"\n." + sys +
                          "2.0 = OID: ." + ent + "\nexit 0\n");
    EXPECT_EQ(out[1], "." + sys + "5 = STRING: \"pbx1\"\nexit 0\n");
    // The error answer carries no bindings, so the tool names no object.
    const std::string no_such =
        "Error in packet\nReason: (noSuchName) There is no such variable name in this MIB.\nFailed object: \n";
    for (int i = 2; i <= 6; ++i) EXPECT_EQ(out[i], no_such + "exit 2\n") << i;
    // Error-status 2 with error-index 1, then 2; no bindings.
    EXPECT_EQ(out[7], "30190201000406733363726574a20c020212340201020201013000\n"
                      "30190201000406733363726574a20c020212340201020201023000\n");
    std::string text = log.text();
    EXPECT_NE(text.find("SNMP: Invalid trunk 999 for SNMP id 14\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SNMP: Invalid trunk type for SNMP id 15\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SNMP: Unknown ID 0\n"), std::string::npos) << text;
}

TEST_F(snmp_agent_interop, a_walk_lists_the_enterprise_counters_and_ends_cleanly) {
    std::string script = v1("snmpwalk", ent) + v1("snmpgetnext", ent + ".13 " + ent + ".19") +
                         v1("snmpgetnext", ent + ".21") + v1("snmpgetnext", sys + "5.0");
    std::vector<std::string> out = sections(serve_while(script));
    ASSERT_EQ(out.size(), 4u);
    // Every object an INTEGER; a version 1 walk ends at the agent's
    // noSuchName, which the tool reports as the end of the MIB.
    std::string listed;
    const std::string end = "End of MIB\nexit 0\n";
    ASSERT_GE(out[0].size(), end.size());
    EXPECT_EQ(out[0].substr(out[0].size() - end.size()), end) << out[0];
    for (size_t at = 0; at < out[0].size() - end.size();) {
        size_t stop = out[0].find('\n', at);
        std::string line = out[0].substr(at, stop - at);
        at = stop + 1;
        size_t equals = line.find(" = INTEGER: ");
        ASSERT_NE(equals, std::string::npos) << line;
        ASSERT_EQ(line.substr(0, ent.size() + 2), "." + ent + ".") << line;
        listed += line.substr(ent.size() + 2, equals - ent.size() - 2) + " ";
    }
    EXPECT_EQ(listed, "1 2 3 4 5 6 7 8 9 10 11 12 13 16 17 18 19 21 ") << out[0];
    EXPECT_EQ(out[1].substr(0, out[1].find(" = ")), "." + ent + ".16") << out[1];
    EXPECT_NE(out[1].find("\n." + ent + ".21 = INTEGER: "), std::string::npos) << out[1];
    const std::string no_such =
        "Error in packet.\nReason: (noSuchName) There is no such variable name in this MIB.\nFailed object: \nexit 2\n";
    EXPECT_EQ(out[2], no_such);
    EXPECT_EQ(out[3], no_such);
}

// Every refusal: no answer (the tool times out) and its line.
TEST_F(snmp_agent_interop, refused_requests_get_no_answer_and_a_line) {
    log_capture log(log_category::snmp, 5);
    const std::string timeout = "Timeout: No Response from 127.0.0.1:";
    struct {
        const char* name;
        std::string command;
        const char* line;
    } const cases[] = {
        {"version 2c", tool("snmpget", "-v2c -c s3cret", sys + "5.0"),
         "SNMP: Expecting SNMPv1 community \"***\" (packet ignored)"},
        {"wrong community", v1("snmpget", sys + "5.0", "wrong"),
         "SNMP: Expecting SNMPv1 community \"***\" (packet ignored)"},
        {"set", v1("snmpset", sys + "5.0 s other"), "SNMP: Expecting GET (packet ignored)"},
    };
    std::string expected;
    for (const auto& c : cases) {
        log_message(log_category::snmp, 5, c.name);  // repeated lines would be folded into one
        std::vector<std::string> out = sections(serve_while(c.command));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].substr(0, timeout.size()), timeout) << c.name << out[0];
        expected += std::string(c.name) + "\n" + c.line + "\n";
    }
    std::string text = log.text();
    EXPECT_EQ(text, expected);

    // A source outside the list, then an empty list.
    setting(setting_snmp_trusted_ip, "127.0.0.1");
    const str request = snmp_test_request(0xa0, "s3cret", snmp_test_binding(snmp_test_oid(sys + "5.0")));
    std::vector<std::string> out = sections(serve_while(raw("127.0.0.2", {request}) + raw("127.0.0.1", {request})));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "none\n");
    EXPECT_NE(out[1], "none\n");
    setting(setting_snmp_trusted_ip, "");
    out = sections(serve_while(v1("snmpget", sys + "5.0")));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, timeout.size()), timeout) << out[0];
    text = log.text();
    EXPECT_NE(text.find("SNMP: Received packet from non-trusted source 127.0.0.2:"), std::string::npos) << text;
    EXPECT_NE(text.find("SNMP: Received packet from non-trusted source 127.0.0.1:"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}
