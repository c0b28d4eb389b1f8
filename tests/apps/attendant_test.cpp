// The attendant call application on call objects of an in-memory database:
// the handle's working columns, the prompt lists, the forwarding
// conditions, the start of an extension call (ringing, busy and
// unavailable endings) and the handlers of responses, hang-ups and
// time-outs.  What it sends to the call ports is read from the server
// half's command queue.
#include "attendant_fixture.h"

namespace {

TEST_F(attendant, working_columns_are_written_back_only_when_changed) {
    db_table& cobjs = memory_table(table_id::cobjs);
    cobjs.set(call, str("is"), str("ringing extra words"), db_write::none);
    cobjs.set(call, str("i1"), str("41  0"), db_write::none);
    {
        attendant_cobj a(call, 0);
        EXPECT_EQ(a.leg, primary) << "leg 0 takes the primary leg";
        EXPECT_EQ(att_text(a.port), "7");
        EXPECT_EQ(att_text(a.state), "ringing");
        EXPECT_EQ(a.dest, 41);
        EXPECT_EQ(att_text(a.dest_name), "0") << "an empty name shifts the alias into the name";
        EXPECT_EQ(a.dest_alias, 0);
    }
    EXPECT_EQ(cobj("is"), "ringing extra words") << "nothing changed, nothing written";
    EXPECT_EQ(cobj("i7"), "");
    {
        attendant_cobj a(call, 0);
        a.state = str("busy");
        a.next_dest = str("40");
    }
    EXPECT_EQ(cobj("is"), "busy");
    EXPECT_EQ(cobj("i5"), "40");
    {
        attendant_cobj a(call, 0);
        a.state = str("noise");
        a.call = 0;  // handed to another application
    }
    EXPECT_EQ(cobj("is"), "busy");
    {
        attendant_cobj a(call, 0);
        a.state = str("noise");
        cobjs.delete_row(call);
    }
    EXPECT_FALSE(cobjs.exists(call));
}

struct prompt_case {
    const char* state;
    const char* list;
};

TEST_F(attendant, each_state_has_its_prompt_list) {
    const prompt_case cases[] = {
        {"pdenied", "$a/code_unavailable.wav"},
        {"busy", "$a/aa_busy_callback.wav space50"},
        {"blocked", "$a/aa_no_anonymous.wav $a/aa_try_valid.wav space50"},
        {"noise", "$m/noise.wav"},
        {"findapp", "$m/searchapp.wav"},
        {"not_existing", "$a/aa_not_existing.wav space20"},
        {"ring_redirect", "$a/aa_redirect_dest.wav"},
        {"ringing", "$t/ringback.wav"},
        // No greeting file and "play_def" empty: the default greeting.
        {"welcome", "$a/aa_welcome_auto.wav space20"},
        // A name that is no state: logged, nothing played.
        {"camp_call", ""},
    };
    attendant_cobj a(call, 0);
    for (const prompt_case& c : cases) {
        a.state = str(c.state);
        EXPECT_EQ(att_text(a.state_prompt()), c.list) << c.state;
    }
    a.call = 0;
}

TEST_F(attendant, welcome_of_an_auto_attendant_follows_its_settings) {
    int32_t aa = create_user(domain, 0, {str("70")}, str("attendants"), true, false).to_int();
    db_table& attendants = memory_table(table_id::attendants);
    int32_t row = attendants.new_row(false);
    memory_table(table_id::users).set(aa, str("id"), str(row, 0), db_write::none);
    memory_table(table_id::cobjs).set(call, str("iu"), str(aa, 0), db_write::none);
    attendant_cobj a(call, 0);
    a.state = str("welcome");
    attendants.set(row, str("play_def"), str("false"), db_write::none);
    EXPECT_EQ(att_text(a.state_prompt()), " space5") << "no greeting: only the pause";
    attendants.set(row, str("wf1"), str("greet1.wav"), db_write::none);
    EXPECT_EQ(att_text(a.state_prompt()), " space5") << "a greeting without its condition is never chosen";
    attendants.set(row, str("wavfile"), str("plain.wav"), db_write::none);
    attendants.set(row, str("def_gap"), str("3"), db_write::none);
    EXPECT_EQ(att_text(a.state_prompt()), "plain.wav space20 space10");
    EXPECT_EQ(att_text(a.log_text(str("x"))), "Call " + std::to_string(call) + ": [Attendant 70] x");
    a.call = 0;
}

TEST_F(attendant, gap_pauses_and_menu_keys) {
    const prompt_case gaps[] = {{"", "space20"},
                                {"0", "space5"},
                                {"1", "space10"},
                                {"2", "space20"},
                                {"3", "space20 space10"},
                                {"4", "space20 space20"},
                                {"5", "space20 space20 space10"},
                                {"9", "space20"}};
    for (const prompt_case& g : gaps) EXPECT_EQ(att_text(gap_pause(str(g.state))), g.list) << g.state;
    db_table& attendants = memory_table(table_id::attendants);
    int32_t row = attendants.new_row(false);
    attendants.set(row, str("input_1"), str("12#"), db_write::none);
    attendants.set(row, str("prompt_1"), str("sales"), db_write::none);
    attendants.set(row, str("gap_1"), str("1"), db_write::none);
    // The key's trailing "#" is not announced.
    EXPECT_EQ(att_text(attendant_key_prompt(call, row, str("prompt_1"), str("input_1"), str("gap_1"))),
              " space10 $a/sales.wav $a/bi_1.wav $a/bi_2.wav");
    attendants.set(row, str("input_2"), str("9"), db_write::none);
    attendants.set(row, str("prompt_2"), str("lang"), db_write::none);
    EXPECT_EQ(att_text(attendant_key_prompt(call, row, str("prompt_2"), str("input_2"), str("gap_2"))), "")
        << "no second language";
    attendants.set(row, str("first_lang"), str("en"), db_write::none);
    attendants.set(row, str("second_lang"), str("de"), db_write::none);
    memory_table(table_id::cobjs).set(call, str("lang"), str("de"), db_write::none);
    EXPECT_EQ(att_text(attendant_key_prompt(call, row, str("prompt_2"), str("input_2"), str("gap_2"))),
              "audio_en/bi_for_language.wav audio_en/bi_press_9.wav")
        << "in the second language the key offers the first";
}

struct forward_case {
    const char* what;
    const char* condition;
    const char* numbers;
    bool internal_caller;
    bool forward;
};

TEST_F(attendant, forwarding_conditions) {
    create_user(domain, 0, {str("plain")}, str("extensions"), true, false);
    const forward_case cases[] = {
        {"internal only, caller from outside", "", "internal", false, false},
        {"external only, caller inside", "", "external", true, false},
        {"no condition", "", "", true, true},
        {"text that is no JSON", "{oops", "", true, true},
        {"nothing selected", "{\"selected\":\"\"}", "", false, true},
        {"six days: read as a flag name that names nothing",
         "{\"selected\":\"specify\",\"days\":[\"\",\"\",\"\",\"\",\"\",\"\"]}", "", true, true},
        {"a '-' condition on an account that is no flag never forwards", "{\"selected\":\"-plain\"}", "", true, false},
        {"a plain condition on an account that is no flag always forwards", "{\"selected\":\"plain\"}", "", true, true},
    };
    for (const forward_case& c : cases) {
        memory_table(table_id::legs)
            .set(primary, str("ext"), c.internal_caller ? str(caller, 0) : str(), db_write::none);
        EXPECT_EQ(forwarding_condition_met(domain, callee, str(c.condition), primary, str(c.numbers)), c.forward)
            << c.what;
    }
}

struct delay_case {
    const char* mb_enable;
    const char* mb_timeout;
    const char* cfn_timeout;
    bool mailbox;
    int32_t mailbox_seconds;
    int32_t no_answer_seconds;
};

TEST_F(attendant, mailbox_and_ring_delays) {
    // The domain says 30 s for the mailbox and 10 s for no answer.
    const delay_case cases[] = {
        {"", "", "", true, 30, 10},
        {"false", "20", "", false, 100000, 10},
        {"fax", "20", "15", false, 100000, 15},
        {"true", " -5", "x7", true, -5, 10},
        {"true", "12", " 40", true, 12, 40},
    };
    for (const delay_case& c : cases) {
        set_extension(callee, "mb_enable", c.mb_enable);
        set_extension(callee, "mb_timeout", c.mb_timeout);
        set_extension(callee, "cfn_timeout", c.cfn_timeout);
        EXPECT_EQ(mailbox_enabled(callee), c.mailbox) << c.mb_enable;
        EXPECT_EQ(mailbox_timeout_seconds(callee), c.mailbox_seconds) << c.mb_enable << " " << c.mb_timeout;
        EXPECT_EQ(no_answer_timeout_seconds(callee), c.no_answer_seconds) << c.cfn_timeout;
    }
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("cfn_timeout"), str("soon"), db_write::none);
    domains.set(domain, str("mb_timeout"), str(), db_write::none);
    set_extension(callee, "mb_timeout", "");
    set_extension(callee, "cfn_timeout", "");
    EXPECT_EQ(mailbox_timeout_seconds(callee), 30) << "neither account nor domain: 30";
    EXPECT_EQ(no_answer_timeout_seconds(callee), 30);
    EXPECT_EQ(leg_wants_180_ringing(primary), 183) << "extension leg, ring180 false";
    int32_t bare = leg("9", false);
    EXPECT_EQ(leg_wants_180_ringing(bare), 183) << "neither trunk nor extension";
}

