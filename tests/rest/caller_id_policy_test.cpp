// Which caller IDs a user may store, by the domain's "anipolicy", as one
// table over the world of rest_fixture.h.
#include "rest/caller_id_policy.h"

#include <gtest/gtest.h>

#include "db/schema.h"
#include "rest_fixture.h"

namespace {

class caller_id_policy : public rest_world {};

TEST_F(caller_id_policy, policies) {
    db_table& users = memory_table(table_id::users);
    users.set(a40, str("ani"), str("Main:+15550100 +1555-0101"), db_write::silent);
    users.set(a41, str("ani"), str("x:y:+15550199 +15550142"), db_write::silent);
    users.set(o40, str("ani"), str("+15550177"), db_write::silent);
    struct {
        const char* policy;
        const char* value;
        bool allowed;
    } cases[] = {
        {"ani", "anything", true},
        {"nanpa", "+1 555 010 2000", true},
        {"nanpa", "+1555010200", false},
        {"nanpa", "+4955501020001", false},
        {"nanpa", "+445550102000", false},
        {"domain", "+15550142", true},          // another extension of the domain
        {"domain", "+15550177", false},         // an extension of another domain
        {"domain", "+15550199", false},         // an entry with two colons
        {"domain", "", false},
        {"own", "+1 555 0100", true},           // text:number, typed with blanks
        {"own", "+1-555-0101;user=phone", true},
        {"own", "+15550142", false},
        {"own", "", false},
        {"", "+15550100", false},
        {"bogus", "+15550100", false},
    };
    for (const auto& t : cases) {
        memory_table(table_id::domains).set(domain, str("anipolicy"), str(t.policy), db_write::silent);
        EXPECT_EQ(user_setting_allowed(a40, str("ani"), str(t.value)), t.allowed) << t.policy << " " << t.value;
        EXPECT_TRUE(user_setting_allowed(a40, str("fname"), str(t.value)));
    }
}

}  // namespace
