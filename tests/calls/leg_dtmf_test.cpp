// Keys on call ports: the leg's history and sequences, the "##" park, the
// routing to the primary-leg and other-leg handlers, the stop of an
// interruptible announcement, and the key actions of hold music.
#include "calls/call_account_services.h"
#include "calls/leg_dtmf.h"
#include "calls/moh_key_actions.h"
#include "call_dispatch_fixture.h"
#include "core/format.h"

namespace {

struct leg_dtmf : call_dispatch_fixture {
    static inline std::vector<std::string> parked;
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        parked.clear();
        call_application_handlers& a = call_application_to_install(call_application::attendant);
        a.on_dtmf = [](int32_t, int32_t leg, const str& key) {
            dispatch_test_app::note("dtmf " + std::to_string(leg) + " " + std::string(key.view()));
        };
        a.on_leg_dtmf = [](int32_t, int32_t leg, const str& key) {
            dispatch_test_app::note("leg dtmf " + std::to_string(leg) + " " + std::string(key.view()));
        };
        call_event_services_to_install().park_by_double_pound = [](int32_t, int32_t call, int32_t leg, int32_t other) {
            parked.push_back(std::to_string(call) + " " + std::to_string(leg) + " " + std::to_string(other));
        };
    }
    static std::string leg_column(int32_t leg, const char* column) {
        return std::string(memory_table(table_id::legs).get(leg, str(column)).view());
    }
};

// Keys 1999 ms apart form one sequence, 2000 ms apart start a new one; the
// history keeps every key with its time.
TEST_F(leg_dtmf, sequences_and_history) {
    test_call t = make_call("attendant", 1);
    const uint64_t start = 1700000000000;
    dispatch_dtmf(port_str(t.legs[0]), str("1"), start);
    dispatch_dtmf(port_str(t.legs[0]), str("2"), start + 1999);
    EXPECT_EQ(leg_column(t.legs[0], "last"), "12");
    dispatch_dtmf(port_str(t.legs[0]), str("3"), start + 1999 + 2000);
    EXPECT_EQ(leg_column(t.legs[0], "last"), "3");
    EXPECT_EQ(leg_column(t.legs[0], "stamp"), "1700000003.999");
    EXPECT_EQ(leg_column(t.legs[0], "dtmfhist"), "1:1700000000.000 2:1700000001.999 3:1700000003.999");
    std::vector<std::string> expected = {"dtmf " + std::to_string(t.legs[0]) + " 1",
                                         "dtmf " + std::to_string(t.legs[0]) + " 2",
                                         "dtmf " + std::to_string(t.legs[0]) + " 3"};
    EXPECT_EQ(dispatch_test_app::calls, expected);
}

// The history of a leg that keys without end stops at 16 KB, and a
// sequence without pauses keeps only its end; the keys still reach the
// application.
TEST_F(leg_dtmf, history_and_sequence_are_bounded) {
    test_call t = make_call("attendant", 1);
    for (int n = 0; n < 1200; ++n) dispatch_dtmf(port_str(t.legs[0]), str("5"), 1700000000000 + 100 * n);
    size_t length = leg_column(t.legs[0], "dtmfhist").size();
    EXPECT_GE(length, 16384u);
    EXPECT_LT(length, 16384u + 32);
    EXPECT_EQ(leg_column(t.legs[0], "last"), std::string(65, '5'));
    EXPECT_EQ(dispatch_test_app::calls.size(), 1200u);
}

// A port that no leg holds changes nothing; a key on another leg goes to
// the other-leg handler; the primary leg's key stops an announcement that
// the application marked interruptible.
TEST_F(leg_dtmf, routing_by_leg) {
    test_call t = make_call("attendant", 2);
    dispatch_dtmf(str("999"), str("1"), 1700000000000);
    EXPECT_TRUE(dispatch_test_app::calls.empty());
    dispatch_dtmf(port_str(t.legs[1]), str("5"), 1700000000000);
    EXPECT_EQ(dispatch_test_app::calls.back(), "leg dtmf " + std::to_string(t.legs[1]) + " 5");
    memory_table(table_id::cobjs).set(t.call, str("dtmf"), str("true"), db_write::none);
    poster_capture::drain();
    dispatch_dtmf(port_str(t.legs[0]), str("#"), 1700000010000);
    EXPECT_EQ(std::string(memory_table(table_id::cobjs).get(t.call, str("dtmf")).view()), "");
    bool stopped = false;
    for (const posted_command& c : poster_capture::drain())
        stopped = stopped || (c.command == static_cast<int>(srv_command::soap_set_playfile) &&
                              c.at(msg_tag::port) == port_of(t.legs[0]));
    EXPECT_TRUE(stopped);
}