TEST_F(attendant, an_extension_without_phones_or_mailbox_is_unavailable) {
    set_extension(callee, "mb_enable", "false");
    {
        attendant_cobj a(call, 0);
        a.start(callee, false, 0);
    }
    auto posted = poster_capture::drain();
    auto to_caller = states_of(posted, "7");
    ASSERT_FALSE(to_caller.empty());
    EXPECT_EQ(to_caller.back().at(136), "480");
    EXPECT_EQ(to_caller.back().at(137), "Temporarily Unavailable");
    EXPECT_EQ(cobj("tr"), "missed");
}

TEST_F(attendant, a_registered_extension_rings_without_a_provisional_response) {
    register_phone(callee);
    {
        attendant_cobj a(call, 0);
        a.start(callee, false, 0);
    }
    EXPECT_EQ(cobj("is"), "noise");
    EXPECT_EQ(cobj("state"), "alerting");
    EXPECT_EQ(cobj("ia"), std::to_string(callee));
    EXPECT_EQ(cobj("i1"), std::to_string(callee) + " 41 0");
    auto to_caller = states_of(poster_capture::drain(), "7");
    ASSERT_EQ(to_caller.size(), 1u);
    EXPECT_EQ(to_caller[0].at(136), "100") << "noise sends no response";
    EXPECT_EQ(to_caller[0].at(100), "true") << "and loops";
    id_set legs = memory_table(table_id::legs).select(str("ref"), str(call, 0));
    ASSERT_EQ(legs.size(), 2);

    // The phone rings: the caller hears ringback under 183 (ring180 off).
    attendant_cobj(call, 0).on_progress();
    EXPECT_EQ(cobj("is"), "ringing");
    to_caller = states_of(poster_capture::drain(), "7");
    ASSERT_EQ(to_caller.size(), 1u);
    EXPECT_EQ(to_caller[0].at(136), "183");
    EXPECT_EQ(to_caller[0].at(137), "Session Progress");
}

