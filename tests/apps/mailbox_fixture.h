// A mailbox call on hand-driven tables: domain "pbx.example" with the owner
// extension 41, a call object of type "mailbox" with one inbound leg (call
// port "7") from extension 40, the working directory a fresh temporary
// folder, and every poster captured.
#pragma once

#include "apps/mailbox/mailbox_cobj.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/mailbox/message_store.h"
#include "apps/spoken_numbers.h"
#include "call_object_world.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "channel/item_tags.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/registry.h"

// Builds a mailbox call for each test and keeps the row numbers of its domain, owner, call and leg
// in the fixture, where the helpers pick them up. The helpers write settings straight into the
// tables, store messages, read cells back and move the clock. What the mailbox code sends out is
// read separately, from the captured posters.
inline std::string mb_text(const str& s) { return std::string(s.view()); }

struct mailbox : testing::Test {
    int32_t domain = 0;
    int32_t owner = 0;  // extension 41
    int32_t call = 0;
    int32_t primary = 0;
    std::string dir;
    char previous[4096] = {};

    void SetUp() override {
        open_call_world();
        install_mailbox_events();
        hand_wall_ms = 1700000000000;
        // This has to be a writable array: mkdtemp replaces the X characters in place, and the
        // same buffer then names the folder for chdir.
        char tmpl[] = "/tmp/calvorn-mailbox-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The old directory must be read before the chdir below, since TearDown returns to it. On
        // success getcwd returns the buffer itself; a path too long for it gives null and fails
        // here.
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        ASSERT_EQ(chdir(tmpl), 0);
        domain = make_test_domain();
        owner = extension("41");
        call = make_test_call(domain, "mailbox", owner, primary);
        db_table& cobjs = memory_table(table_id::cobjs);
        cobjs.set(call, str("from"), str("\"Forty\" <sip:40@pbx.example>;tag=1"), db_write::none);
        cobjs.set(call, str("to"), str("<sip:41@pbx.example>"), db_write::none);
        memory_table(table_id::legs).set(primary, str("cid"), str("caller-call@host"), db_write::none);
    }
    void TearDown() override {
        clear_call_object_callbacks();
        close_call_world();
        // The process leaves the folder before it is deleted; otherwise the next test's getcwd
        // would run in a directory that is gone.
        EXPECT_EQ(chdir(previous), 0);
        std::string cleanup = "rm -rf " + dir;
        EXPECT_EQ(system(cleanup.c_str()), 0);
    }
    int32_t extension(const char* name) { return make_test_account(domain, name, "extensions", table_id::extensions); }
    void set_owner(const char* column, const char* value) {
        // Settings of an extension lie in its own table; the "id" cell of the users row leads to
        // that row.
        int32_t row = memory_table(table_id::users).get(owner, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(column), str(value), db_write::none);
    }
    void set_domain(const char* column, const char* value) {
        memory_table(table_id::domains).set(domain, str(column), str(value), db_write::none);
    }
    std::string cobj(const char* column) { return mb_text(memory_table(table_id::cobjs).get(call, str(column))); }
    // The prompt list of a state (greeting key as given).
    std::string prompts(const char* state, int32_t greeting = 0) {
        mailbox_cobj m(call, 0);
        m.state = str(state);
        std::string out = mb_text(m.mailbox_prompts(greeting));
        // With the call number cleared, the handle's end cannot carry the state set for this query
        // over to the test's call.
        m.call = 0;
        return out;
    }
    int32_t stored_voicemail(const char* flags, bool heard) {
        int32_t id = new_message_file(call, owner, str("vmail"), str("wav"));
        db_table& m = memory_table(table_id::messages);
        m.set(id, str("urgent"), str(flags), db_write::none);
        if (heard) m.set(id, str("new"), str("false"), db_write::none);
        write_file(str("audio"), m.get(id, str("filename")));
        return id;
    }
    // Heard and unheard messages both count, as only the user is compared.
    int32_t messages_of_owner() { return memory_table(table_id::messages).count(str("user"), str(owner, 0)); }
    // Whether the call-object timer is still armed after the clock moved
    // `ms` from the arming.
    bool armed_after(const char* name, int64_t ms) {
        // Moving the clock fires nothing until the due timers run. Calls add up: 4000 and then
        // 1000 test the timer 5000 ms after its arming. False also comes back for a timer that was
        // not armed at all.
        advance_clock_ms(ms);
        run_due_timers(http_thread_queue);
        return has_call_object_callback(call, str(name));
    }
};

// The commands of one kind that the handle posted, in order.
inline std::vector<posted_command> posted_of(srv_command kind) {
    std::vector<posted_command> out;
    // Draining empties the capture and the other kinds are dropped, so a test that needs two kinds
    // from one step has to drain once and sort them itself.
    for (posted_command& c : poster_capture::drain())
        if (c.command == static_cast<int>(kind)) out.push_back(std::move(c));
    return out;
}
