// The trunk settings text: the writer's lines, the reader's keys (any
// case, blanks around, colons inside values), the masked password, one
// save per import, and the CO-line list handed on, empty without a
// "Colines" line.
#include "trunks/trunk_settings_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/schema.h"
#include "tests/test_util.h"
#include "trunks/trunk_co_line_services.h"

namespace {

std::map<int, int> notified;
void count_notification(const str&, int id) { ++notified[id]; }
std::vector<std::string> synchronised;
void record_sync(int32_t, const str& list, http_session*) { synchronised.push_back(text(list)); }
// The writer takes its last line from here, so an exported text ends in "Colines: line1
// line2:fax".
str listed_lines(int32_t) { return str("line1 line2:fax"); }

struct trunk_settings : testing::Test {
    db_table* trunks = nullptr;
    void SetUp() override {
        init_tables();
        notified.clear();
        synchronised.clear();
        trunk_co_line_services_to_install().sync_trunk_colines = record_sync;
        trunk_co_line_services_to_install().trunk_colines_text = listed_lines;
        // The trunk's domain cell "3" leads to this row, whose name appears in the heading line of
        // the text.
        memory_table(table_id::domains).set(3, str("name"), str("pbx.example"), db_write::none);
        trunks = &memory_table(table_id::trunks);
        // The map is ordered by the addresses of the column names, so the cells are written in no
        // fixed order. That has no effect, as each column occurs once.
        for (const auto& [c, v] : std::map<const char*, const char*>{{"name", "carrier"},
                                                                     {"domain", "3"},
                                                                     {"type", "register"},
                                                                     {"reg_pass", "secret"},
                                                                     {"behind_nat", "true"},
                                                                     {"hf", "<sip:{from-user}@host:5060>"},
                                                                     {"other_headers", "X-A: 1\r\nX-B: 2"},
                                                                     {"uuid", "u-1"},
                                                                     {"status", "200 OK"},
                                                                     {"pcap", "true"},
                                                                     {"code", "c"}})
            trunks->set(5, str(c), str(v), db_write::none);
        trunks->set_hook(count_notification);
    }
    void TearDown() override {
        trunks->set_hook(nullptr);
        trunk_co_line_services_to_install() = trunk_co_line_services();
    }
    std::string cell(const char* column) const { return text(trunks->get(5, str(column))); }
    void import(const std::string& t) { import_trunk_settings(5, str(t.c_str()), nullptr); }
};

}  // namespace