// A phone's 486 takes the busy ending: with camp-on (the caller is an
// extension and the called one has a leg) the caller is offered a callback;
// without camp-on and mailbox the call ends 486.
TEST_F(attendant, busy_phone_offers_camp_on_to_an_extension) {
    set_extension(callee, "mb_enable", "false");
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    poster_capture::drain();
    ASSERT_EQ(rung_legs().size(), 1u);
    int32_t rung = rung_legs()[0];
    attendant_cobj(call, 0).on_failed(486, memory_table(table_id::legs).get(rung, str("id")), str(), str());
    EXPECT_EQ(cobj("is"), "ask_cb");
    EXPECT_EQ(cobj("state"), "connected");
    auto to_caller = states_of(poster_capture::drain(), "7");
    ASSERT_FALSE(to_caller.empty());
    EXPECT_EQ(to_caller.back().at(136), "200");
}

TEST_F(attendant, busy_phone_ends_the_call_busy_without_mailbox) {
    set_extension(callee, "mb_enable", "false");
    memory_table(table_id::domains).set(domain, str("camp_enabled"), str("false"), db_write::none);
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    poster_capture::drain();
    ASSERT_EQ(rung_legs().size(), 1u);
    int32_t rung = rung_legs()[0];
    attendant_cobj(call, 0).on_failed(486, memory_table(table_id::legs).get(rung, str("id")), str(), str());
    auto to_caller = states_of(poster_capture::drain(), "7");
    ASSERT_FALSE(to_caller.empty());
    EXPECT_EQ(to_caller.back().at(136), "486");
    EXPECT_EQ(to_caller.back().at(137), "Busy Here");
    EXPECT_EQ(cobj("sc"), "486");
}

TEST_F(attendant, a_failure_among_several_phones_ends_ringing_only_when_listed) {
    register_phone(callee);
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    poster_capture::drain();
    std::vector<int32_t> rung = rung_legs();
    ASSERT_EQ(rung.size(), 2u);
    str first = memory_table(table_id::legs).get(rung[0], str("id"));
    attendant_cobj(call, 0).on_failed(603, first, str(), str());
    EXPECT_TRUE(poster_capture::drain().empty()) << "\"urc\" empty: the other phone keeps ringing";

    memory_table(table_id::domains).set(domain, str("urc"), str("486 603"), db_write::none);
    memory_table(table_id::domains).set(domain, str("camp_enabled"), str("false"), db_write::none);
    set_extension(callee, "mb_enable", "false");
    attendant_cobj(call, 0).on_failed(603, first, str(), str());
    auto posted = poster_capture::drain();
    auto other = states_of(posted, leg_cell(rung[1], "id").c_str());
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].at(136), "1487") << "cancelled as completed elsewhere";
    auto to_caller = states_of(posted, "7");
    ASSERT_FALSE(to_caller.empty());
    EXPECT_EQ(to_caller.back().at(136), "480") << "603 is handled as unavailable";
}

TEST_F(attendant, answer_connects_and_the_caller_hanging_up_ends_the_call) {
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    poster_capture::drain();
    EXPECT_TRUE(attendant_cobj(call, 0).on_connected(str("no-such-leg"), false)) << "unknown leg: connect";
    ASSERT_EQ(rung_legs().size(), 1u);
    int32_t rung = rung_legs()[0];
    EXPECT_TRUE(attendant_cobj(call, 0).on_connected(memory_table(table_id::legs).get(rung, str("id")), false));
    EXPECT_EQ(cobj("is"), "connected");
    EXPECT_EQ(cobj("sc"), "200");
    EXPECT_EQ(cobj("state"), "connected");
    EXPECT_TRUE(attendant_cobj(call, 0).on_hold());
    attendant_cobj(call, 0).on_hangup(primary, primary);
    auto posted = poster_capture::drain();
    EXPECT_EQ(leg_cell(rung, "state"), "terminated");
    EXPECT_EQ(cobj("tr"), "") << "an answered call is no missed call";
}

