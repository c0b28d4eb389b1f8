// The ACD call object handle (loading and storing its ten working
// columns), its colour rules, the queue state changes with their
// condition timers on the hand clock, the change subscriptions that
// WebSocket clients hold, and the memory report's counters.
#include "apps/acd/acd_cobj.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "acd_fixture.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_queue_state.h"
#include "apps/installs.h"
#include "apps/notices/notice_services.h"
#include "calls/call_applications.h"
#include "calls/call_state_services.h"
#include "channel/srv_commands.h"
#include "core/timer.h"

namespace {

// What the fake web server sent: "connection text".
std::vector<std::string>& frames() {
    // A function-local static, so that the web hooks, lambdas that capture nothing, can record
    // into it. It outlives each case, which is why SetUp clears it.
    static std::vector<std::string> sent;
    return sent;
}
std::vector<int32_t>& open_connections() {
    // The connections the fake web server reports as open. A case assigns this list to open or
    // close one; being subscribed does not put a connection here.
    static std::vector<int32_t> open;
    return open;
}

// Each case starts with group 800, which has no agents, and one waiting caller who entered ten
// seconds before the hand clock's time. The tables are fresh, so that caller is call 1 and its leg
// has the id "501" (500 plus row 1), which the expected texts below rely on.
struct acd_handle : acd_world {
    int32_t sales = 0;
    int32_t caller = 0;
    void SetUp() override {
        acd_world::SetUp();
        sales = group("800", "");
        caller = queued(sales, "waiting", "1797371990.000");
        frames().clear();
        open_connections().clear();
        notice_services& web = notice_services_to_install();
        web.websocket_clients = [] {
            std::vector<web_client> clients;
            for (int32_t c : open_connections()) clients.push_back({c, 0, str()});
            return clients;
        };
        web.send_websocket_text = [](int32_t connection, const str& text) {
            frames().push_back(std::to_string(connection) + " " + std::string(text.view()));
        };
    }
    void TearDown() override {
        // The hooks live outside the fixture and would otherwise stay installed for later cases.
        notice_services_to_install().websocket_clients = nullptr;
        notice_services_to_install().send_websocket_text = nullptr;
        // Subscriptions are not part of the tables that SetUp renews. Every connection number used
        // in these cases is unsubscribed here, since the counters case expects to start from zero;
        // a new number in a case belongs in this list too.
        for (int32_t c : {7, 8, 9}) acd_change_subscribe(sales, c, false);
        acd_world::TearDown();
    }
    std::string cell(const char* column) const { return get(table_id::cobjs, caller, column); }
};

// The columns as stored, read into the handle and written back.
TEST_F(acd_handle, load_and_store) {
    struct row {
        const char* i6;
        const char* i7;
        const char* i4;
        bool answered;
        uint64_t entered;
        const char* i6_stored;
        const char* i7_stored;
        const char* i4_stored;
    };
    // The entry time is seconds, a dot and a count of milliseconds, not a decimal fraction:
    // "12.500" gives 12500, while "12.5" gives 12 * 1000 + 5 = 12005 and is written back as
    // "12.005". Only the exact text "true" means answered, and text that is no number becomes 0.
    const row rows[] = {
        {"true", "12.500", "17", true, 12500, "true", "12.500", "17"},
        {"TRUE", "12.5", "x", false, 12005, "false", "12.005", "0"},
        {"1", "", "", false, 0, "false", "0.000", "0"},
    };
    for (const row& r : rows) {
        set(table_id::cobjs, caller, "i6", r.i6);
        set(table_id::cobjs, caller, "i7", r.i7);
        set(table_id::cobjs, caller, "i4", r.i4);
        {
            // The inner block matters: the handle writes its columns back when it is destroyed, so
            // the stored values can be checked only after the closing brace.
            acd_cobj h(caller, 0);
            EXPECT_EQ(h.answered, r.answered) << r.i6;
            EXPECT_EQ(h.entered, r.entered) << r.i7;
            EXPECT_EQ(h.leg, 1);
            EXPECT_EQ(std::string(h.legid.view()), "501");
            EXPECT_EQ(h.acd, sales);
            EXPECT_EQ(h.domain, domain);
            EXPECT_EQ(std::string(h.state.view()), "waiting");
        }
        EXPECT_EQ(cell("i6"), r.i6_stored);
        EXPECT_EQ(cell("i7"), r.i7_stored);
        EXPECT_EQ(cell("i4"), r.i4_stored);
        // Nothing set this column for the caller, yet the store writes it out as "0" instead of
        // leaving it empty.
        EXPECT_EQ(cell("i5"), "0");
        EXPECT_EQ(cell("is"), "waiting");
    }
    // A row that goes while the handle lives is not written again; a
    // missing row gives zeros and writes nothing.
    {
        acd_cobj h(caller, 0);
        // Deleted under a living handle: the write at the end of the block must not bring the row
        // back.
        memory_table(table_id::cobjs).delete_row(caller);
    }
    EXPECT_FALSE(memory_table(table_id::cobjs).exists(caller));
    {
        acd_cobj h(caller, 0);
        EXPECT_EQ(h.acd, 0);
        EXPECT_EQ(h.leg, 0);
        EXPECT_EQ(h.entered, 0u);
    }
    EXPECT_FALSE(memory_table(table_id::cobjs).exists(caller));
}

TEST_F(acd_handle, log_prefixes) {
    acd_cobj h(caller, 0);
    // The percent sign comes through unchanged, so the text is not used as a format; the "%s"
    // below checks the same for the group's prefix.
    EXPECT_EQ(std::string(h.log_text(str("100% busy")).view()), "Call 1: [ACD 800] 100% busy");
    EXPECT_EQ(std::string(acd_log_text(sales, str("x %s")).view()), "[ACD 800] x %s");
}

// Colour rules: only the untimed conditions colour here; a later rule
// wins; the same colour again is neither logged nor told.
TEST_F(acd_handle, colour_rules) {
    // "init" and "next" count as waiting just as "waiting" does, which the "calls" thresholds
    // below depend on.
    queued(sales, "init");
    queued(sales, "next");  // three waiting calls with this one
    acd_change_subscribe(sales, 7, true);
    // Connection 7 must also be listed as open, or the first event would drop its subscription and
    // no frame would be counted.
    open_connections() = {7};
    struct row {
        const char* cond1;
        const char* parm1;
        const char* cond2;
        const char* parm2;
        const char* colour;  // after update_color
        int frames;
    };
    // The comparison is strict: with three waiting calls, "calls" 2 colours (3 > 2) but "calls" 3
    // does not. With 2 and 1 both rules match, so the call turns red and then blue, which makes
    // two frames. "wait" 1 gives no colour although the caller has waited ten seconds, because
    // that condition works through a timer.
    const row rows[] = {
        {"calls", "2", "", "", "red", 1},      {"calls", "3", "", "", "", 0},           {"wait", "1", "", "", "", 0},
        {"ringing", "0", "", "", "", 0},       {"calls", "2", "calls", "1", "blue", 2},  // both change it, each is told
        {"calls", "2", "wait", "1", "red", 1}, {"talking", "0", "holding", "0", "", 0},
    };
    // The colour column is emptied for each row; a red left by the row before would make setting
    // red again a silent no-op and spoil the frame count.
    for (const row& r : rows) {
        set(table_id::cobjs, caller, "i8", "");
        set_group(sales, "cond1", r.cond1);
        set_group(sales, "parm1", r.parm1);
        set_group(sales, "color1", "red");
        set_group(sales, "cond2", r.cond2);
        set_group(sales, "parm2", r.parm2);
        set_group(sales, "color2", "blue");
        frames().clear();
        { acd_cobj(caller, 0).update_color(); }
        EXPECT_EQ(cell("i8"), r.colour) << r.cond1 << " " << r.cond2;
        EXPECT_EQ(static_cast<int>(frames().size()), r.frames) << r.cond1 << " " << r.cond2;
    }
    frames().clear();
    log_capture log(log_category::app, 9);
    {
        acd_cobj h(caller, 0);
        h.set_color(str("green"));
        // The colour is already green here, so this call adds neither a frame nor a log line to
        // those of the first.
        h.set_color(str("green"));
    }
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(text_count(log.text(), "Call 1: Setting color green"), 1);
}

// State changes: the log line, the column, the bucket, the timers of the
// new state, the answered call's result code and the music stop.
TEST_F(acd_handle, state_changes) {
    // Of the four conditions only the first two may arm a timer. The third has a time of 0 and the
    // fourth has no colour, so "wait 0" and "ringing 5" must stay absent in every state.
    set_group(sales, "cond1", "wait");
    set_group(sales, "parm1", "30");
    set_group(sales, "color1", "yellow");
    set_group(sales, "cond2", "ringing");
    set_group(sales, "parm2", "20");
    set_group(sales, "color2", "red");
    set_group(sales, "cond3", "wait");
    set_group(sales, "parm3", "0");
    set_group(sales, "color3", "grey");
    set_group(sales, "cond4", "ringing");
    set_group(sales, "parm4", "5");
    set_group(sales, "color4", "");
    set(table_id::cobjs, caller, "is", "init");
    acd_change_subscribe(sales, 7, true);
    open_connections() = {7};
    struct row {
        const char* state;
        const char* bucket;
        std::vector<const char*> timers;  // armed afterwards
        const char* result_code;
        bool music_stopped;
        int frames;
    };
    // Rows build on each other, starting from "init". Timers armed by an earlier state stay armed
    // after a change: "wait 30" is still there while ringing and once connected. A repeated state
    // sends no frame and logs nothing.
    const row rows[] = {
        {"waiting", "dw", {"wait 30"}, "", false, 1},
        {"waiting", "dw", {"wait 30"}, "", false, 0},  // the same state: nothing
        {"ringing", "dr", {"wait 30", "ringing 20"}, "", false, 1},
        {"ringing", "dr", {"wait 30", "ringing 20"}, "", false, 0},
        {"connected", "dt", {"wait 30", "ringing 20"}, "200", true, 1},
    };
    // Empties the capture, so that the first row sees only commands posted by its own state
    // change.
    poster_capture::drain();
    for (const row& r : rows) {
        frames().clear();
        log_capture log(log_category::app, 9);
        { acd_cobj(caller, 0).set_queue_state(r.state); }
        // The handle was a temporary, so it has been destroyed and its state stored by the time
        // this is read.
        EXPECT_EQ(cell("is"), r.state);
        EXPECT_EQ(cell("st"), r.bucket) << r.state;
        for (const char* t : r.timers) EXPECT_TRUE(has_call_object_callback(caller, str(t))) << t;
        EXPECT_FALSE(has_call_object_callback(caller, str("wait 0")));
        EXPECT_FALSE(has_call_object_callback(caller, str("ringing 5")));
        EXPECT_EQ(cell("sc"), r.result_code) << r.state;
        bool stopped = false;
        // Draining also empties the capture, so a music stop is credited to the row that caused
        // it.
        for (const posted_command& c : poster_capture::drain())
            stopped = stopped || c.command == static_cast<int>(srv_command::soap_set_mohfile);
        EXPECT_EQ(stopped, r.music_stopped) << r.state;
        EXPECT_EQ(static_cast<int>(frames().size()), r.frames) << r.state;
        // The log line and the frame go together: one of each for a real change, none for a
        // repeat.
        EXPECT_EQ(text_count(log.text(), "Go from state"), r.frames) << log.text();
    }
}

// A wait timer fires on the hand clock after its seconds, with its
// colour twice as the argument; "obc" stops the music without a sample.
TEST_F(acd_handle, wait_timer_and_outbound_answer) {
    // Condition 1 stays empty on purpose: a gap before a used slot must not keep the later one
    // from arming.
    set_group(sales, "cond2", "wait");
    set_group(sales, "parm2", "20");
    set_group(sales, "color2", "red");
    set(table_id::cobjs, caller, "is", "init");
    // A copy of the handlers, put back below, because the fixture's TearDown does not restore
    // them.
    call_application_handlers saved = call_application_to_install(call_application::acd);
    static std::vector<std::string> fired;
    fired.clear();
    call_application_to_install(call_application::acd).on_timeout = [](int32_t call, int32_t, const str& name,
                                                                       const str& argument) {
        fired.push_back(std::to_string(call) + " " + std::string(name.view()) + ": " + std::string(argument.view()));
    };
    { acd_cobj(caller, 0).set_queue_state("next"); }
    EXPECT_TRUE(has_call_object_callback(caller, str("wait 20")));
    // 19 seconds and then 2 more bracket the 20-second limit: nothing may fire at 19, and the
    // timer must have fired and be gone at 21.
    run_clock_s(http_thread_queue, 19);
    EXPECT_TRUE(fired.empty());
    run_clock_s(http_thread_queue, 2);
    EXPECT_FALSE(has_call_object_callback(caller, str("wait 20")));
    EXPECT_EQ(fired, std::vector<std::string>{"1 wait 20: red red"});
    call_application_to_install(call_application::acd) = saved;
    // Drops what the change to "next" may have posted, so that a music stop found below comes from
    // "obc".
    poster_capture::drain();
    { acd_cobj(caller, 0).set_queue_state("obc"); }
    EXPECT_EQ(cell("st"), "dt");
    // "obc" shares the bucket "dt" with "connected" but, unlike it, stores no result code.
    EXPECT_EQ(cell("sc"), "");
    bool stopped = false;
    for (const posted_command& c : poster_capture::drain())
        stopped = stopped || c.command == static_cast<int>(srv_command::soap_set_mohfile);
    EXPECT_TRUE(stopped);
}

// Subscribers: twice is once, a closed connection is dropped at the next
// event, the last one removes the group's entry; the call tear-down's
// slot sends the same event.
TEST_F(acd_handle, change_subscriptions) {
    int64_t before = acd_change_subscription_count();
    acd_change_subscribe(sales, 7, true);
    acd_change_subscribe(sales, 7, true);
    acd_change_subscribe(sales, 9, true);
    // Up by one although two connections subscribed: the count is of groups with subscribers, not
    // of the subscribers.
    EXPECT_EQ(acd_change_subscription_count(), before + 1);
    // Connection 9 is subscribed but not open, so the next event removes it from the group's list.
    open_connections() = {7};
    acd_notify_change(sales);
    EXPECT_EQ(frames(), std::vector<std::string>{"7 {\"action\":\"user-change\",\"acds\":\"800\"}"});
    frames().clear();
    // Opening 9 again does not bring its subscription back; it would have to subscribe anew.
    open_connections() = {7, 9};
    // The applications' hooks are installed in a child of this process, so
    // that the later tests of the process find them empty.
    testing::FLAGS_gtest_death_test_style = "fast";
    // The child starts with a copy of the subscriptions and the empty frame list. It exits with 0
    // for exactly one frame, 1 for another number and 2 when the hook is missing; frames it
    // records never reach the parent.
    EXPECT_EXIT(
        {
            install_apps();
            if (!call_state_hooks().send_acd_user_change) _exit(2);  // installed by the applications
            call_state_hooks().send_acd_user_change(sales);
            _exit(frames().size() == 1 ? 0 : 1);  // 9 was dropped
        },
        testing::ExitedWithCode(0), "");
    // Repeated in the parent, whose own frame list is still empty after the child's run.
    acd_notify_change(sales);
    EXPECT_EQ(frames().size(), 1u) << "9 was dropped";
    frames().clear();
    acd_change_subscribe(sales, 7, false);
    EXPECT_EQ(acd_change_subscription_count(), before);
    frames().clear();
    acd_notify_change(sales);
    EXPECT_TRUE(frames().empty());
}

// The memory report's counters: each map counts its entries.
TEST_F(acd_handle, counters) {
    // These are absolute zeros, so any case that leaves an entry in one of the four maps makes
    // this fail when it runs earlier in the same process.
    EXPECT_EQ(std::string(acd_counters_json().view()),
              "{\"tried_outbound\":0,\"user_logged_into\":0,\"acd_change_subs\":0,\"acd_cache\":0}")
        << "no agent, subscriber or cached answer yet";
    // Reads the four numbers in the order the delta columns use; each conversion stops at the
    // comma or brace after the digits.
    auto counters = [] {
        std::string json(acd_counters_json().view());
        std::vector<int> n;
        for (const char* key :
             {"\"tried_outbound\":", "\"user_logged_into\":", "\"acd_change_subs\":", "\"acd_cache\":"})
            n.push_back(std::stoi(json.substr(json.find(key) + std::string(key).size())));
        return n;
    };
    std::vector<int> base = counters();
    struct row {
        const char* what;
        std::function<void(acd_handle&)> change;
        std::vector<int> delta;
    };
    // Deltas are measured from the base and add up, as no row undoes the one before. The cache
    // counter sums the answers over the domains: 2 + 1 = 3, and invalidating the first domain
    // leaves the other's 1. An entry without answers counts as 0.
    const row rows[] = {
        {"an outbound offer", [](acd_handle&) { tried_outbound()[4711] = 1; }, {1, 0, 0, 0}},
        {"a logged-in agent",
         [](acd_handle& t) {
             t.set_group(t.sales, "all_agents", "201");
             agent_acd_cache_fill(t.extension("201"));
         },
         {1, 1, 0, 0}},
        {"a subscriber", [](acd_handle& t) { acd_change_subscribe(t.sales, 8, true); }, {1, 1, 1, 0}},
        {"an empty cache entry", [](acd_handle& t) { invalidate_wallboard_cache(t.domain); }, {1, 1, 1, 0}},
        {"two cached answers",
         [](acd_handle& t) {
             acd_cache()[t.domain].resize(2);
             acd_cache()[t.domain + 1].resize(1);
         },
         {1, 1, 1, 3}},
        {"invalidated", [](acd_handle& t) { invalidate_wallboard_cache(t.domain); }, {1, 1, 1, 1}},
        {"offer forgotten", [](acd_handle&) { forget_outbound_try(4711); }, {0, 1, 1, 1}},
    };
    for (const row& r : rows) {
        r.change(*this);
        std::vector<int> now = counters();
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(now[i] - base[i], r.delta[i]) << r.what << " " << i;
    }
    // Clean-up by hand, since these maps outlive the tables: the second domain's answer, the
    // subscriber and the agent's login.
    acd_cache().erase(domain + 1);
    acd_change_subscribe(sales, 8, false);
    set_extension(find_account(domain, str("201")), "loggedout", std::to_string(sales));
    // The refill has to follow the change of "loggedout", because the agent's cached groups are
    // worked out again only when it runs.
    agent_acd_cache_fill(find_account(domain, str("201")));
    EXPECT_EQ(counters(), base);
}

}  // namespace
