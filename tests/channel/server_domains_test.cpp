// The server half's domain table as command 46 replaces it: names to ids,
// IP-literal names to address sets, id 0 dropped, the later domain winning a
// name, and the whole table replaced by each command.
#include "channel/server_domains.h"

#include <gtest/gtest.h>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/named_mutex.h"
#include "net/ip_adr.h"

namespace {

// Builds domain payloads by hand, feeds them to soap_replicate_domains and compares the two maps
// that result: one from name to domain id, one from id to a set of parsed addresses. Each domain
// is one item holding its id and then its host names, so several can be joined into one table. The
// fixture holds srv_run_mutex for the whole test, so both the replacement and the reads of the
// maps happen under it.
str replicated_domain(int id, std::initializer_list<const char*> names) {
    str items = msg_item(msg_tag::domain_id, str(id, 0));
    for (const char* name : names) items += msg_item(msg_tag::host_name, str(name));
    return msg_item(msg_tag::domain, items);
}

struct server_domains : ::testing::Test {
    void SetUp() override { srv_run_mutex.lock("server_domains_test", 1); }
    void TearDown() override { srv_run_mutex.unlock("server_domains_test", 1); }
};

TEST_F(server_domains, replication_replaces_the_table) {
    soap_replicate_domains(replicated_domain(3, {"a.example", "10.0.0.1", "0.0.0.0", "::"}) +
                           replicated_domain(0, {"zero.example"}) +
                           replicated_domain(5, {"b.example", "a.example", "2001:db8::1"}));
    std::map<str, int32_t> expected_ids{{str("a.example"), 5}, {str("10.0.0.1"), 3}, {str("0.0.0.0"), 3},
                                        {str("::"), 3},          {str("b.example"), 5}, {str("2001:db8::1"), 5}};
    EXPECT_EQ(srv_domain_ids(), expected_ids);
    ASSERT_EQ(srv_domain_addresses().size(), 2u);
    EXPECT_EQ(srv_domain_addresses()[3], (std::set<str>{parse_ip_address(str("10.0.0.1"))}));
    EXPECT_EQ(srv_domain_addresses()[5], (std::set<str>{parse_ip_address(str("2001:db8::1"))}));
    soap_replicate_domains(replicated_domain(7, {"c.example"}));
    EXPECT_EQ(srv_domain_ids(), (std::map<str, int32_t>{{str("c.example"), 7}}));
    // Domain 7 has no IP literal yet still owns an entry, an empty set; the entries of 3 and 5 are
    // gone.
    EXPECT_EQ(srv_domain_addresses().size(), 1u);
    EXPECT_TRUE(srv_domain_addresses()[7].empty());
    soap_replicate_domains(str());
    EXPECT_TRUE(srv_domain_ids().empty());
}

}  // namespace