TEST_F(attendant, caller_hanging_up_while_ringing_is_a_missed_call) {
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    attendant_cobj(call, 0).on_progress();
    poster_capture::drain();
    attendant_cobj(call, 0).on_hangup(primary, primary);
    EXPECT_EQ(cobj("sc"), "487");
    EXPECT_EQ(cobj("tr"), "missed");
}

TEST_F(attendant, the_longest_call_timer_hangs_up_both_legs) {
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    ASSERT_EQ(rung_legs().size(), 1u);
    int32_t rung = rung_legs()[0];
    attendant_cobj(call, 0).on_connected(memory_table(table_id::legs).get(rung, str("id")), false);
    poster_capture::drain();
    attendant_cobj(call, 0).on_timeout(str("max_call_duration"), str());
    EXPECT_EQ(leg_cell(primary, "state"), "terminated");
    EXPECT_EQ(leg_cell(rung, "state"), "terminated");
}

TEST_F(attendant, a_black_listed_outside_caller_is_dropped) {
    memory_table(table_id::legs).set(primary, str("ext"), str(), db_write::none);
    memory_table(table_id::cobjs).set(call, str("score"), str("black"), db_write::none);
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    auto to_caller = states_of(poster_capture::drain(), "7");
    ASSERT_FALSE(to_caller.empty());
    EXPECT_EQ(to_caller.back().at(136), "486");
    EXPECT_EQ(to_caller.back().at(137), "Number Blacklisted");
    EXPECT_EQ(memory_table(table_id::legs).select(str("ref"), str(call, 0)).size(), 1) << "nothing rang";
}

TEST_F(attendant, redirects_while_ringing_and_to_the_extension_itself) {
    set_extension(callee, "mb_enable", "false");
    memory_table(table_id::domains).set(domain, str("camp_enabled"), str("false"), db_write::none);
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    attendant_cobj(call, 0).on_progress();
    poster_capture::drain();
    {
        // An outside number while ringing: no dialling yet.
        attendant_cobj a(call, 0);
        a.redirect(str("+15551234"), str("deflection"));
    }
    EXPECT_EQ(cobj("is"), "redirecting");
    EXPECT_EQ(cobj("i3"), "+15551234");
    {
        // The called extension itself: the unavailable ending.
        attendant_cobj a(call, 0);
        a.state = str("noise");
        a.redirect(str("41"), str("user-busy"));
    }
    auto to_caller = states_of(poster_capture::drain(), "7");
    ASSERT_FALSE(to_caller.empty());
    EXPECT_EQ(to_caller.back().at(136), "480");
}

TEST_F(attendant, screening_transfer_back_and_hold) {
    register_phone(callee);
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    std::vector<int32_t> rung = rung_legs();
    ASSERT_EQ(rung.size(), 2u);
    memory_table(table_id::cobjs).set(call, str("is"), str("ask3"), db_write::none);
    poster_capture::drain();
    // An answer while the caller's name is announced: the other phone is
    // cancelled, the answering one hears the choices, nothing connects.
    EXPECT_FALSE(attendant_cobj(call, 0).on_connected(str(leg_cell(rung[0], "id").c_str()), false));
    EXPECT_EQ(cobj("is"), "ask4");
    auto posted = poster_capture::drain();
    auto answering = states_of(posted, leg_cell(rung[0], "id").c_str());
    ASSERT_EQ(answering.size(), 1u);
    EXPECT_EQ(answering[0].at(136), "200");
    EXPECT_NE(answering[0].at(99).find("aa_connect_call.wav"), std::string::npos);
    EXPECT_EQ(states_of(posted, leg_cell(rung[1], "id").c_str()).at(0).at(136), "1487");
    EXPECT_FALSE(attendant_cobj(call, 0).on_hold()) << "hold only when connected";
    // That party hangs up while listening: back to "ask3", nothing played.
    attendant_cobj(call, 0).on_hangup(rung[0], primary);
    EXPECT_EQ(cobj("is"), "ask3");
    EXPECT_TRUE(poster_capture::drain().empty());
    // An answer made up internally connects at once.
    EXPECT_TRUE(attendant_cobj(call, 0).on_connected(str(leg_cell(rung[0], "id").c_str()), true));
    EXPECT_EQ(cobj("is"), "connected");

    // A blind transfer remembers the transferring extension only when the
    // domain has a transfer-back time.
    attendant_cobj(call, 0).on_refer(caller);
    EXPECT_EQ(cobj("i5"), "");
    memory_table(table_id::domains).set(domain, str("trback"), str("20"), db_write::none);
    attendant_cobj(call, 0).on_refer(caller);
    EXPECT_EQ(cobj("i5"), "40");
}

TEST_F(attendant, number_lists) {
    EXPECT_TRUE(number_matches_list(str("4711"), str("12 47??")));
    EXPECT_TRUE(number_matches_list(str("4711"), str("12  4*")));
    EXPECT_FALSE(number_matches_list(str("4711"), str("12 47?")));
    EXPECT_FALSE(number_matches_list(str("4711"), str("")));
}