// "##" parks the other party only from an extension's cell-phone leg, or
// an extension with "pound2"; an outside party's "##" reaches the
// application.
TEST_F(leg_dtmf, double_pound_parks_for_an_extension_that_allows_it) {
    test_call t = make_call("attendant", 2);
    dispatch_dtmf(port_str(t.legs[1]), str("#"), 1700000000000);
    dispatch_dtmf(port_str(t.legs[1]), str("#"), 1700000000500);
    EXPECT_TRUE(parked.empty()) << "no extension on the leg";
    EXPECT_EQ(dispatch_test_app::calls.size(), 2u);
    // Extension 40 on the caller's leg; "pound2" is its setting.
    static str pound2;
    call_account_services& accounts = call_account_services_to_install();
    const call_account_services saved_accounts = accounts;
    accounts.account_is_extension = [](int32_t account) { return account == 40; };
    accounts.account_setting = [](int32_t, const str& column) { return column == "pound2" ? pound2 : str(); };
    memory_table(table_id::legs).set(t.legs[0], str("ext"), str("40"), db_write::none);
    const struct {
        const char* pound2;
        const char* cell_leg;
        bool parks;
    } cases[] = {{"", "", false}, {"true", "", true}, {"", "alerting", true}};
    uint64_t now = 1700000010000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pound2) + "/" + c.cell_leg);
        pound2 = str(c.pound2);
        memory_table(table_id::legs).set(t.legs[0], str("cell_leg"), str(c.cell_leg), db_write::none);
        parked.clear();
        dispatch_test_app::calls.clear();
        dispatch_dtmf(port_str(t.legs[0]), str("#"), now += 5000);
        dispatch_dtmf(port_str(t.legs[0]), str("#"), now += 500);
        EXPECT_EQ(parked.size(), c.parks ? 1u : 0u);
        if (c.parks) {
            EXPECT_EQ(parked[0], std::to_string(t.call) + " " + std::to_string(t.legs[0]) + " " +
                                     std::to_string(t.legs[1]));
        }
        EXPECT_EQ(dispatch_test_app::calls.size(), c.parks ? 1u : 2u) << "the second '#' goes nowhere else";
    }
    accounts = saved_accounts;
}

// The variables of a music key's URL template: encoded parties, the far
// party by the leg's direction, defaults for empty values.
TEST(moh_key_actions, url_template_variables) {
    // The web server's percent-encoder, as far as these texts need it.
    set_format_url_encoder([](const str& text) { return text.replace_all(str(" "), str("%20")); });
    moh_url_parties p;
    p.from = str("<sip:0301234@pbx.example>");
    p.to = str("\"Desk\" <sip:40@pbx.example>");
    p.account = str("40");
    p.domain = str("pbx.example");
    const struct {
        bool inbound;
        const char* url;
        const char* expanded;
    } cases[] = {
        {true, "http://h/?n={cnam/anonymous}&r={remote}", "http://h/?n=anonymous&r=0301234"},
        {false, "http://h/?r={remote}&l={local}&i={inbound}", "http://h/?r=40&l=0301234&i=false"},
        {true, "http://h/{domain}/{account}", "http://h/pbx.example/40"},
        {false, "http://h/?n={cnam}", "http://h/?n="},
    };
    for (const auto& c : cases) {
        p.inbound = c.inbound;
        str list;
        EXPECT_EQ(std::string(expand_moh_url(str(c.url), p, &list).view()), c.expanded) << c.url;
        EXPECT_NE(std::string(list.view()).find("account: 40\n"), std::string::npos);
    }
    p.from = str("\"Ann Lee\" <sip:0301234@pbx.example>");
    EXPECT_EQ(std::string(expand_moh_url(str("{cnam/anonymous}"), p, nullptr).view()), "Ann%20Lee");
    set_format_url_encoder(nullptr);
}

// A key whose action or argument is empty is not taken; a dial action on a
// leg that is not the primary leg is taken and does nothing.
TEST_F(leg_dtmf, music_keys) {
    test_call t = make_call("attendant", 2);
    db_table& mohs = memory_table(table_id::mohs);
    int32_t moh = mohs.new_row(false);
    mohs.set(moh, str("act1"), str("http"), db_write::none);
    mohs.set(moh, str("act5"), str("dial"), db_write::none);
    mohs.set(moh, str("key5"), str("200"), db_write::none);
    memory_table(table_id::legs).set(t.legs[1], str("moh"), str(moh, 0), db_write::none);
    dispatch_dtmf(port_str(t.legs[1]), str("1"), 1700000000000);
    EXPECT_EQ(dispatch_test_app::calls.size(), 1u) << "key 1 has no URL: the application gets it";
    dispatch_dtmf(port_str(t.legs[1]), str("5"), 1700000010000);
    EXPECT_EQ(dispatch_test_app::calls.size(), 1u) << "the dial key is consumed on the other leg";
    EXPECT_EQ(std::string(memory_table(table_id::cobjs).get(t.call, str("type")).view()), "attendant");
}

}  // namespace