TEST_F(trunk_settings, the_text_lists_the_columns_with_the_password_masked) {
    const std::string t = text(trunk_settings_text(5));
    // Finding the text at position 0 while searching from position 0 backwards means that the
    // export starts with it.
    EXPECT_EQ(t.rfind("# Trunk 5 in domain pbx.example\r\nName: carrier\r\nType: register\r\nRegPass: ********\r\n"
                      "Direction: \r\n",
                      0),
              0u)
        << t;
    for (const char* line : {"\r\nHeaderFrom: <sip:{from-user}@host:5060>\r\n", "\r\nBehindNat: true\r\n",
                             "\r\nOtherHeaders: X-A: 1\r\nX-B: 2\r\n", "\r\nCoDest: \r\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line;
    EXPECT_TRUE(t.ends_with("\r\nColines: line1 line2:fax\r\n")) << t;
    // "secret", "u-1" and "200 OK" are the cells' values: they must not turn up under another key
    // either.
    for (const char* absent : {"secret", "u-1", "200 OK", "\nPcap:", "\nUuid:", "\nStatus:"})
        EXPECT_EQ(t.find(absent), std::string::npos) << absent;
    EXPECT_EQ(trunk_settings_text(6), str());
}

TEST_F(trunk_settings, reading_the_writers_own_text_changes_nothing) {
    // The header value is cut to one line here, because a value of two lines would not come back
    // whole.
    trunks->set(5, str("other_headers"), str("X-A: 1"), db_write::none);
    std::map<str, str> before;
    trunks->get_row(5, before);
    std::string t = text(trunk_settings_text(5));
    // The reader takes neither "Name" nor "BehindNat".
    for (auto [from, to] : {std::pair{"Name: carrier", "Name: other"}, {"BehindNat: true", "BehindNat: false"}})
        t.replace(t.find(from), std::string(from).size(), to);
    import(t);
    std::map<str, str> after;
    trunks->get_row(5, after);
    // This covers the password too: its line of asterisks is read back, and the cell must still
    // hold "secret".
    for (const auto& [column, value] : before) EXPECT_EQ(text(after[column]), text(value)) << text(column);
    EXPECT_EQ(notified[5], 1) << "one save with notification for the whole text";
    EXPECT_EQ(synchronised, std::vector<std::string>{"line1 line2:fax"});
}

// A value with line breaks is written as it stands: its later lines come
// back as lines of their own, here the header "X-B", which is no key.
TEST_F(trunk_settings, later_lines_of_a_multi_line_value_read_as_lines_of_their_own) {
    import(text(trunk_settings_text(5)));
    EXPECT_EQ(cell("other_headers"), "X-A: 1");
    // The second line of the value is exported as a line "Code: injected", which does name a key,
    // so the import moves the code cell from "c" to "injected".
    trunks->set(5, str("other_headers"), str("X-A: 1\nCode: injected"), db_write::none);
    import(text(trunk_settings_text(5)));
    EXPECT_EQ(cell("code"), "injected");
}

// A key may be the text's own word, such as HeaderFrom for hf, or a column's name, such as
// behind_nat. The key ends at the first colon after its leading ones, and later colons stay in the
// value. A lone carriage return ends a line as well, so T38Enabled is found behind wrtcdestname.
// Where a key comes twice the last one stands, and the masked password leaves the old one in
// place.
TEST_F(trunk_settings, keys_values_and_the_password_line) {
    const struct {
        const char* text;
        const char* column;
        const char* value;
    } cases[] = {
        {"HeaderFrom: sip:host:5060", "hf", "sip:host:5060"},
        {"  PREFIX \t:   0049  \r\n", "prefix", "0049"},
        {"RegPass: ********", "reg_pass", "secret"},
        {"RegPass: new pw", "reg_pass", "new pw"},
        {"Code: 1\nCode: 2", "code", "2"},
        {"tname: renamed", "name", "renamed"},
        {"behind_nat: false", "behind_nat", "false"},
        {"Code", "code", ""},  // no colon: the whole line is the key
        {"::Display:: shown:with:colons", "reg_display", "shown:with:colons"},
        {"# Code: 3\r\n\r\nUnknown: 4", "code", "c"},
        {"wrtcdestname: n\rT38Enabled: yes", "t38_enabled", "yes"},
    };
    for (const auto& c : cases) {
        // Each row starts from fresh tables, so no row sees the cells of the one before. The
        // framework runs its own SetUp and TearDown around the loop, so both must bear being
        // repeated.
        SetUp();
        import(c.text);
        EXPECT_EQ(cell(c.column), c.value) << c.text;
        TearDown();
    }
}

TEST_F(trunk_settings, the_co_line_list_is_handed_on_empty_without_a_colines_line) {
    import("Code: x\r\nColines: a b:fax\r\nColines: c d:analog");
    import("Code: y");
    import("Comment: nothing known");
    // The later of two Colines lines replaces the earlier one. The third import saves nothing and
    // still hands on an empty list.
    EXPECT_EQ(synchronised, (std::vector<std::string>{"c d:analog", "", ""}));
    EXPECT_EQ(notified[5], 2) << "a text without a known key saves nothing";
    // An unknown trunk: nothing at all.
    import_trunk_settings(6, str("Code: z"), nullptr);
    EXPECT_FALSE(trunks->exists(6));
    EXPECT_EQ(synchronised.size(), 3u);
}