// The ring timers: with "cfn" set (and its condition met) the forward timer
// "extension" runs and "noanswer" does not; without it "noanswer" runs.
// The mailbox timer only for a mailbox that takes messages.
TEST_F(attendant, ring_timers_follow_forward_on_no_answer_and_mailbox) {
    register_phone(callee);
    set_extension(callee, "mb_enable", "false");
    attendant_cobj(call, 0).start(callee, false, 0);
    EXPECT_TRUE(has_call_object_callback(call, str("noanswer")));
    EXPECT_FALSE(has_call_object_callback(call, str("extension")));
    EXPECT_FALSE(has_call_object_callback(call, str("mailbox")));
    set_extension(callee, "cfn", "+15550100");
    set_extension(callee, "mb_enable", "");
    attendant_cobj(call, 0).start(callee, false, 0);
    EXPECT_TRUE(has_call_object_callback(call, str("extension")));
    EXPECT_FALSE(has_call_object_callback(call, str("noanswer")));
    EXPECT_TRUE(has_call_object_callback(call, str("mailbox")));
}

// A hunt list naming an extension twice rings its phone once, with the
// extension's own phone.
TEST_F(attendant, a_hunt_list_rings_each_named_extension_once) {
    int32_t member = extension("42");
    register_phone(callee);
    register_phone(member);
    set_extension(callee, "hunt", "42 42 nobody");
    attendant_cobj(call, 0).start(callee, false, 0);
    EXPECT_EQ(rung_legs().size(), 2u);
}

// Calls that go to the mailbox at once: an extension used as a mailbox, and
// an extension calling itself (unless the domain says otherwise); the
// mailbox is a stand-in that ends the call with 480.
TEST_F(attendant, mailbox_first_cases) {
    register_phone(caller);
    attendant_cobj(call, 0).start(caller, false, 0);
    EXPECT_EQ(cobj("type"), "mailbox") << "calling oneself";
    EXPECT_TRUE(rung_legs().empty());
    memory_table(table_id::domains).set(domain, str("mailbox_call"), str("false"), db_write::none);
    memory_table(table_id::cobjs).set(call, str("type"), str("attendant"), db_write::none);
    memory_table(table_id::legs).set(primary, str("state"), str(), db_write::none);
    attendant_cobj(call, 0).start(caller, false, 0);
    EXPECT_EQ(rung_legs().size(), 1u) << "with mailbox_call false the own phone rings";
}

// The caller hangs up a call connected to a confirmed cell phone: that leg
// lives on in a call object of its own (no star code in this domain), the
// rest of the call is hung up.
TEST_F(attendant, a_confirmed_cell_phone_leg_is_split_off_when_the_caller_leaves) {
    register_phone(callee);
    attendant_cobj(call, 0).start(callee, false, 0);
    ASSERT_EQ(rung_legs().size(), 1u);
    int32_t cell = rung_legs()[0];
    attendant_cobj(call, 0).on_connected(str(leg_cell(cell, "id").c_str()), false);
    memory_table(table_id::legs).set(cell, str("cell_leg"), str("confirmed"), db_write::none);
    memory_table(table_id::domains).set(domain, str("code_cm"), str(), db_write::none);
    int32_t before = memory_table(table_id::cobjs).row_count();
    attendant_cobj(call, 0).on_hangup(primary, primary);
    EXPECT_EQ(static_cast<int32_t>(memory_table(table_id::cobjs).row_count()), before + 1);
    int32_t split = std::stoi(leg_cell(cell, "ref"));
    EXPECT_NE(split, call);
    EXPECT_EQ(memory_table(table_id::cobjs).get(split, str("leg")).to_int(), cell);
    EXPECT_NE(leg_cell(cell, "state"), "terminated") << "the split-off leg goes on";
    EXPECT_EQ(leg_cell(primary, "state"), "terminated");
}

}  // namespace

