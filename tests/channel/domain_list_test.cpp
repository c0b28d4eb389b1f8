// The domain list posted to the server half (command 46): the domains in
// ascending id order, each with its names in ascending id order, read from
// in-memory tables that the registry's lookup hands out.
#include "channel/domain_list.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "db/db_table.h"
#include "system/registry.h"

namespace {
// The lookup below is a plain function without captures, so the test hands it its local tables
// through these pointers.
db_table* domain_list_domains = nullptr;
db_table* domain_list_aliases = nullptr;
db_table* domain_list_lookup(const str& name) {
    if (name == "domains") return domain_list_domains;
    if (name == "domain_alias") return domain_list_aliases;
    return nullptr;
}
std::string domain_list_seen;
}  // namespace

TEST(domain_list, domains_and_their_names_in_id_order) {
    db_table domains(false);
    db_table aliases(false);
    aliases.add_indexed_column(str("domain"), true);
    aliases.add_plain_column(str("name"));
    domain_list_domains = &domains;
    domain_list_aliases = &aliases;
    registry_services_to_install().table_by_name = domain_list_lookup;
    // The domains table gets no columns, because the posted list takes nothing but the row ids
    // from it.
    int d1 = domains.new_row(false);
    int d2 = domains.new_row(false);
    for (auto [domain, name] :
         {std::pair{d2, "b.example"}, std::pair{d1, "a.example"}, std::pair{d2, "www.b.example"}}) {
        int a = aliases.new_row(false);
        aliases.set(a, str("domain"), str(domain, 0), db_write::none);
        aliases.set(a, str("name"), str(name), db_write::none);
    }
    set_srv_command_handler(srv_command::soap_replicate_domains, [](const str& payload) {
        msg_fields f(payload);
        for (int i = 0; i < f.size(); ++i) {
            // Each outer item is one domain, itself a list with one id and a repeated host name
            // item. The names need all(), since reading the field by tag would give only the last
            // one.
            msg_fields d(f.payload_at(i));
            domain_list_seen += std::to_string(d.to_int(msg_tag::domain_id)) + ":";
            for (const str& n : d.all(msg_tag::host_name)) domain_list_seen += std::string(n.view()) + ",";
            domain_list_seen += " ";
        }
    });
    post_domains();
    pbxsrv_flush();
    pbxsrv_soap();
    EXPECT_EQ(domain_list_seen,
              std::to_string(d1) + ":a.example, " + std::to_string(d2) + ":b.example,www.b.example, ");
    // The tables are locals of this test, so the lookup must be taken out of the registry before
    // they are destroyed.
    registry_services_to_install().table_by_name = nullptr;
}
