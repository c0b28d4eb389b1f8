// The system administrator's summary of the domains on the server program,
// over verified HTTPS with curl: baresip phones registered for two of the
// three extensions of "pbx.example", one of them from two ports, make its
// registered share and its bindings; a domain without extensions; a hidden
// domain, shown as hidden to a second system administrator and as visible
// to the super administrator.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../baresip_config.h"
#include "../peer_process.h"
#include "rest_over_https.h"

namespace {

void overview_rows(int32_t domain, int32_t, int32_t) {
    real_call_extension(domain, "42", "secret42");
    add_admin_row("ops", 0, "ops-pw");
    create_domain({str("hidden.example")});
    memory_table(table_id::domains)
        .set(find_domain_exact(str("hidden.example")), str("visible"), str("false"), db_write::notify);
}

class domain_overview : public rest_over_https {
protected:
    // The summary of the domain `name` in the answer, from its name to the
    // end of its object (no member after the name holds an object).
    static std::string summary(const std::string& answer, const std::string& name) {
        const size_t at = answer.find("\"name\":\"" + name + "\"");
        if (at == std::string::npos) return "no " + name + " in " + answer;
        return answer.substr(at, answer.find('}', at) + 1 - at);
    }
};

}  // namespace

TEST_F(domain_overview, registered_share_bindings_and_hidden_domains) {
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("domain_overview", overview_rows));
    ASSERT_GT(log_in_super("super").size(), 2u);
    ASSERT_EQ(log_in("ops", "ops", "ops-pw").size(), 22u);
    const int ports = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(ports, 0) << "no free local ports for the phones";

    // 40 from two ports, 41 from one; 42 stays away.
    const char* const extensions[] = {"40", "40", "41"};
    peer_process phones[3];
    for (int n = 0; n < 3; ++n) {
        const std::string dir = server.dir + "/phone" + std::to_string(n);
        ASSERT_TRUE(write_baresip_signalling_config(dir, ports + 2 * n));
        std::ofstream(dir + "/accounts") << baresip_extension_account(extensions[n], server.port, true, "manual")
                                         << "\n";
        ASSERT_TRUE(phones[n].start(baresip_command(dir, {"-t", "60"}), dir + ".log"));
    }
    for (int n = 0; n < 3; ++n) {
        const std::string log = server.dir + "/phone" + std::to_string(n) + ".log";
        ASSERT_TRUE(file_holds(log, "} 200 ", 10)) << case_file_text(log);
    }

    const std::string super = as("super", "GET", "/rest/system/domaininfo");
    EXPECT_NE(summary(super, "pbx.example")
                  .find("\"extensions\":3,\"accounts\":3,\"visible\":true,\"pcap\":false,\"registrations\":67,"
                        "\"regs\":3}"),
              std::string::npos)
        << super;
    EXPECT_NE(summary(super, "hidden.example")
                  .find("\"extensions\":0,\"accounts\":0,\"visible\":true,\"pcap\":false,\"registrations\":-1,"
                        "\"regs\":0}"),
              std::string::npos)
        << super;
    const std::string ops = as("ops", "GET", "/rest/system/domaininfo");
    EXPECT_NE(summary(ops, "hidden.example").find("\"visible\":false"), std::string::npos) << ops;
    EXPECT_NE(summary(ops, "pbx.example").find("\"registrations\":67"), std::string::npos) << ops;
}