namespace {

// An unanswered extension is in the call's missed list, which its call
// record reads as missed.
TEST_F(attendant, the_unanswered_extension_joins_the_missed_list) {
    register_phone(callee);
    memory_table(table_id::cobjs).set(call, str("missed"), str("9"), db_write::none);
    attendant_cobj(call, 0).start(callee, false, 0);
    attendant_cobj(call, 0).on_hangup(primary, primary);
    EXPECT_EQ(cobj("missed"), std::to_string(callee) + " 9");
}

// DND: a caller without "disturb" takes the busy ending (486 without
// mailbox and camp-on).
TEST_F(attendant, an_extension_in_do_not_disturb_is_busy) {
    register_phone(callee);
    set_extension(callee, "mb_enable", "false");
    set_extension(callee, "dnd", "true");
    memory_table(table_id::domains).set(domain, str("camp_enabled"), str("false"), db_write::none);
    attendant_cobj(call, 0).start(callee, false, 0);
    EXPECT_TRUE(rung_legs().empty());
    auto to_caller = states_of(poster_capture::drain(), "7");
    ASSERT_FALSE(to_caller.empty());
    EXPECT_EQ(to_caller.back().at(136), "486");
}

// Without a melody of the extension or the call, the call rings with
// provisioning's melody of its direction: internal when an extension
// calls, external otherwise.
TEST_F(attendant, a_call_rings_with_the_melody_of_its_direction) {
    ringtone_services_to_install().internal_ringtone = [] { return str("inside"); };
    ringtone_services_to_install().external_ringtone = [] { return str("outside"); };
    register_phone(callee);
    const struct {
        bool extension_calls;
        const char* melody;
    } cases[] = {{true, "inside"}, {false, "outside"}};
    for (const auto& c : cases) {
        memory_table(table_id::cobjs).set(call, str("melody"), str(), db_write::none);
        memory_table(table_id::legs)
            .set(primary, str("ext"), c.extension_calls ? str(caller, 0) : str(), db_write::none);
        attendant_cobj(call, 0).start(callee, false, 0);
        EXPECT_EQ(cobj("melody"), c.melody);
        poster_capture::drain();
    }
    ringtone_services_to_install() = ringtone_services();
}

// Intercom rings only idle desk phones that are no app and run no excluded
// user agent; with exactly one left the call carries the intercom tone.
TEST_F(attendant, intercom_skips_apps_busy_phones_and_excluded_agents) {
    ringtone_services_to_install().intercom_ringtone = [] { return str("icom"); };
    set_extension(callee, "melody", "own");
    auto phone = [&](const char* contact, const char* agent) {
        db_table& regs = memory_table(table_id::registrations);
        int32_t row = regs.new_row(false);
        regs.set(row, str("tuser"), str(callee, 0), db_write::none);
        regs.set(row, str("contact"), str(contact), db_write::none);
        regs.set(row, str("callid"), str("reg-%d", format_arg_int(row)), db_write::none);
        regs.set(row, str("user_agent"), str(agent), db_write::none);
        return row;
    };
    phone("<sip:41@127.0.0.1:5091;wrtc=true>", "browser");
    phone("<sip:41@127.0.0.1:5092>", "Acme ZOIPER 5");
    int32_t desk = phone("<sip:41@127.0.0.1:5093>", "Desk");
    int32_t talking = phone("<sip:41@127.0.0.1:5094>", "Desk");
    db_table& legs = memory_table(table_id::legs);
    int32_t elsewhere = legs.new_row(false);
    legs.set(elsewhere, str("reg"), str("reg-%d", format_arg_int(talking)), db_write::none);
    attendant_cobj(call, 0).start_intercom(str("41"));
    ASSERT_EQ(rung_legs().size(), 1u);
    EXPECT_EQ(leg_cell(rung_legs()[0], "reg"), "reg-" + std::to_string(desk));
    EXPECT_EQ(cobj("melody"), "icom");
    EXPECT_EQ(cobj("is"), "noise");

    attendant_cobj(call, 0).start_intercom(str("99"));
    EXPECT_EQ(cobj("is"), "not_existing");
}

// A cell-prefix call to an extension without cell numbers (or with all
// of them kept out) ends unavailable when the extension has no mailbox.
TEST_F(attendant, a_cell_prefix_call_without_cell_numbers_is_unavailable) {
    set_extension(callee, "mb_enable", "false");
    attendant_cobj(call, 0).start_cell_call(str("41"));
    auto to_caller = states_of(poster_capture::drain(), "7");
    ASSERT_FALSE(to_caller.empty());
    EXPECT_EQ(to_caller.back().at(136), "480") << "no cell numbers: unavailable";
}

}  // namespace

