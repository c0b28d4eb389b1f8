// A test call object for the dispatch and response tests: calls and legs as
// rows, an application on the type "attendant" that notes each handler call,
// and the server commands the code under test posted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_event_services.h"
#include "channel/item_tags.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/registry.h"

// The handlers are static so that they fit the plain function fields of the record, and their
// notes go to one shared list. SetUp empties it, since it outlives the single test.
struct dispatch_test_app {
    static inline std::vector<std::string> calls;
    // What on_connected returns to the code under test; a test sets it to false to follow the
    // other path, and SetUp turns it back to true.
    static inline bool connect_answer = true;
    static void note(const std::string& what) { calls.push_back(what); }
    // Notes leg and status but not the call: status 180 on leg 4 reads "progress 4 180".
    static void on_progress(int32_t, int32_t leg, const call_response& r) {
        note("progress " + std::to_string(leg) + " " + std::to_string(r.status));
    }
    static bool on_connected(int32_t, int32_t leg, const call_response& r) {
        note("connected " + std::to_string(leg) + (r.internal ? " internal" : ""));
        return connect_answer;
    }
    static void on_failed(int32_t, int32_t leg, const call_response& r) {
        note("failed " + std::to_string(leg) + " " + std::to_string(r.status));
    }
    static void on_hangup(int32_t, int32_t leg, int32_t primary) {
        note("hangup " + std::to_string(leg) + " of " + std::to_string(primary));
    }
    static void on_eof(int32_t) { note("eof"); }
    static void on_leg_eof(int32_t, int32_t leg, const str& port) {
        note("leg eof " + std::to_string(leg) + " port " + std::string(port.view()));
    }
};

struct call_dispatch_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        use_hand_clock();
        reset_registry_for_test();
        poster_capture::install();
        set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
        clear_call_object_callbacks();
        // The same moment as the "start" stamp 1700000000.000 that make_call gives its legs, so a
        // leg begins with no time elapsed.
        hand_wall_ms = 1700000000000;
        dispatch_test_app::calls.clear();
        dispatch_test_app::connect_answer = true;
        // Copied before the reference below changes the record. Handlers not assigned here keep
        // what they had.
        saved = call_application_to_install(call_application::attendant);
        call_application_handlers& a = call_application_to_install(call_application::attendant);
        a.on_progress = dispatch_test_app::on_progress;
        a.on_connected = dispatch_test_app::on_connected;
        a.on_failed = dispatch_test_app::on_failed;
        a.on_hangup = dispatch_test_app::on_hangup;
        a.on_eof = dispatch_test_app::on_eof;
        a.on_leg_eof = dispatch_test_app::on_leg_eof;
        // make_call puts its calls into domain 1, so rows are added until that one exists.
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(1)) domains.new_row(false);
    }
    void TearDown() override {
        call_application_to_install(call_application::attendant) = saved;
        // Resets all these services, so a test may install one without restoring it itself.
        call_event_services_to_install() = call_event_services{};
        clear_call_object_callbacks();
        // Moves on 20 seconds and runs what falls due, so that those timers do not fire in the
        // next test. The drain comes afterwards to remove commands they posted.
        hand_clock_ns += 20000000000;
        run_due_timers(http_thread_queue);
        poster_capture::drain();
        hand_wall_ms = 0;
    }
    // A call of the type with its primary (caller's) leg on port 10 and
    // further legs on ports 11, 12, ...
    struct test_call {
        int32_t call = 0;
        std::vector<int32_t> legs;  // [0] is the primary leg
    };
    // Needs a leg_count of at least 1, because the first leg is read at the end. The legs have no
    // "state" or "ext" yet; a test sets those it depends on.
    static test_call make_call(const char* type, int leg_count) {
        db_table& cobjs = memory_table(table_id::cobjs);
        db_table& legs = memory_table(table_id::legs);
        test_call t;
        t.call = cobjs.new_row(false);
        cobjs.set(t.call, str("type"), str(type), db_write::none);
        cobjs.set(t.call, str("domain"), str("1"), db_write::none);
        for (int i = 0; i < leg_count; ++i) {
            int32_t leg = legs.new_row(false);
            legs.set(leg, str("ref"), str(t.call, 0), db_write::none);
            // The call number is part of the port, which keeps the ports of several calls apart:
            // call 2 with three legs gets 210, 211 and 212.
            legs.set(leg, str("id"), str(10 + static_cast<int32_t>(t.call) * 100 + i, 0), db_write::none);
            legs.set(leg, str("cid"), str("cid-%d@pbx", format_arg_int(leg)), db_write::none);
            legs.set(leg, str("start"), str("1700000000.000"), db_write::none);
            t.legs.push_back(leg);
        }
        // The primary leg can be entered only now, as its row number comes from the loop.
        cobjs.set(t.call, str("leg"), str(t.legs[0], 0), db_write::none);
        return t;
    }
    static std::string port_of(int32_t leg) {
        return std::string(memory_table(table_id::legs).get(leg, str("id")).view());
    }
    // The same port as port_of, but as the str that the code under test takes.
    static str port_str(int32_t leg) { return memory_table(table_id::legs).get(leg, str("id")); }
    // The dialog states posted (command 65) as "port code reason".
    static std::vector<std::string> posted_dialog_states() {
        std::vector<std::string> out;
        // Draining takes out all captured commands, also those of other kinds, so a test that
        // needs several kinds must look at one drain for all of them.
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_dialog_state_set))
                out.push_back(c.at(msg_tag::port) + " " + c.at(msg_tag::state_code) + " " +
                              c.at(msg_tag::state_reason));
        return out;
    }
    // Holds the "attendant" record alone; a test that changes another application's record has to
    // put it back itself.
    call_application_handlers saved;
};
