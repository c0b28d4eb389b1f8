// A queued call's answer, hang-up and waiting on the hand clock, as rows:
// the waiting-time estimate, the event bodies, the missed-call accounting,
// the termination reasons, the survey keys, the announcement slots of the
// waiting cycle, the waiting position and the duration texts.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "acd_fixture.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_event_posts.h"
#include "apps/acd/acd_events.h"
#include "apps/acd/acd_wait_estimate.h"
#include "core/format.h"
#include "core/timer.h"

namespace {

// Drives queued calls of group 800 through the call handle and the free functions around it, and
// checks the outcome in table columns, log lines and pending callbacks. The hand clock starts at
// ten in the evening, so a case makes a call or a ring old by writing a start time that many
// milliseconds earlier. The tables are the shared state: a case writes group, call and leg
// columns, acts on a handle and reads the columns back. Rows that share the group set again the
// columns they depend on.
struct acd_answer : acd_world {
    int32_t sales = 0;
    void SetUp() override {
        acd_world::SetUp();
        install_acd_events();
        for (const char* name : {"201", "202", "203"}) extension(name);
        sales = group("800", "201 202 203");
        set_group(sales, "ignore_login", "all");
    }
    // The calls hung up here are destroyed ten seconds later: before the
    // next case reuses their ids.
    void TearDown() override {
        // Eleven seconds take the clock past the ten-second deadline.
        run_clock_s(http_thread_queue, 11);
        acd_world::TearDown();
    }
    int32_t id(const char* name) const { return find_account(domain, str(name)); }
    std::string cobj(int32_t call, const char* column) const { return get(table_id::cobjs, call, column); }
};

// Gives the text form that the time columns hold, seconds with three decimals: 7250 becomes
// "7.250".
std::string seconds_ms(uint64_t ms) { return std::string(format_seconds_ms(ms).view()); }

}  // namespace

// The mean of the samples younger than two hours, and the four newest kept.
TEST_F(acd_answer, waiting_time_estimate) {
    const uint64_t now = acd_ten_pm_ms;
    struct row {
        // Blank-separated samples, each "seconds waited:time the sample was taken".
        std::string lastwait;
        // The time from which the age of a sample is measured.
        uint64_t reference;
        int estimate;
        const char* line;
    };
    // The first row averages 181 / 3 and reports 60. In the second, a sample exactly 7200 s old is
    // already out while one of 7199 s counts, so only the 20 remains. The third has its sample 600
    // s after the reference time; such a negative age must count as young and not wrap round to a
    // huge unsigned one.
    const row rows[] = {
        {"30:" + seconds_ms(now - 60000) + " 60:" + seconds_ms(now - 50000) + " 91:" + seconds_ms(now - 1000), now,
         60, "Estimated waiting time based on 30, 60, 91 is 60s"},
        {"40:" + seconds_ms(now - 7200000) + " 20:" + seconds_ms(now - 7199000), now, 20,
         "Ignore waiting duration 40s because it is 7200s ago"},
        // A callback's entry time may lie before the sample.
        {"50:" + seconds_ms(now), now - 600000, 50, "Estimated waiting time based on 50 is 50s"},
        {"", now, 0, "No data available for estimating waiting time"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.lastwait);
        set_group(sales, "lastwait", r.lastwait);
        log_capture log(log_category::app, 9);
        EXPECT_EQ(acd_estimate_wait(sales, r.reference), r.estimate);
        EXPECT_EQ(text_count(log.text(), std::string("[ACD 800] ") + r.line), 1) << log.text();
    }
    // One call drops one sample from the front and appends the new one, so six samples stay six.
    // The doubled blank must not count as a sample, and it is gone from the list that is written
    // back.
    set_group(sales, "lastwait", "1:1.000 2:2.000  3:3.000 4:4.000 5:5.000 6:6.000");
    acd_add_wait_sample(sales, 7, 7250);
    EXPECT_EQ(get(table_id::acds, row_of(sales), "lastwait"), "2:2.000 3:3.000 4:4.000 5:5.000 6:6.000 7:7.250");
    set_group(sales, "lastwait", "");
    // Starting from nothing the list grows to four; the fifth sample pushes out the first.
    for (int n = 1; n <= 5; ++n) acd_add_wait_sample(sales, n, 1000 * static_cast<uint64_t>(n));
    EXPECT_EQ(get(table_id::acds, row_of(sales), "lastwait"), "2:2.000 3:3.000 4:4.000 5:5.000");
}

