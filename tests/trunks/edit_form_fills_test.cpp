// The edit forms of trunks, music on hold and address-book entries filled
// from their rows, and the empty form of a row that does not exist.
#include "trunks/edit_form_fills.h"

#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"
#include "tests/test_util.h"
#include "trunks/trunk_creation.h"

namespace {

void fill_cells(table_id t, int id, std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (const auto& [c, v] : cells) memory_table(t).set(id, str(c), str(v), db_write::none);
}

// The session map stands in for the web session that the fill functions write to. It lives for a
// whole test, so a later fill runs over the values of the earlier one.
struct edit_forms : testing::Test {
    std::map<str, str> session;
    void SetUp() override { init_tables(); }
    // Returns a marker for a missing key, so that a property never written can be told from one
    // written as empty text.
    std::string property(const char* name) const {
        auto it = session.find(str(name));
        return it == session.end() ? "<absent>" : text(it->second);
    }
    void expect_properties(std::initializer_list<std::pair<const char*, const char*>> expected) const {
        for (const auto& [name, value] : expected) EXPECT_EQ(property(name), value) << name;
    }
};

}  // namespace

TEST_F(edit_forms, a_trunk_fills_its_form_without_the_password_and_saves_back) {
    fill_cells(table_id::trunks, 4,
               {{"name", "carrier"},
                {"domain", "1"},
                {"global", "true"},
                {"ani_regular", "r"},
                {"reg_pass", "secret"},
                {"uuid", "u"},
                {"status", "200 OK"},
                {"codest", "d"},
                {"hf", "{trunk}"}});
    // A leftover from an earlier form, which the fill has to overwrite with the row's name.
    session[str("tname")] = str("stale");
    fill_trunk_form(session, str("4"));
    expect_properties(
        {{"trunk", "4"}, {"tname", "carrier"}, {"reg_global", "true"}, {"ani_regular", "r"}, {"codest", "d"}});
    // The name and global columns are missing under their own names because the form carries them
    // as tname and reg_global.
    for (const char* never : {"reg_pass", "uuid", "domain", "status", "minor", "staadr", "info_agent", "contact_hdr",
                              "teams", "name", "global"})
        EXPECT_EQ(property(never), "<absent>") << never;
    // Columns that row 4 leaves empty still get a key, so the size also shows when a column is
    // added to or dropped from the form.
    EXPECT_EQ(session.size(), 83u) << "the trunk id and the 82 form columns";

    // The form saved as shown, without a password field, keeps it.
    std::map<str, str> admin{{str("domain"), str("1")}};
    // The filled session doubles as the posted form: its trunk entry, 4, selects the row to save,
    // and it has no reg_pass key, so the stored password must survive.
    std::map<str, str> params = session;
    params[str("name")] = session[str("tname")];
    create_trunk(admin, params);
    EXPECT_EQ(text(memory_table(table_id::trunks).get(4, str("reg_pass"))), "secret");
    EXPECT_EQ(text(memory_table(table_id::trunks).get(4, str("global"))), "true");

    // Row 77 does not exist. The id is kept, but carrier and d from trunk 4 must be blanked rather
    // than shown for the wrong trunk.
    fill_trunk_form(session, str("77"));
    expect_properties({{"trunk", "77"}, {"tname", ""}, {"codest", ""}});
}

TEST_F(edit_forms, music_on_hold_entries) {
    fill_cells(table_id::mohs, 2, {{"name", "jazz"}, {"type", "file"}, {"file", "jazz.wav"}, {"domain", "1"}});
    const struct {
        int32_t id;
        const char* moh_id;
        const char* name;
        const char* file;
    } cases[] = {{2, "2", "jazz", "jazz.wav"}, {0, "", "", ""}, {9, "9", "", ""}};
    // Id 0 gives an empty moh_id, while the missing row 9 keeps its id; both blank the other
    // fields, including what row 2 left in the session.
    for (const auto& c : cases) {
        session[str("moh_name")] = str("stale");
        fill_moh_form(session, c.id);
        EXPECT_EQ(property("moh_id"), c.moh_id);
        EXPECT_EQ(property("moh_name"), c.name);
        EXPECT_EQ(property("moh_file"), c.file);
        EXPECT_EQ(property("moh_type"), c.id == 2 ? "file" : "");
        EXPECT_EQ(property("moh_domain"), c.id == 2 ? "1" : "");
    }
}

TEST_F(edit_forms, address_book_entries_show_numbers_as_displayed) {
    // The display form wins when it is filled, so number shows 030 123 instead of +4930123. The
    // empty display_fax falls back to +4930999, and the name column appears as last.
    fill_cells(table_id::adrbook, 3,
               {{"first", "Ann"},
                {"name", "Lee"},
                {"number", "+4930123"},
                {"display_number", "030 123"},
                {"mobile", "+4917"},
                {"fax", "+4930999"},
                {"display_fax", ""},
                {"speed", "7"},
                {"type", "private"},
                {"cmc", "11"},
                {"comment", "c"}});
    fill_adrbook_form(session, str("3"));
    expect_properties({{"adrbook", "3"},
                       {"first", "Ann"},
                       {"last", "Lee"},
                       {"number", "030 123"},
                       {"mobile", "+4917"},
                       {"fax", "+4930999"},
                       {"speed", "7"},
                       {"type", "private"},
                       {"cmc", "11"},
                       {"comment", "c"}});
    // No row matches x, so the id is echoed and the 030 123 of the previous fill is replaced by
    // empty text.
    fill_adrbook_form(session, str("x"));
    EXPECT_EQ(property("adrbook"), "x");
    EXPECT_EQ(property("number"), "");
}
