// The source-address index of the trunks: what each kind of address files,
// that filing again replaces the old addresses and forgetting removes them,
// the order of the candidates, and that the server half's own writers
// (setup, deletion, reset) keep it current.
#include "trunks/trunk_address_index.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/message.h"
#include "core/named_mutex.h"
#include "trunks/installs.h"
#include "trunks/server_trunks.h"

namespace {

std::string ids(const char* bare, const char* text, const char* with_port) {
    std::string out;
    for (const str& id : trunk_address_candidates(str(bare), str(text), str(with_port)))
        out += (out.empty() ? "" : " ") + std::string(id.view());
    return out;
}

trunk& make(const char* id) {
    trunk& t = server_trunks()[str(id)];
    t.id = str(id);
    return t;
}

class trunk_address_index_test : public testing::Test {
protected:
    void SetUp() override { srv_run_mutex.lock("trunk_address_index_test", 1); }
    void TearDown() override {
        reset_server_trunks();
        srv_run_mutex.unlock("trunk_address_index_test", 1);
    }
};

}  // namespace

TEST_F(trunk_address_index_test, each_kind_of_address_finds_its_trunk_and_nothing_else) {
    make("9").trusted_addresses = {str("udp:127.0.0.2:5060"), str("tcp:127.0.0.2:0")};
    make("10").trusted_addresses = {str("tls:[::1]:5061"), str("broken")};
    make("11").inbound_addresses = {str("127.0.0.3"), str("127.0.0.4:5070"), str("[::1]:5080")};
    make("12").inbound_addresses = {str("127.0.9.0/24")};
    make("13").domain_names = {str("trunk.example")};
    trunk& proxied = make("14");
    proxied.domain_names = {str("trunk.example")};
    proxied.outbound_proxy = str("sip:127.0.0.5");
    make("15");
    for (const auto& [id, t] : server_trunks()) index_trunk_addresses(t);

    struct source_case {
        const char *bare, *text, *with_port, *expected;
    };
    const source_case cases[] = {
        // Blocks and domain-only trunks are candidates for every source;
        // the ids come in key order ("10" before "9").
        {"127.0.0.2", "127.0.0.2", "127.0.0.2:5060", "12 13 9"},
        {"127.0.0.3", "127.0.0.3", "127.0.0.3:1", "11 12 13"},
        {"127.0.0.4", "127.0.0.4", "127.0.0.4:5070", "11 12 13"},
        {"127.0.0.4", "127.0.0.4", "127.0.0.4:5071", "12 13"},
        {"::1", "[::1]", "[::1]:5080", "10 11 12 13"},
        {"127.0.0.5", "127.0.0.5", "127.0.0.5:5060", "12 13"},
    };
    for (const source_case& c : cases) EXPECT_EQ(ids(c.bare, c.text, c.with_port), c.expected) << c.with_port;

    trunk& nine = *find_server_trunk(str("9"));
    nine.trusted_addresses = {str("udp:127.0.0.6:5060")};
    index_trunk_addresses(nine);
    EXPECT_EQ(ids("127.0.0.2", "127.0.0.2", "127.0.0.2:5060"), "12 13") << "filing again drops the old address";
    EXPECT_EQ(ids("127.0.0.6", "127.0.0.6", "127.0.0.6:5060"), "12 13 9");
    trunk& thirteen = *find_server_trunk(str("13"));
    thirteen.aadr = str("127.0.0.7");
    index_trunk_addresses(thirteen);
    forget_trunk_addresses(str("12"));
    forget_trunk_addresses(str("9"));
    EXPECT_EQ(ids("127.0.0.6", "127.0.0.6", "127.0.0.6:5060"), "") << "extra addresses end the domain-only match";
}

TEST_F(trunk_address_index_test, setup_deletion_and_reset_keep_it_current) {
    install_trunks();
    // A trunk with a domain name and no addresses to discover is filed at
    // once; deletion and the reset forget it.
    const str setup = msg_item(85, str("21")) + msg_item(149, str("gateway")) + msg_item(44, str("trunk.example"));
    soap_setup_trunk(setup);
    EXPECT_EQ(ids("127.0.0.2", "127.0.0.2", "127.0.0.2:5060"), "21");
    soap_delete_trunk(msg_item(85, str("21")));
    EXPECT_EQ(ids("127.0.0.2", "127.0.0.2", "127.0.0.2:5060"), "");
    soap_setup_trunk(setup);
    reset_server_trunks();
    EXPECT_EQ(ids("127.0.0.2", "127.0.0.2", "127.0.0.2:5060"), "");
}