namespace {

// The welcome loop of an auto attendant with "welcome_loop" 2: welcome,
// menu, welcome, menu; then the operator 1 s later, or without one the
// loop-out.  An empty "timeout" arms no operator timer at the welcome.
TEST_F(attendant, the_welcome_loop_ends_with_the_operator_or_the_loop_out) {
    int32_t aa = create_user(domain, 0, {str("70")}, str("attendants"), true, false).to_int();
    db_table& attendants = memory_table(table_id::attendants);
    int32_t row = attendants.new_row(false);
    memory_table(table_id::users).set(aa, str("id"), str(row, 0), db_write::none);
    memory_table(table_id::cobjs).set(call, str("iu"), str(aa, 0), db_write::none);
    attendants.set(row, str("welcome_loop"), str("2"), db_write::none);
    for (const char* operator_name : {"41 first", ""}) {
        SCOPED_TRACE(operator_name);
        attendants.set(row, str("operator"), str(operator_name), db_write::none);
        cancel_call_object_callbacks(call, true);
        memory_table(table_id::cobjs).set(call, str("is"), str("welcome"), db_write::none);
        memory_table(table_id::cobjs).set(call, str("i7"), str("0"), db_write::none);
        const char* expected[] = {"ask_extension", "welcome", "ask_extension", "ask_extension"};
        for (const char* state : expected) {
            attendant_cobj(call, 0).on_eof();
            EXPECT_EQ(cobj("is"), state);
        }
        EXPECT_EQ(has_call_object_callback(call, str("operator")), *operator_name != 0);
        EXPECT_EQ(has_call_object_callback(call, str("loopout")), *operator_name == 0);
    }
    attendants.set(row, str("timeout"), str("20"), db_write::none);
    attendants.set(row, str("operator"), str("41"), db_write::none);
    cancel_call_object_callbacks(call, true);
    memory_table(table_id::cobjs).set(call, str("is"), str("welcome"), db_write::none);
    attendant_cobj(call, 0).on_eof();
    EXPECT_TRUE(has_call_object_callback(call, str("operator"))) << "the attendant's timeout";
}

// The end of audio by state in a direct extension call: repeated prompts
// keep their state, final announcements hang up with 486, the endings of
// an extension call hang up too; unknown states stay.
TEST_F(attendant, end_of_audio_by_state) {
    struct row {
        const char* state;
        const char* next;
        bool hung_up;
    } cases[] = {
        {"ringing", "ringing", false},
        {"ask4", "ask4", false},
        {"name_not_existing", "search_name", false},
        {"action_wrong_pin", "action_pin", false},
        {"ask1", "ask2", false},
        {"pdenied", "pdenied", true},
        {"busy", "busy", true},
        {"no_answer", "no_answer", true},
        {"fabtest", "fabtest", false},
    };
    for (const row& c : cases) {
        memory_table(table_id::legs).set(primary, str("state"), str(), db_write::none);
        memory_table(table_id::cobjs).set(call, str("is"), str(c.state), db_write::none);
        attendant_cobj(call, 0).on_eof();
        EXPECT_EQ(cobj("is"), c.next) << c.state;
        EXPECT_EQ(leg_cell(primary, "state") == "terminated", c.hung_up) << c.state;
        poster_capture::drain();
    }
}

// Dial by name: once the chosen name has been said, its extension is
// called.  A registered extension rings, a residential one is unavailable
// (the call ends 480 without a mailbox), a name that no account has is
// "not existing" (answered for its prompt).
TEST_F(attendant, the_extension_chosen_by_name_is_called_once_its_name_was_said) {
    register_phone(callee);
    set_extension(callee, "mb_enable", "false");
    struct row {
        const char* name;
        const char* euse;
        const char* next;  // the state after, nullptr for an ended call
        size_t rung;
        const char* caller_status;  // the last status the caller got
    } cases[] = {
        {"41", "", "noise", 1, "100"},
        {"41", "resident", nullptr, 0, "480"},
        {"99", "", "not_existing", 0, "200"},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.euse);
        set_extension(callee, "euse", c.euse);
        for (int32_t l : rung_legs()) memory_table(table_id::legs).delete_row(l);
        memory_table(table_id::cobjs).set(call, str("is"), str("say_name"), db_write::none);
        memory_table(table_id::cobjs).set(call, str("i1"), str("0 %s 0", format_arg_str(str(c.name))), db_write::none);
        poster_capture::drain();
        attendant_cobj(call, 0).on_eof();
        if (c.next) {
            EXPECT_EQ(cobj("is"), c.next);
        }
        EXPECT_EQ(rung_legs().size(), c.rung);
        auto to_caller = states_of(poster_capture::drain(), "7");
        ASSERT_FALSE(to_caller.empty());
        EXPECT_EQ(to_caller.back().at(136), c.caller_status);
    }
}

// The ring timers: "noanswer" in "ask4" does nothing; "noanswer" without
// forwarding or camp-on ends the call 408 and counts the extension as
// having missed it.
TEST_F(attendant, ring_timers_forward_or_end_the_call) {
    register_phone(callee);
    set_extension(callee, "mb_enable", "false");
    memory_table(table_id::domains).set(domain, str("camp_enabled"), str("false"), db_write::none);
    attendant_cobj(call, 0).start(callee, false, 0);
    memory_table(table_id::cobjs).set(call, str("is"), str("ask4"), db_write::none);
    attendant_cobj(call, 0).on_timeout(str("noanswer"), str());
    EXPECT_EQ(rung_legs().size(), 1u) << "nothing in ask4";
    memory_table(table_id::cobjs).set(call, str("is"), str("ringing"), db_write::none);
    poster_capture::drain();
    attendant_cobj(call, 0).on_timeout(str("noanswer"), str());
    auto to_caller = states_of(poster_capture::drain(), "7");
    ASSERT_FALSE(to_caller.empty());
    EXPECT_EQ(to_caller.back().at(136), "408");
    EXPECT_EQ(to_caller.back().at(137), "Request Timeout");
    EXPECT_EQ(cobj("missed"), std::to_string(callee));
}

// The camp-on offer after no answer (an extension caller, the mailbox on):
// a later ring timer does not start it over; it plays twice, and when it
// ends the second time without a key the mailbox takes the call.  With the
// mailbox off the second end takes the no-answer ending.
TEST_F(attendant, the_unanswered_camp_on_offer_plays_twice_then_the_mailbox_takes_the_call) {
    for (const bool mailbox : {true, false}) {
        SCOPED_TRACE(mailbox ? "mailbox on" : "mailbox off");
        set_extension(callee, "mb_enable", mailbox ? "" : "false");
        register_phone(callee);
        memory_table(table_id::cobjs).set(call, str("type"), str("attendant"), db_write::none);
        attendant_cobj(call, 0).start(callee, false, 0);
        attendant_cobj(call, 0).on_timeout(str(mailbox ? "mailbox" : "noanswer"), str());
        EXPECT_EQ(cobj("is"), "ask_cb2");
        EXPECT_EQ(cobj("state"), "connected");
        poster_capture::drain();
        attendant_cobj(call, 0).on_timeout(str("noanswer"), str());
        EXPECT_TRUE(states_of(poster_capture::drain(), "7").empty()) << "the offer did not start over";
        attendant_cobj(call, 0).on_eof();
        EXPECT_EQ(cobj("is"), "ask_cb2") << "played again";
        EXPECT_EQ(cobj("type"), "attendant");
        attendant_cobj(call, 0).on_eof();
        if (mailbox) {
            EXPECT_EQ(cobj("type"), "mailbox") << "the mailbox took the call";
        } else {
            EXPECT_EQ(cobj("is"), "no_answer");
            EXPECT_EQ(cobj("missed"), std::to_string(callee));
        }
        poster_capture::drain();
        for (int32_t l : rung_legs()) memory_table(table_id::legs).delete_row(l);
        for (const char* column : {"is", "i7", "type", "state", "missed", "iu"})
            memory_table(table_id::cobjs).set(call, str(column), str(), db_write::none);
    }
}

}  // namespace