// JSON and SOAP bodies: values escaped, the agent's elements only with one.
TEST_F(acd_answer, event_bodies) {
    int32_t call = queued(sales, "waiting", seconds_ms(acd_ten_pm_ms - 42000));
    set(table_id::cobjs, call, "id", "abc\"1");
    set(table_id::cobjs, call, "from", "\"A&B\" <sip:40@pbx.example>");
    set(table_id::cobjs, call, "to", "<sip:800@pbx.example>");
    // An empty state argument leaves the call's own state in the event, here "waiting". The entry
    // time 42 s before the clock gives the duration.
    acd_event event = fill_acd_event(call, str());
    event.reason = str("hw");
    // JSON escapes the quotes but leaves "&" and "<" as they are, and it keeps the agent's fields
    // as empty strings while there is no agent.
    EXPECT_EQ(std::string(acd_event_json(str("800"), event).view()),
              "{\"acd\":\"800\",\"callid\":\"abc\\\"1\",\"from\":\"\\\"A&B\\\" <sip:40@pbx.example>\","
              "\"to\":\"<sip:800@pbx.example>\",\"duration\":42,\"state\":\"waiting\",\"extension\":\"\","
              "\"agent\":\"\",\"reason\":\"hw\"}");
    std::string soap(soap_acd_welcome_request(str("800"), event).view());
    EXPECT_NE(soap.find("<sns:ACDWelcome><Queue>800</Queue><Element><CallID>abc&quot;1</CallID>"
                        "<From>&quot;A&amp;B&quot; &lt;sip:40@pbx.example&gt;</From>"),
              std::string::npos)
        << soap;
    EXPECT_NE(soap.find("<Duration>42</Duration><State>waiting</State><Reason>hw</Reason></Element>"),
              std::string::npos)
        << soap;
    EXPECT_EQ(soap.find("<Extension>"), std::string::npos);
    set(table_id::cobjs, call, "ia", std::to_string(id("202")));
    set(table_id::cobjs, call, "i3", std::to_string(id("202")));
    // The state passed in wins over the call's own, which is still "waiting". The reason is not
    // set this time, and the SOAP element for it disappears instead of staying empty.
    soap = std::string(soap_acd_welcome_request(str("800"), fill_acd_event(call, str("connected"))).view());
    EXPECT_NE(soap.find("<State>connected</State><Extension>202</Extension><Agent>202</Agent></Element>"),
              std::string::npos)
        << soap;
}

