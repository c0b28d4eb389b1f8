// History-Info bookkeeping: the entries an incoming call stores for its
// Request-URI, and the branches that outgoing trunk attempts add.
#include "calls/history_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/schema.h"
#include "tests/test_util.h"

namespace {

// One joined string checks the number of entries, their order and their separators in a single
// comparison.
std::string joined(const std::vector<str>& list) { return text(history_join(list)); }

TEST(history_info, request_uri_cases) {
    // Every row is split from its received text, gets its request_uri added and is joined again. A
    // different URI becomes a child of the last entry, not a sibling: after index=1.1 it gets
    // 1.1.1, not 1.2.
    struct {
        const char* what;
        const char* received;  // stored form of what the INVITE carried
        const char* request_uri;
        const char* expected;
    } const cases[] = {
        {"no History-Info: one entry, index 1", "", "sip:41@pbx.test", "<sip:41@pbx.test>;index=1"},
        {"same URI as the last entry (host case): unchanged", "<sip:a@x.test>;index=1 <sip:41@PBX.test>;index=1.1",
         "sip:41@pbx.test", "<sip:a@x.test>;index=1 <sip:41@PBX.test>;index=1.1"},
        {"another URI: a branch of the last entry",
         "<sip:a@x.test>;index=1 <sip:41@pbx.test>;index=1.1", "sip:42@pbx.test",
         "<sip:a@x.test>;index=1 <sip:41@pbx.test>;index=1.1 <sip:42@pbx.test>;index=1.1.1"},
        {"last entry without index: index 1", "<sip:a@x.test>", "sip:42@pbx.test",
         "<sip:a@x.test> <sip:42@pbx.test>;index=1"},
        {"runs of blanks give no empty entries", "  <sip:a@x.test>;index=1   ", "sip:42@pbx.test",
         "<sip:a@x.test>;index=1 <sip:42@pbx.test>;index=1.1"},
    };
    for (const auto& c : cases) {
        std::vector<str> list;
        history_split(str(c.received), list);
        history_add_request_uri(list, sip_uri(str(c.request_uri)));
        EXPECT_EQ(joined(list), c.expected) << c.what;
    }
    // Adding the same URI twice adds it once.
    std::vector<str> list;
    // The second add meets the same URI in the last entry and leaves the list alone. The third
    // differs and becomes the first branch of index 1, so its index is 1.1.
    history_add_request_uri(list, sip_uri(str("sip:41@pbx.test")));
    history_add_request_uri(list, sip_uri(str("sip:41@pbx.test")));
    history_add_request_uri(list, sip_uri(str("sip:42@pbx.test")));
    EXPECT_EQ(joined(list), "<sip:41@pbx.test>;index=1 <sip:42@pbx.test>;index=1.1");
}

TEST(history_info, trunk_attempts_are_sibling_branches) {
    init_tables();
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    int call = cobjs.new_row(false), leg = legs.new_row(false);
    // history_add_target is given just the call; this cell leads it to the leg whose history the
    // list starts from.
    cobjs.set(call, str("leg"), str(leg, 0), db_write::none);
    legs.set(leg, str("history"), str("<sip:R@pbx.test>;index=1"), db_write::none);
    const char* expected[] = {
        "<sip:R@pbx.test>;index=1 <sip:T1@carrier.test>;index=1.1",
        "<sip:R@pbx.test>;index=1 <sip:T2@carrier.test>;index=1.2",
        "<sip:R@pbx.test>;index=1 <sip:T3@carrier.test>;index=1.3",
    };
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The list starts with a leftover entry to show that its old content is replaced and not
        // added to.
        std::vector<str> list{str("left over")};
        std::string target = "sip:T" + std::to_string(attempt) + "@carrier.test";
        history_add_target(call, sip_uri(str(target.c_str())), list);
        EXPECT_EQ(joined(list), expected[attempt - 1]);
        // The call's "history" cell counts the attempts and supplies the last part of the index:
        // at "2" the next target gets 1.3. The leg's text cannot supply it, because it stays as it
        // was.
        EXPECT_EQ(text(cobjs.get(call, str("history"))), std::to_string(attempt)) << "raised at once";
        EXPECT_EQ(text(legs.get(leg, str("history"))), "<sip:R@pbx.test>;index=1") << "the leg keeps its entries";
    }
}

TEST(history_info, entry_numbering) {
    std::vector<str> list;
    // With an empty list the number itself is the index; after an entry with index 1 it becomes
    // 1.2. history_entry only builds the entry: had this call stored it, the check below would see
    // a list starting at index 2.
    EXPECT_EQ(text(history_entry(list, sip_uri(str("sip:a@b")), 2).format()), "<sip:a@b>;index=2");
    history_append(list, sip_uri(str("sip:a@b")), 1);
    EXPECT_EQ(text(history_entry(list, sip_uri(str("sip:c@d")), 2).format()), "<sip:c@d>;index=1.2");
}

}  // namespace