namespace {

// A call from a known cell phone into an auto attendant: without the
// owner's mailbox PIN it stays an ordinary call; with "cell_callback" the
// caller hears the call-back prompt; with the assistant off for the owner
// it stays ordinary; otherwise the caller acts as the owner (the leg's
// extension, "cell_leg" confirmed, the call connected), and with the
// domain's "code_cm" the call goes to that star code.
TEST_F(attendant, a_cell_phone_calling_the_auto_attendant) {
    int32_t aa = create_user(domain, 0, {str("70")}, str("attendants"), true, false).to_int();
    int32_t aa_row = memory_table(table_id::attendants).new_row(false);
    memory_table(table_id::users).set(aa, str("id"), str(aa_row, 0), db_write::none);
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    db_table& cells = memory_table(table_id::cells);
    int32_t cell = cells.new_row(false);
    cells.set(cell, str("user"), str(callee, 0), db_write::none);
    cells.set(cell, str("number"), str("+15550100"), db_write::none);
    struct row {
        const char* pin;
        const char* callback;
        const char* no_vpa;
        const char* code_cm;
        bool taken;
        const char* ext;
        const char* type;
    } cases[] = {
        {"", "", "", "", false, "", "attendant"},           {"1234", "true", "", "", true, "", "attendant"},
        {"1234", "", "true", "", false, "", "attendant"},   {"1234", "", "", "", false, "owner", "attendant"},
        {"1234", "", "", "*55", true, "owner", "starcode"},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(std::string(c.pin) + "|" + c.callback + "|" + c.no_vpa + "|" + c.code_cm);
        cobjs.set(call, str("iu"), str(aa, 0), db_write::none);
        cobjs.set(call, str("type"), str("attendant"), db_write::none);
        cobjs.set(call, str("from"), str("<sip:+15550100@pbx.example>;tag=9"), db_write::none);
        cobjs.set(call, str("state"), str(), db_write::none);
        legs.set(primary, str("ext"), str(), db_write::none);
        legs.set(primary, str("cell_leg"), str(), db_write::none);
        set_extension(callee, "mb_pin", c.pin);
        set_extension(callee, "cell_callback", c.callback);
        set_extension(callee, "no_vpa", c.no_vpa);
        memory_table(table_id::domains).set(domain, str("code_cm"), str(c.code_cm), db_write::none);
        bool taken = attendant_cobj(call, 0).handle_cell_phone_caller();
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(leg_cell(primary, "ext"), *c.ext ? std::to_string(callee) : "");
        EXPECT_EQ(leg_cell(primary, "cell_leg"), *c.ext ? "confirmed" : "");
        EXPECT_EQ(cobj("type"), c.type);
        EXPECT_EQ(cobj("state") == "connected", *c.ext != 0);
        poster_capture::drain();
    }
}

}  // namespace

namespace {

// Every cell number not kept out is tried even when its call cannot start
// (here no trunk takes it); the count of calls started stays 0.
TEST_F(attendant, every_cell_number_is_tried_when_calls_fail) {
    db_table& cells = memory_table(table_id::cells);
    for (const char* out : {"true", "false", ""}) {
        int32_t row = cells.new_row(false);
        cells.set(row, str("user"), str(callee, 0), db_write::none);
        cells.set(row, str("number"), str("+1555010%d", format_arg_int(row)), db_write::none);
        cells.set(row, str("out"), str(out), db_write::none);
    }
    attendant_cobj a(call, 0);
    a.dest = callee;
    int64_t numbers = 0;
    EXPECT_EQ(a.ring_cell_phones(numbers), 0);
    EXPECT_EQ(numbers, 2);
    a.call = 0;
}

// Intercom to two idle desk phones: both ring with the extension's own
// melody, not the intercom tone.
TEST_F(attendant, intercom_to_two_idle_phones_rings_the_extensions_melody) {
    ringtone_services_to_install().intercom_ringtone = [] { return str("icom"); };
    set_extension(callee, "melody", "own");
    register_phone(callee);
    register_phone(callee);
    attendant_cobj(call, 0).start_intercom(str("41"));
    EXPECT_EQ(rung_legs().size(), 2u);
    EXPECT_EQ(cobj("melody"), "own");
}

}  // namespace