// Legs that rang longer than "missed_duration" (empty: 2 s) without an
// answer count once, in the text order of the ids.
TEST_F(acd_answer, missed_calls) {
    struct row {
        const char* threshold;
        uint64_t rang_ms;
        bool answered;
        bool missed;
    };
    // With the default of 2 s, 1500 ms is too short and 2500 ms is enough; a threshold of 3 makes
    // the same 2500 ms too short.
    const row rows[] = {
        {"", 1500, false, false}, {"", 2500, false, true}, {"3", 2500, false, false},
        {"", 2500, true, false},  {"", 0, false, true},  // no ring time: failed at once
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.rang_ms) + " " + r.threshold);
        int32_t call = queued(sales, "ringing");
        set_group(sales, "missed_duration", r.threshold);
        int32_t agent_leg = leg(call, id("202"));
        // A row with 0 leaves the ring column empty, which is how a leg that never rang looks.
        if (r.rang_ms != 0) set(table_id::legs, agent_leg, "ring", seconds_ms(acd_ten_pm_ms - r.rang_ms));
        if (r.answered) set(table_id::legs, agent_leg, "connect", seconds_ms(acd_ten_pm_ms));
        {
            // Both methods see the same leg, so the exact comparison below also proves that its id
            // is not written twice.
            acd_cobj h(call, 0);
            h.record_missed_leg(agent_leg);
            h.record_missed_agents();
        }
        EXPECT_EQ(cobj(call, "missed"), r.missed ? std::to_string(id("202")) : "");
    }
    int32_t call = queued(sales, "ringing");
    set(table_id::cobjs, call, "missed", "7");
    set(table_id::legs, leg(call, id("203")), "ring", "1.000");
    // The 7 already in the column is kept. The expected order relies on the decimal text of 203's
    // id sorting before "7"; a fixture that hands out other ids could turn it round.
    acd_cobj(call, 0).record_missed_agents();
    EXPECT_EQ(cobj(call, "missed"), std::to_string(id("203")) + " 7");
}

// The reason by the state when the caller hangs up; the agent's hang-up
// ends a conversation, another agent leg's ends nothing.
TEST_F(acd_answer, hang_up_reasons) {
    struct row {
        const char* state;
        bool caller;  // else the joined agent
        // The termination reason expected in the call; empty when the call goes on.
        const char* tr;
        const char* line;
    };
    // The agent column names 201 in all the rows, so for the agent's leg it is the state that
    // decides: "connected" ends with "hc", "ringing" records nothing.
    const row rows[] = {
        {"waiting", true, "hw", "Regular disconnect"}, {"next", true, "hw", "Regular disconnect"},
        {"init", true, "hw", "Regular disconnect"},    {"ringing", true, "hr", "Regular disconnect"},
        {"rejecting", true, "hb", "Regular disconnect"}, {"cbent", true, "cb", "Regular disconnect"},
        {"connected", true, "hc", "Regular disconnect"}, {"connected", false, "hc", "Regular disconnect"},
        {"ringing", false, "", "Hangup has no impact"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.state) + (r.caller ? " caller" : " agent"));
        int32_t call = queued(sales, r.state);
        int32_t primary = get(table_id::cobjs, call, "leg").empty() ? 0 : std::stoi(cobj(call, "leg"));
        int32_t agent_leg = leg(call, id("201"));
        set(table_id::cobjs, call, "ia", std::to_string(id("201")));
        log_capture log(log_category::app, 9);
        // The first argument is the leg that hung up, the second the caller's own leg; equal ids
        // mean that the caller left.
        acd_cobj(call, 0).on_hangup(r.caller ? primary : agent_leg, primary);
        EXPECT_EQ(cobj(call, "tr"), r.tr);
        EXPECT_EQ(text_count(log.text(), r.line), 1) << log.text();
        poster_capture::drain();
    }
}

// "rate_method" "#": the agent's hang-up starts the survey; key 4 is
// stored and thanked for, other keys do nothing.
TEST_F(acd_answer, survey) {
    set(table_id::acds, row_of(sales), "rate_method", "#");
    int32_t call = queued(sales, "connected");
    int32_t agent_leg = leg(call, id("201"));
    set(table_id::cobjs, call, "ia", std::to_string(id("201")));
    // The same hang-up ends the call with "hc" when no rating is configured. Here the call must
    // stay alive for the key, so no reason is recorded and a callback is left to end the survey.
    acd_cobj(call, 0).on_hangup(agent_leg, std::stoi(cobj(call, "leg")));
    EXPECT_EQ(cobj(call, "is"), "suv1");
    EXPECT_TRUE(has_call_object_callback(call, str("endsurvey")));
    EXPECT_EQ(cobj(call, "tr"), "");
    log_capture log(log_category::app, 9);
    acd_cobj(call, 0).on_survey_key(str("9"));
    EXPECT_EQ(cobj(call, "rating"), "");
    acd_cobj(call, 0).on_survey_key(str("4"));
    EXPECT_EQ(cobj(call, "rating"), "4");
    EXPECT_EQ(cobj(call, "is"), "suv2");
    EXPECT_EQ(text_count(log.text(), "Call was rated 4 stars"), 1) << log.text();
}

