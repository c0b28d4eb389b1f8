// A queued caller's keys, the group's named timers on the hand clock and
// the call-back dialogue with the group's outbound list, as rows: which
// state takes which key, the redirects with their reasons, the chat text
// of a key, the dialogue's states and data, the entries a confirmed or a
// missed caller leaves, and the failed attempts of a call-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "acd_fixture.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_events.h"
#include "calls/call_event_services.h"
#include "core/format.h"
#include "core/json.h"
#include "core/timer.h"
#include "db/disk_table.h"

namespace {

// What the chat slot was asked to send: "from-account to type body".
std::vector<std::string>& chats() {
    static std::vector<std::string> sent;
    return sent;
}

struct acd_keys : acd_world {
    int32_t sales = 0;
    int32_t caller = 0;
    void SetUp() override {
        acd_world::SetUp();
        install_acd_events();
        extension("201");
        sales = group("800", "201");
        set_group(sales, "ignore_login", "all");
        caller = queued(sales, "waiting", "1797371990.000");
        // Plan 1 routes every number that begins with 0 over a trunk.
        set(table_id::trunks, 1, "name", "carrier");
        set(table_id::trunks, 1, "type", "gateway");
        set(table_id::trunks, 1, "reg_registrar", "sip.carrier.example");
        set(table_id::dial_plan, 1, "name", "out");
        set(table_id::dial_plan_entry, 1, "id", "1");
        set(table_id::dial_plan_entry, 1, "trunk", "1");
        set(table_id::dial_plan_entry, 1, "pattern", "0*");
        set(table_id::users, sales, "dial_plan", "1");
        chats().clear();
        call_event_services_to_install().send_chat_message = [](int32_t, int32_t account, const str& to,
                                                                const str& type, const str& body) {
            chats().push_back(std::to_string(account) + " " + std::string(to.view()) + " " +
                              std::string(type.view()) + " " + std::string(body.view()));
        };
    }
    // The calls hung up here are destroyed ten seconds later: before the
    // next case reuses their ids.
    void TearDown() override {
        call_event_services_to_install().send_chat_message = nullptr;
        run_clock_s(http_thread_queue, 11);
        acd_world::TearDown();
    }
    std::string cobj(int32_t call, const char* column) const { return get(table_id::cobjs, call, column); }
    void key(int32_t call, const char* k) {
        int32_t primary = std::stoi(cobj(call, "leg"));
        acd_cobj(call, 0).on_dtmf(str(k), primary);
        poster_capture::drain();
    }
    void keys(int32_t call, const std::vector<const char*>& ks) {
        for (const char* k : ks) key(call, k);
    }
    std::string dialogue_number(int32_t call) const {
        return std::string(json_value(str(cobj(call, "i2").c_str())).get_string(str("number")).view());
    }
    // The group's entries: "number name pos status atts" each.
    std::vector<std::string> entries() {
        disk_table& outbounds = disk_table_of(table_id::outbounds);
        std::vector<std::string> out;
        for (int32_t row = 1; row < outbounds.next_row_id(); ++row) {
            if (!outbounds.exists(row) || outbounds.get(row, str("user")) != str(sales, 0)) continue;
            std::string line;
            for (const char* column : {"number", "name", "pos", "status", "atts"})
                line += (line.empty() ? "" : "|") + std::string(outbounds.get(row, str(column)).view());
            out.push_back(line);
        }
        return out;
    }
};

}  // namespace

