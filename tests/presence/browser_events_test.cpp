// Presence events to browsers with two stand-by connections that record the
// frames they get: the busy-lamp calls at each watch level, connections
// that have gone dropped on the way, message waiting from "vm_indicator",
// the one-second throttle of a domain's call-state events on the hand
// clock, and a call parked on an orbit in them.
#include "presence/browser_events.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../channel/poster_capture.h"
#include "accounts/account_setting_store.h"
#include "apps/notices/notice_services.h"
#include "apps/park/park_orbits.h"
#include "calls/call_callbacks.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "presence/user_state.h"
#include "presence_fixture.h"

using namespace presence;

namespace {

std::vector<int32_t>& open_ids() {
    static std::vector<int32_t> ids;
    return ids;
}
// Connection id and text of each frame in the order of sending. The vector is static and outlives
// a test, which is why `SetUp` clears it.
std::vector<std::pair<int32_t, std::string>>& frames() {
    static std::vector<std::pair<int32_t, std::string>> sent;
    return sent;
}

struct browser_events : presence_fixture {
    void SetUp() override {
        presence_fixture::SetUp();
        open_ids() = {7, 8};
        frames().clear();
        // Both registries are reached through functions and can outlast a test; a watch left from
        // an earlier one would add frames and upset the counts.
        blf_sockets().clear();
        domain_call_subscriptions().clear();
        notice_services& s = notice_services_to_install();
        s.websocket_clients = [] {
            std::vector<web_client> clients;
            for (int32_t id : open_ids()) clients.push_back({id, 0, str()});
            return clients;
        };
        s.send_websocket_text = [](int32_t id, const str& text) { frames().emplace_back(id, std::string(text.view())); };
    }
    // `schedule_call_state` is reset here although a single test sets it, so it is also undone
    // when a failed ASSERT leaves that test early.
    void TearDown() override {
        notice_services_to_install().websocket_clients = nullptr;
        notice_services_to_install().send_websocket_text = nullptr;
        call_state_services_to_install().schedule_call_state = nullptr;
    }
};

// The two ends differ on purpose, 40 remote and 41 local, so the JSON shows which was picked: the
// recipient cases expect 40, the detailed initiator case 41.
dialog_state call(const char* dir, dialog_phase state, bool rendering) {
    dialog_state d;
    d.id = str("5");
    d.cid = str("call-5");
    d.dir = str(dir);
    d.state = state;
    d.rendering = rendering;
    d.remote = {str("Forty"), str("sip:40@pbx.example"), str(), str()};
    d.local = {str("Forty-one"), str("sip:41@pbx.example"), str(), str()};
    return d;
}

TEST_F(browser_events, busy_lamp_calls_by_watch_level_and_state) {
    int32_t ext = extension("41");
    // Level 1 shows the state alone, level 2 adds direction, name and number, level 3 adds the cid
    // as "pickup" for the early incoming call. The state is mapped too: an outgoing `trying` call
    // reads "confirmed", a confirmed one with `rendering` false reads "hold", and a terminated one
    // is left out.
    struct case_row {
        dialog_state dialog;
        int32_t level;
        const char* calls;
    } cases[] = {
        {call("recipient", dialog_phase::early, true), 3,
         R"([{"state":"early","direction":"recipient","name":"Forty","number":"40","pickup":"call-5"}])"},
        {call("recipient", dialog_phase::early, true), 2,
         R"([{"state":"early","direction":"recipient","name":"Forty","number":"40"}])"},
        {call("recipient", dialog_phase::early, true), 1, R"([{"state":"early"}])"},
        {call("initiator", dialog_phase::trying, true), 3,
         R"([{"state":"confirmed","direction":"initiator","name":"Forty-one","number":"41"}])"},
        {call("initiator", dialog_phase::confirmed, false), 1, R"([{"state":"hold"}])"},
        {call("recipient", dialog_phase::terminated, true), 3, "[]"},
    };
    for (const case_row& c : cases) {
        dialog_list list;
        list.append(c.dialog);
        dialog_state dnd;
        dnd.id = str("dnd");
        dnd.state = dialog_phase::confirmed;
        // A do-not-disturb dialog stands in front in each case, yet no expected text has an entry
        // for it: it must not be reported as a call.
        list.prepend(dnd);
        EXPECT_EQ(std::string(blf_event_json(domain, ext, list, c.level).view()),
                  std::string(R"({"action":"blf","user":"41","calls":)") + c.calls + "}");
    }
}

TEST_F(browser_events, a_gone_connection_is_dropped_and_never_written_to) {
    int32_t ext = extension("41");
    // Each pair is a connection id and its watch level. Connection 9 is not in `open_ids`, so the
    // three watchers yield two frames and two remaining entries.
    blf_sockets()[ext] = {{7, 1}, {8, 2}, {9, 3}};
    dialog_list list;
    list.append(call("recipient", dialog_phase::early, true));
    send_blf_event(domain, ext, list);
    ASSERT_EQ(frames().size(), 2u);
    EXPECT_EQ(frames()[0].first, 7);  // level 1 first
    EXPECT_EQ(frames()[1].first, 8);
    EXPECT_EQ(blf_sockets()[ext].size(), 2u);
    open_ids().clear();
    send_blf_event(domain, ext, list);
    // With the last watcher gone the extension's key must go as well. `contains` is used because
    // indexing with [] would create the entry again.
    EXPECT_FALSE(blf_sockets().contains(ext));
}

TEST_F(browser_events, message_waiting_follows_the_new_message_count) {
    int32_t ext = extension("41");
    // The number before the slash decides: "2/5" has two new messages and gives true, "0/3" has
    // none, and an empty indicator counts as none.
    struct case_row {
        const char* indicator;
        const char* mwi;
    } cases[] = {{"2/5", "true"}, {"0/3", "false"}, {"", "false"}};
    for (const case_row& c : cases) {
        set_account_settings(ext, str("vm_indicator"), str(c.indicator));
        EXPECT_EQ(std::string(mwi_event_json(domain, ext).view()),
                  std::string(R"({"action":"blf","user":"41","mwi":)") + c.mwi + "}")
            << c.indicator;
    }
}

TEST_F(browser_events, call_state_events_of_a_domain_are_throttled_to_one_a_second) {
    // Only connection 7 watches the domain, so the number of frames equals the number of events
    // sent.
    watch_domain_calls(domain, 7, true);
    // The requests fall at 0, 60 and 120 ms and the loop ends at 180 ms, well inside the first
    // second. The later two must wait and come out as the single second frame at 1180 ms.
    for (int i = 0; i < 3; ++i) {
        schedule_call_state(domain);
        advance_clock_ms(60);
        run_due_timers(http_thread_queue);
    }
    EXPECT_EQ(frames().size(), 1u);  // the first at once
    EXPECT_EQ(frames()[0].second, R"({"action":"call-state","calls":[]})");
    advance_clock_ms(1000);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(frames().size(), 2u);  // the rest folded into one
    advance_clock_ms(1000);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(frames().size(), 2u);
    // By 2180 ms a further second has passed without a request, so nothing was sent and the
    // throttle has ended. The next request then sends its frame inside the call, with no timer
    // run.
    EXPECT_FALSE(call_state_throttled(domain));
    schedule_call_state(domain);
    EXPECT_EQ(frames().size(), 3u);  // quiet again: at once
}

// The parked call's segment ends and a new one starts at the park while
// no leg of an extension changes after it: once the throttle lets it, the
// domain's call-state lists the call on the orbit.
TEST_F(browser_events, a_call_parked_on_an_orbit_is_listed_once_parked) {
    poster_capture::install();
    // The test body never asks for an event itself. With this hook in place, the frames after the
    // park come from requests made by the call and park code.
    call_state_services_to_install().schedule_call_state = schedule_call_state;
    int32_t parker = extension("42");
    int32_t orbit = create_user(domain, 0, {str("700")}, str("orbits"), true, false).to_int();
    int32_t orbit_row = memory_table(table_id::orbits).new_row(false);
    // The orbit is an account of type "orbits" whose "id" field holds the number of its row in the
    // orbits table, so both rows are needed before a call can be parked on 700.
    memory_table(table_id::users).set(orbit, str("id"), str(orbit_row, 0), db_write::none);
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    int32_t call = cobjs.new_row(false);
    cobjs.set(call, str("domain"), str(domain, 0), db_write::none);
    cobjs.set(call, str("from"), str("\"Cy\" <sip:43@pbx.example>;tag=a"), db_write::none);
    cobjs.set(call, str("to"), str("<sip:42@pbx.example>"), db_write::none);
    // The far leg is inbound and has no extension; the own leg belongs to the parker, 42. The
    // call's "leg" field names the far one, the party that stays when the parker leaves.
    int32_t far = legs.new_row(false), own = legs.new_row(false);
    for (int32_t leg : {far, own}) {
        legs.set(leg, str("ref"), str(call, 0), db_write::none);
        legs.set(leg, str("id"), str(100 + leg, 0), db_write::none);
        legs.set(leg, str("state"), str("connected"), db_write::none);
    }
    legs.set(far, str("inbound"), str("true"), db_write::none);
    legs.set(own, str("ext"), str(parker, 0), db_write::none);
    cobjs.set(call, str("leg"), str(far, 0), db_write::none);
    update_call_state_times(call, str("dt"));
    watch_domain_calls(domain, 7, true);
    advance_clock_ms(2000);  // the throttle is idle when the park comes
    run_due_timers(http_thread_queue);
    // Frames from setting up the call and the watch are discarded, so the checks below see only
    // what follows the park.
    frames().clear();

    ASSERT_EQ(park_call(domain, parker, 0, str("700")), orbit);
    // Two rounds leave room for a frame sent at once and for a folded one a second later. Only the
    // last frame is examined, as an earlier one may show the call before the park is complete.
    advance_clock_ms(1000);
    run_due_timers(http_thread_queue);
    advance_clock_ms(1000);
    run_due_timers(http_thread_queue);
    // Stops the test when nothing was sent, since `back()` on an empty vector is undefined.
    ASSERT_FALSE(frames().empty());
    const std::string& last = frames().back().second;
    EXPECT_NE(last.find(R"("from-number":"43")"), std::string::npos) << last;
    EXPECT_NE(last.find(R"("account":"700")"), std::string::npos) << last;
    // The search text has no closing quote after 42, so it finds the parker at the head of the
    // list whatever follows the number.
    EXPECT_EQ(last.find(R"("extension":["42)"), std::string::npos) << "the parker has left: " << last;

    drop_all_call_object_callbacks();
    poster_capture::drain();
}

}  // namespace