// The announcement slots: the position when it changed (or always), else
// the next periodic prompt, else "hold wait" with positions on.
TEST_F(acd_answer, announcement_slots) {
    // Slots 2 and 5 are filled and the others left empty, so the search for the next prompt has to
    // skip gaps.
    set_group(sales, "wavfile2", "two.wav");
    set_group(sales, "wavfile5", "five.wav");
    // Two calls entered long before the tested one, which puts it at position 2.
    queued(sales, "waiting", "1797371000.000");
    queued(sales, "next", "1797371001.000");
    int32_t call = queued(sales, "waiting", "1797371990.000");
    struct row {
        const char* readpos;
        const char* posthres;
        // What was announced last: the slot of the periodic prompt, then the position.
        const char* i1_before;
        const char* i2;
    };
    // Position 2 is news to a call with an empty "i1" but not after "0 2", so the prompts take
    // over: slot 2 follows 0, slot 5 follows 2, and after 5 the search wraps round to 2. "always"
    // repeats an unchanged position. A "posthres" of 3 suppresses the position here, with two
    // calls ahead.
    const row rows[] = {
        {"true", "", "", "$a/pb_there_are.wav"},
        {"true", "", "0 2", "two.wav"},
        {"true", "", "2 2", "five.wav"},
        {"true", "", "5 2", "two.wav"},
        {"always", "", "5 2", "$a/pb_there_are.wav"},
        {"true", "3", "", "two.wav"},
        {"", "", "", "two.wav"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.readpos) + " " + r.i1_before);
        set_group(sales, "readpos", r.readpos);
        set_group(sales, "posthres", r.posthres);
        set(table_id::cobjs, call, "i1", r.i1_before);
        acd_cobj(call, 0).on_mute_timeout();
        // Only as many characters as the row gives are compared; what may follow the first prompt
        // is not tested.
        EXPECT_EQ(cobj(call, "i2").substr(0, std::string(r.i2).size()), r.i2);
        EXPECT_TRUE(has_call_object_callback(call, str("prompt")));
        poster_capture::drain();
    }
    set_group(sales, "wavfile2", "");
    set_group(sales, "wavfile5", "");
    set_group(sales, "readpos", "true");
    set(table_id::cobjs, call, "i1", "0 2");
    // With no prompt configured and the position already told, neither of the first two choices
    // applies.
    acd_cobj(call, 0).on_mute_timeout();
    EXPECT_EQ(cobj(call, "i2"), "$a/pb_hold_wait.wav");
}

// Calls that entered earlier and still wait are ahead.
TEST_F(acd_answer, waiting_position) {
    queued(sales, "waiting", "10.000");
    queued(sales, "ringing", "11.000");
    int32_t second = queued(sales, "waiting", "12.500");
    queued(sales, "waiting", "13.000");
    log_capture log(log_category::app, 9);
    // Only the call of 10.000 is ahead: the one of 11.000 is ringing and the one of 13.000 came
    // later. The logged 2500 ms are the distance from 10.000 to 12.500.
    EXPECT_EQ(acd_cobj(second, 0).waiting_position(), 1);
    EXPECT_EQ(text_count(log.text(), "(2500ms)"), 1) << log.text();
}

TEST(acd_duration, texts) {
    struct row {
        int seconds;
        const char* text;
    };
    // Zero gives no text at all. Hours appear from 3600 s on and are not padded, while minutes and
    // seconds have two digits: 36061 is 10 h, 1 min and 1 s.
    const row rows[] = {{0, ""}, {59, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {36061, "10:01:01"}};
    for (const row& r : rows) EXPECT_EQ(std::string(acd_duration_text(r.seconds).view()), r.text) << r.seconds;
}