// The number keys run the group's action; "F" goes to "keyf"; an empty
// destination, "*" and keys in states that take none change nothing.
TEST_F(acd_keys, caller_keys_by_state) {
    extension("200");
    set_group(sales, "act1", "text");
    set_group(sales, "key1", "Thanks for waiting");
    set_group(sales, "key2", "200");
    set_group(sales, "keyf", "201");
    struct row {
        const char* state;
        const char* key;
        const char* key2;  // the group's "key2"
        const char* tr;    // the call's termination reason afterwards
        const char* to;    // the number dialled for the call, or empty
        int chats;
    };
    const row rows[] = {
        {"waiting", "2", "200", "user", "200", 0},
        {"ringing", "2", "200", "user", "200", 0},
        {"init", "F", "200", "user", "201", 0},
        {"waiting", "2", "", "", "", 0},
        {"waiting", "*", "200", "", "", 0},
        {"next", "1", "200", "", "", 1},
        {"rejecting", "2", "200", "", "", 0},
        {"cbcon", "2", "200", "", "", 0},
        {"wc", "2", "200", "", "", 0},
        {"suv2", "2", "200", "", "", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.state) + " " + r.key + " " + r.key2);
        chats().clear();
        set_group(sales, "key2", r.key2);
        int32_t call = queued(sales, r.state);
        set(table_id::cobjs, call, "loop", "3");
        log_capture log(log_category::app, 9);
        key(call, r.key);
        EXPECT_EQ(cobj(call, "tr"), r.tr);
        EXPECT_EQ(text_count(log.text(), "Dial number "), *r.to ? 1 : 0) << log.text();
        EXPECT_EQ(text_count(log.text(), std::string("Dial number ") + r.to + " from user 800"), *r.to ? 1 : 0);
        if (*r.tr == 0) {
            EXPECT_EQ(cobj(call, "is"), r.state);
        }
        EXPECT_EQ(static_cast<int>(chats().size()), r.chats);
        EXPECT_EQ(cobj(call, "loop"), *r.tr ? "1" : "0") << "the key resets the loop count, a dial counts one";
    }
}

// Key 1 with "text": a chat of type application/json from the group to the
// caller's number, with the sentence and the second of now.
TEST_F(acd_keys, text_key_sends_a_chat) {
    set_group(sales, "act1", "text");
    set_group(sales, "key1", "We \"call\" back");
    hand_wall_ms = acd_ten_pm_ms + 1234;
    key(caller, "1");
    ASSERT_EQ(chats().size(), 1u);
    EXPECT_EQ(chats()[0], std::to_string(sales) +
                              " 0301234567 application/json {\"type\":\"text\",\"text\":\"We \\\"call\\\" back\","
                              "\"date\":1797372001000}");
}

// The offer key takes precedence over the key's action; an outside
// caller's keys while connected are logged and dropped, an agent's
// dropped silently.
TEST_F(acd_keys, offer_key_and_connected_keys) {
    set_group(sales, "offer_callback", "5");
    set_group(sales, "act5", "");
    set_group(sales, "key5", "201");
    key(caller, "5");
    EXPECT_EQ(cobj(caller, "is"), "cbreq");
    EXPECT_EQ(cobj(caller, "tr"), "");
    int32_t talking = queued(sales, "connected");
    set(table_id::cobjs, talking, "loop", "2");
    int32_t agent_leg = leg(talking, find_account(domain, str("201")));
    log_capture log(log_category::app, 9);
    key(talking, "3");
    acd_cobj(talking, 0).on_dtmf(str("4"), agent_leg);
    EXPECT_EQ(text_count(log.text(), "Ignoring DTMF 3 in state connected"), 1) << log.text();
    EXPECT_EQ(text_count(log.text(), "Ignoring DTMF"), 1) << log.text();
    EXPECT_EQ(cobj(talking, "loop"), "0") << "the agent's key is not ignored";
}

// The offer to a caller whose number the plan routes: the number proposed,
// 1 stores it with the queue entry time and thanks; a second offer of the
// same number renews the entry instead of adding one.
TEST_F(acd_keys, accepted_offer_stores_the_entry) {
    set_group(sales, "offer_callback", "9");
    set(table_id::cobjs, caller, "from", "\"Ann\" <sip:0301234567@pbx.example>;tag=q");
    set(table_id::cobjs, caller, "i2", "two.wav");
    log_capture log(log_category::app, 9);
    key(caller, "9");
    EXPECT_EQ(cobj(caller, "is"), "cbreq");
    EXPECT_EQ(cobj(caller, "i2"),
              "{\"state\":\"waiting\",\"number\":\"0301234567\",\"name\":\"Ann\",\"var2\":\"two.wav\"}");
    EXPECT_EQ(text_count(log.text(), "Check if 0301234567 can call back on dial plan out"), 1) << log.text();
    key(caller, "7");
    EXPECT_EQ(cobj(caller, "is"), "cbreq");
    // Music with announcements instead of ringback leaves the dialogue alone.
    set_group(sales, "ringback", "false");
    set_group(sales, "wavfile1", "one.wav");
    { acd_cobj(caller, 0).on_mute_timeout(); }
    EXPECT_NE(cobj(caller, "i2").find("0301234567"), std::string::npos);
    key(caller, "1");
    EXPECT_EQ(cobj(caller, "is"), "cbcon");
    EXPECT_EQ(entries(), std::vector<std::string>{"0301234567|Ann|1797371990.000||"});
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    int32_t row = outbounds.find(str("number"), str("0301234567"));
    outbounds.set(row, str("status"), str("Error"), false);
    outbounds.set(row, str("atts"), str("3"), true);
    int32_t again = queued(sales, "ringing", "1797371999.500");
    set(table_id::cobjs, again, "from", "<sip:0301234567@pbx.example>;tag=r");
    keys(again, {"9", "1"});
    EXPECT_EQ(entries(), std::vector<std::string>{"0301234567|Ann|1797371999.500||"});
}

