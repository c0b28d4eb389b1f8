// The wipe list: files entered under an activity's context, wiped with the
// context, and swept at start except those kept for "record".
#include "accounts/wipe_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "channel/item_tags.h"
#include "db/schema.h"

namespace {

struct wipe_list : testing::Test {
    void SetUp() override {
        init_tables();
        poster_capture::install();
    }
    void TearDown() override { poster_capture::drain(); }

    // The files the server half was asked to delete, in order.
    static std::vector<std::string> deleted_files() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_delete_file)) {
                EXPECT_EQ(c.at(msg_tag::option), "false") << "the file itself goes, not only its cached copy";
                out.push_back(c.at(msg_tag::audio_file));
            }
        return out;
    }
    // "name=context" of every row, in row order.
    static std::vector<std::string> rows() {
        db_table& t = memory_table(table_id::wipers);
        std::vector<std::string> out;
        for (int32_t r = t.first(); r != 0; r = t.next(r))
            out.push_back(std::string(t.get(r, str("name")).view()) + "=" +
                          std::string(t.get(r, str("context")).view()));
        return out;
    }
};

struct wipe_entry {
    int32_t domain;
    const char* context;
    const char* name;
};

struct wipe_case {
    const char* behaviour;
    std::vector<wipe_entry> entries;
    const char* wiped;  // the context wiped, or nullptr for the start-up sweep
    std::vector<std::string> deleted;
    std::vector<std::string> left;
};

const wipe_case wipe_cases[] = {
    {"a context's files go in row order, the others stay",
     {{1, "page-4", "recordings/msg4.wav"}, {1, "c:7", "recordings/c7.wav"}, {2, "page-4", "recordings/x.wav"}},
     "page-4",
     {"recordings/msg4.wav", "recordings/x.wav"},
     {"recordings/c7.wav=c:7"}},
    {"re-entering a file moves it: wiping its first context leaves it alone",
     {{1, "page-4", "recordings/msg4.wav"}, {1, "c:7", "recordings/msg4.wav"}},
     "page-4",
     {},
     {"recordings/msg4.wav=c:7"}},
    {"re-entering a file moves it: its second context wipes it",
     {{1, "page-4", "recordings/msg4.wav"}, {1, "c:7", "recordings/msg4.wav"}},
     "c:7",
     {"recordings/msg4.wav"},
     {}},
    {"wiping a context without rows does nothing",
     {{1, "page-4", "recordings/msg4.wav"}},
     "page-5",
     {},
     {"recordings/msg4.wav=page-4"}},
    {"the start-up sweep deletes every file but those of \"record\" and empties the list",
     {{1, "page-4", "recordings/msg4.wav"}, {1, "record", "recordings/keep.wav"}, {1, "c:7", "recordings/c7.wav"}},
     nullptr,
     {"recordings/msg4.wav", "recordings/c7.wav"},
     {}},
};

TEST_F(wipe_list, wipes_and_sweeps) {
    for (const wipe_case& c : wipe_cases) {
        SCOPED_TRACE(c.behaviour);
        memory_table(table_id::wipers).delete_all();
        for (const wipe_entry& e : c.entries) register_wipe_file(e.domain, str(e.context), str(e.name));
        deleted_files();
        if (c.wiped)
            wipe_files_of_context(str(c.wiped));
        else
            sweep_wipe_list();
        EXPECT_EQ(deleted_files(), c.deleted);
        EXPECT_EQ(rows(), c.left);
    }
}

TEST_F(wipe_list, a_moved_file_keeps_its_first_domain) {
    register_wipe_file(3, str("page-4"), str("recordings/msg4.wav"));
    register_wipe_file(5, str("c:7"), str("recordings/msg4.wav"));
    db_table& t = memory_table(table_id::wipers);
    ASSERT_EQ(t.row_count(), 1u);
    EXPECT_EQ(t.get(t.first(), str("domain")), "3");
    EXPECT_EQ(t.get(t.first(), str("context")), "c:7");
}

}  // namespace