// A caller without a usable number types one: 0 3 0 # is proposed; a
// number the plan refuses is refused and typing starts afresh; "2" asks
// for another number, "*" returns the caller to the queue as new.
TEST_F(acd_keys, typed_number) {
    set_group(sales, "offer_callback", "#");
    set(table_id::cobjs, caller, "from", "\"Anonymous\" <sip:anonymous@anonymous.invalid>;tag=q");
    key(caller, "#");
    EXPECT_EQ(cobj(caller, "is"), "cbent");
    EXPECT_EQ(dialogue_number(caller), "");
    keys(caller, {"9", "9"});
    EXPECT_EQ(dialogue_number(caller), "99");
    key(caller, "#");
    EXPECT_EQ(cobj(caller, "is"), "cbent") << "99 is refused";
    EXPECT_EQ(dialogue_number(caller), "");
    keys(caller, {"0", "3", "0", "A"});
    EXPECT_EQ(dialogue_number(caller), "030");
    key(caller, "#");
    EXPECT_EQ(cobj(caller, "is"), "cbreq");
    EXPECT_EQ(dialogue_number(caller), "030");
    EXPECT_EQ(json_value(str(cobj(caller, "i2").c_str())).get_string(str("state")), str("waiting"));
    key(caller, "2");
    EXPECT_EQ(cobj(caller, "is"), "cbent");
    EXPECT_EQ(dialogue_number(caller), "");
    key(caller, "#");
    EXPECT_EQ(cobj(caller, "is"), "cbent") << "an empty number is refused";
    hand_wall_ms = acd_ten_pm_ms + 5000;
    key(caller, "*");
    EXPECT_NE(cobj(caller, "is"), "cbent");
    EXPECT_EQ(cobj(caller, "i2"), "");
    EXPECT_EQ(cobj(caller, "i7"), "1797372005.000") << "a new entry time";
    EXPECT_TRUE(entries().empty()) << testing::PrintToString(entries());
}

// A caller who hangs up goes on the list by "add_missed" and the state:
// due "missed_delay" seconds after the hang-up.  A number the plan cannot
// reach is only logged.
TEST_F(acd_keys, missed_callers) {
    set_group(sales, "missed_delay", "600");
    struct row {
        const char* add_missed;
        const char* state;
        const char* from;
        bool stored;
    };
    const row rows[] = {
        {"all", "waiting", "0301", true},  {"all", "init", "0302", true},    {"all", "ringing", "0303", true},
        {"all", "cbent", "0304", false},   {"ring", "waiting", "0305", false}, {"ring", "ringing", "0306", true},
        {"", "ringing", "0307", false},    {"all", "waiting", "999", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.add_missed) + " " + r.state + " " + r.from);
        set_group(sales, "add_missed", r.add_missed);
        int32_t call = queued(sales, r.state);
        set(table_id::cobjs, call, "from", std::string("\"Bo\" <sip:") + r.from + "@pbx.example>;tag=m");
        log_capture log(log_category::app, 9);
        int32_t primary = std::stoi(cobj(call, "leg"));
        acd_cobj(call, 0).on_hangup(primary, primary);
        poster_capture::drain();
        const std::vector<std::string> stored = entries();
        bool found = false;
        for (const std::string& e : stored) found = found || e == std::string(r.from) + "|Bo|1797372600.000||";
        EXPECT_EQ(found, r.stored) << testing::PrintToString(stored);
        const bool refused = std::string(r.from) == "999";
        EXPECT_EQ(text_count(log.text(), std::string("Cannot add number ") + r.from + " to the callback list"),
                  refused ? 1 : 0)
            << log.text();
    }
}

// A failed call-back ("P") is retried below "cumt" attempts, else given up;
// other codes, and calls that serve no entry, change nothing.
TEST_F(acd_keys, failed_attempts) {
    set_group(sales, "cumt", "3");
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    struct row {
        const char* atts;
        const char* code;
        const char* status;
    };
    const row rows[] = {{"2", "P", ""}, {"3", "P", "Error"}, {"", "P", ""}, {"3", "U", "Trying"}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.atts) + " " + r.code);
        int32_t entry = outbounds.new_row(false);
        outbounds.set(entry, str("user"), str(sales, 0), false);
        outbounds.set(entry, str("status"), str("Trying"), false);
        outbounds.set(entry, str("atts"), str(r.atts), true);
        {
            acd_cobj handle(caller, 0);
            handle.outbound = entry;
            handle.callback_attempt_result(r.code);
            handle.outbound = 0;
        }
        EXPECT_EQ(std::string(outbounds.get(entry, str("status")).view()), r.status);
    }
}

// The named timers on the hand clock: the longest wait sends a waiting
// caller to "wait_dest" ("rw"), the ring time to "redirect" ("rr"), the
// call-back confirmation time hangs up an unconfirmed call-back and
// counts the attempt; each only in the states it concerns.  The colour
// timers recolour by their state.
TEST_F(acd_keys, named_timers) {
    set_group(sales, "wait_dest", "8000");
    set_group(sales, "redirect", "8001");
    set_group(sales, "cumt", "5");
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    int32_t entry = outbounds.new_row(false);
    outbounds.set(entry, str("user"), str(sales, 0), false);
    outbounds.set(entry, str("status"), str("Trying"), false);
    outbounds.set(entry, str("atts"), str("1"), true);
    struct row {
        const char* timer;
        const char* argument;
        const char* state;
        const char* tr;
        const char* to;  // the number dialled for the call, or empty
        const char* color;
        const char* line;  // logged once, or null
    };
    const row rows[] = {
        {"waittimeout", "", "waiting", "rw", "8000", "", "Caller waited too long, redirecting to 8000"},
        {"waittimeout", "", "next", "rw", "8000", "", nullptr},
        {"waittimeout", "", "ringing", "", "", "", nullptr},
        {"user", "", "ringing", "rr", "8001", "", nullptr},
        {"hangout_timeout", "", "waiting", "", "", "", nullptr},
        {"wait 30", "red red", "ringing", "", "", "", nullptr},
        {"wait 30", "red red", "waiting", "", "", "red red", nullptr},
        {"wait 30", "red red", "init", "", "", "", nullptr},
        {"ringing 20", "blue blue", "ringing", "", "", "blue blue", nullptr},
        {"ringing 20", "blue blue", "next", "", "", "", nullptr},
        {"talking 10", "grey grey", "connected", "", "", "grey grey", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.timer) + " " + r.state);
        int32_t call = queued(sales, r.state);
        log_capture log(log_category::app, 9);
        schedule_call_object_callback(call, 30000, str(r.timer), str(r.argument), false);
        run_clock_s(http_thread_queue, 29);
        EXPECT_EQ(cobj(call, "is"), r.state);
        run_clock_s(http_thread_queue, 2);
        poster_capture::drain();
        EXPECT_EQ(cobj(call, "tr"), r.tr);
        EXPECT_EQ(text_count(log.text(), std::string("Dial number ") + r.to + " from user 800"), *r.to ? 1 : 0)
            << log.text();
        EXPECT_EQ(cobj(call, "i8"), r.color);
        if (r.line) {
            EXPECT_EQ(text_count(log.text(), r.line), 1) << log.text();
        }
    }
    set_group(sales, "wait_dest", "");
    int32_t call = queued(sales, "waiting");
    { acd_cobj(call, 0).on_timeout(str("waittimeout"), str()); }
    EXPECT_EQ(cobj(call, "tr"), "") << "no destination";
    // An unconfirmed call-back: a retry, and the call hung up.
    int32_t callback = queued(sales, "wc");
    set(table_id::cobjs, callback, "i5", std::to_string(entry));
    { acd_cobj(callback, 0).on_timeout(str("hangout_timeout"), str()); }
    poster_capture::drain();
    EXPECT_EQ(std::string(outbounds.get(entry, str("status")).view()), "");
    EXPECT_EQ(cobj(callback, "is"), "wc");
}
