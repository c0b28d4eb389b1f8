// Dial-plan evaluation over one fixture of domains, accounts, trunks and a
// CO line: rule order and restart, the rule kinds ("-", "+", "*", trunks),
// trunks passed over, service flags, CO-line restrictions; then the agent
// groups' plans and the client-matter codes of the first matching rule.
#include "trunks/dial_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "calls/call_account_services.h"
#include "calls/incoming_call_services.h"
#include "core/log.h"
#include "db/schema.h"
#include "tests/test_util.h"
#include "tests/trunks/trunk_call_world.h"
#include "trunks/dial_plan_rule_codes.h"
#include "trunks/installs.h"

namespace {

using trunk_call_world::set_cells;

// Writes the name twice, in the domain's own row and in an alias row that points back to it. The
// temporary string behind c_str() lives until the end of the statement, which is long enough for
// the call.
void add_domain(int id, const char* name) {
    set_cells(memory_table(table_id::domains), id, {{"name", name}});
    set_cells(memory_table(table_id::domain_alias), id, {{"domain", std::to_string(id).c_str()}, {"name", name}});
}

// An account with its primary alias (the alias row has the account's id).
void add_account(int id, int domain, const char* type, const char* name) {
    // Both strings are named because the cells hold bare pointers into them and `self` is used by
    // both calls. It serves as the alias reference, the "id" cell and the alias row's "user",
    // which ties the two rows together.
    std::string d = std::to_string(domain), self = std::to_string(id);
    set_cells(memory_table(table_id::users), id,
              {{"type", type}, {"domain", d.c_str()}, {"alias", self.c_str()}, {"id", self.c_str()}});
    set_cells(memory_table(table_id::user_alias), id, {{"user", self.c_str()}, {"domain", d.c_str()}, {"name", name}});
}

// Row ids follow the order of the add_rule calls, and rules of equal preference are tried by row
// id, so the order of the calls in a test matters. SetUp starts the count again at 1.
int next_rule = 1;
// A rule of the plan; returns its row id.
int add_rule(int plan, const char* preference, const char* trunk, const char* pattern, const char* replacement,
             std::initializer_list<std::pair<const char*, const char*>> more = {}) {
    db_table& rules = memory_table(table_id::dial_plan_entry);
    int id = next_rule++;
    std::string p = std::to_string(plan);
    // The "id" cell of a rule holds the number of its plan, not the row's own id; the row id is
    // the separate argument.
    set_cells(rules, id,
              {{"id", p.c_str()}, {"preference", preference}, {"trunk", trunk}, {"pattern", pattern},
               {"replacement", replacement}});
    // Written after the standard cells, so an entry in `more` can add a column such as "dis", "sf"
    // or "cmc".
    set_cells(rules, id, more);
    return id;
}

void add_plan(int plan, const char* name) { set_cells(memory_table(table_id::dial_plan), plan, {{"name", name}}); }

// One switch for every service flag: flag_state ignores the account it is asked about, so a test
// turns flags on by setting this before it evaluates.
bool flag_on = false;
str flag_state(int32_t) { return str(flag_on ? "true" : "false"); }
// Makes 500 into +4930500 and 543 into +4930543, which are the extra aliases that the fixture
// gives to accounts 20 and 13. A number that already starts with a plus stays as it is.
str loopback_global(int32_t, const str& number) { return number.at(0) == '+' ? number : str("+4930") + number; }
str same_number(int32_t, const str& number) { return number; }

// Builds the same small system for each test: account 10 in domain 1 is the usual caller, and the
// other accounts and trunks each stand for one case, such as a wrong account type, a disabled
// account or an unregistered trunk. The expected destinations are made from the names and hosts
// set here, so a change to them reaches many tests.
struct dial_plan_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        next_rule = 1;
        flag_on = false;
        // The services are shared by the whole program, so whatever is installed here or in a test
        // has to be undone in TearDown.
        call_account_services_to_install().srvflag_state = flag_state;
        call_number_services_to_install().to_global_number = loopback_global;
        call_number_services_to_install().to_local_number = same_number;
        add_domain(1, "pbx.example");
        add_domain(2, "other.example");
        add_account(10, 1, "extensions", "40");
        // These three values fill \x, \y and \z in a replacement, as the test of the replacement
        // letters expects.
        set_cells(memory_table(table_id::users), 10, {{"param1", "p1"}, {"param2", "p2"}, {"param3", "p3"}});
        add_account(11, 1, "attendants", "41");
        add_account(12, 1, "srvflags", "night");
        add_account(13, 1, "extensions", "43");
        set_cells(memory_table(table_id::users), 13, {{"disabled", "true"}});
        add_account(20, 2, "extensions", "500");
        // Second names for accounts 20 and 13. They take alias rows of their own, because rows 20
        // and 13 hold the primary names.
        set_cells(memory_table(table_id::user_alias), 21, {{"user", "20"}, {"domain", "2"}, {"name", "+4930500"}});
        set_cells(memory_table(table_id::user_alias), 22, {{"user", "13"}, {"domain", "1"}, {"name", "+4930543"}});
        add_account(30, 1, "colines", "line7");
        set_cells(memory_table(table_id::users), 30, {{"id", "7"}});
        set_cells(memory_table(table_id::colines), 7, {{"trunk", "3"}});
        db_table& trunks = memory_table(table_id::trunks);
        set_cells(trunks, 1, {{"name", "carrier"}, {"type", "gateway"}, {"reg_registrar", "sip.carrier.example"}});
        set_cells(trunks, 2, {{"name", "off"}, {"type", "gateway"}, {"dis", "true"}, {"reg_registrar", "off.example"}});
        set_cells(trunks, 3, {{"name", "three"}, {"type", "gateway"}, {"reg_registrar", "three.example"}});
        set_cells(trunks, 4, {{"name", "four"}, {"type", "gateway"}, {"reg_registrar", "four.example"}});
        // A trunk of type "register" is usable or not by its status: this one is passed over until
        // a test sets "200 OK", while trunk 6 starts out registered.
        set_cells(trunks, 5, {{"name", "waiting"}, {"type", "register"}, {"status", "408 Request Timeout"},
                              {"reg_registrar", "waiting.example"}});
        set_cells(trunks, 6, {{"name", "registered"}, {"type", "register"}, {"status", "200 OK"},
                              {"outbound_proxy", "proxy.example"}});
    }
    // Puts empty service sets back, so that no later test runs with these functions. The
    // incoming-call services are included because one test installs a CO-line choice there.
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        call_number_services_to_install() = call_number_services{};
        incoming_call_services_to_install() = incoming_call_services{};
    }
};

// Joins the returned outcome with the match that the evaluator fills through its reference
// argument, so that a test can look at both after one call.
struct evaluation {
    dial_outcome outcome;
    dial_plan_match match;
};

// `start` is exclusive: rules with a preference up to and including it are skipped. INT32_MIN lies
// below every preference in these plans and so means the whole plan. The calling domain is fixed
// at 1, and account 10 is the caller unless a test says otherwise.
evaluation evaluate(int plan, const char* number, int32_t start = INT32_MIN, int32_t co_line = 0, int32_t account = 10) {
    dial_plan_request q;
    q.plan = plan;
    q.domain = 1;
    q.account = account;
    q.number = str(number);
    q.co_line = co_line;
    q.start_preference = start;
    evaluation e;
    e.outcome = evaluate_dial_plan(q, e.match);
    return e;
}

}  // namespace

// Equal preferences go by row id; a restart after preference 10 skips every
// rule of preference 10; disabled and inert rules never match.
TEST_F(dial_plan_fixture, rules_in_preference_order_and_restart) {
    add_plan(1, "order");
    // Added first but with the highest preference, so it proves that the preference goes before
    // the row id.
    add_rule(1, "20", "1", "9*", "");
    add_rule(1, "10", "3", "9*", "0*");
    add_rule(1, "10", "4", "9*", "");
    // Would forbid 912 before any trunk rule is reached if the disabled mark were ignored.
    add_rule(1, "1", "-", "9*", "", {{"dis", "true"}});
    // The trunk cells "abc", "0" and "" name no trunk, which makes these three rules inert. "-5"
    // also checks that a negative preference placed ahead of the others does not stop the
    // evaluation.
    add_rule(1, "abc", "abc", "9*", "");
    add_rule(1, "-5", "0", "9*", "");
    add_rule(1, "", "", "9*", "");
    log_capture log(log_category::trunk, 9);
    evaluation first = evaluate(1, "912");
    EXPECT_EQ(first.outcome.kind, dial_outcome_kind::routed);
    // Rows 2 and 3 share preference 10 and row 2 wins. "9*" leaves 12 of 912, and the replacement
    // "0*" turns that into 012 at the registrar of trunk 3.
    EXPECT_EQ(first.match.trunk, 3);
    EXPECT_EQ(text(first.match.destination), "sip:012@three.example;user=phone");
    EXPECT_EQ(first.match.preference, 10);
    EXPECT_FALSE(first.match.loopback);
    EXPECT_NE(log.text().find("Dialplan \"order\": Match 912@pbx.example to sip:012@three.example;user=phone on trunk three"),
              std::string::npos)
        << log.text();
    // Inert rules log only their simple match, never an evaluation.
    EXPECT_EQ(log.text().find("Dialplan: Evaluating"), log.text().rfind("Dialplan: Evaluating")) << log.text();

    // Continues from the preference of the first match, as after a failed attempt. Row 3 with
    // trunk 4 has preference 10 too and is never tried, so the next match is the rule of
    // preference 20.
    evaluation second = evaluate(1, "912", first.match.preference);
    EXPECT_EQ(second.match.trunk, 1);
    EXPECT_EQ(text(second.match.destination), "sip:12@sip.carrier.example;user=phone");
    EXPECT_EQ(second.match.preference, 20);

    evaluation third = evaluate(1, "912", 20);
    EXPECT_EQ(third.outcome.kind, dial_outcome_kind::no_route);
    // The match is a fresh object here, so the 20 comes from the evaluator: without a route the
    // start value is handed back.
    EXPECT_EQ(third.match.preference, 20);
    EXPECT_EQ(evaluate(1, "812").outcome.kind, dial_outcome_kind::no_route);
}

// Account 0 gives the message without a user. Both messages are looked for as one text, so the two
// calls must stay in this order with nothing logged between them.
TEST_F(dial_plan_fixture, missing_plan_is_logged) {
    log_capture log(log_category::trunk, 5);
    EXPECT_EQ(evaluate(9, "912").outcome.kind, dial_outcome_kind::no_route);
    EXPECT_EQ(evaluate(9, "912", INT32_MIN, 0, 0).outcome.kind, dial_outcome_kind::no_route);
    EXPECT_NE(log.text().find("No dial plan for user 40 available\nNo dial plan available\n"), std::string::npos)
        << log.text();
    // A plan that exists but has no rules ends in the same outcome as a missing one.
    add_plan(2, "empty");
    EXPECT_EQ(evaluate(2, "912").outcome.kind, dial_outcome_kind::no_route);
}

TEST_F(dial_plan_fixture, forbidden_numbers_hand_back_the_rule_text) {
    add_plan(1, "deny");
    // For a "-" rule the replacement is not a number but the text returned to the caller, and the
    // evaluation ends there: 900123 does not reach the rule of trunk 1.
    add_rule(1, "1", "-", "900*", "Premium numbers are blocked");
    // The leading "^" makes this a regular expression. Its empty replacement still forbids the
    // call, with an empty text.
    add_rule(1, "2", "-", "^1900", "");
    add_rule(1, "3", "1", "*", "");
    log_capture log(log_category::trunk, 5);
    evaluation premium = evaluate(1, "900123");
    EXPECT_EQ(premium.outcome.kind, dial_outcome_kind::forbidden);
    EXPECT_EQ(text(premium.outcome.text), "Premium numbers are blocked");
    EXPECT_EQ(premium.match.trunk, 0);
    evaluation empty = evaluate(1, "1900555");
    EXPECT_EQ(empty.outcome.kind, dial_outcome_kind::forbidden);
    EXPECT_EQ(text(empty.outcome.text), "");
    EXPECT_NE(log.text().find("Dialplan deny: 1900555@pbx.example is not allowed"), std::string::npos) << log.text();
    // A number that neither "-" rule matches goes on to the last rule, so the forbidding rules
    // touch nothing else.
    EXPECT_EQ(evaluate(1, "5551234").outcome.kind, dial_outcome_kind::routed);
}

// An extension rule goes on past accounts that are no extensions; a
// regular-expression extension rule needs its replacement written out.
TEST_F(dial_plan_fixture, extension_rules) {
    add_plan(1, "ext");
    add_rule(1, "1", "+", "4x", "*");
    add_rule(1, "2", "+", "^7(..)@", "\\1");
    // Here "*" is widened to a URI: 640 gives sip:40@;user=phone, as the log shows. That names no
    // extension, so the call falls through to trunk 1.
    add_rule(1, "3", "+", "^6(..)@", "*");
    add_rule(1, "4", "1", "*", "");
    log_capture log(log_category::trunk, 5);
    evaluation to_ext = evaluate(1, "40");
    EXPECT_EQ(to_ext.outcome.kind, dial_outcome_kind::to_extension);
    EXPECT_EQ(text(to_ext.match.destination), "40");
    evaluation attendant = evaluate(1, "41");
    // 41 exists in the domain, but its account is of type attendants, so the rule is logged as no
    // match for an extension and the trunk rule takes the call.
    EXPECT_EQ(attendant.outcome.kind, dial_outcome_kind::routed);
    EXPECT_NE(log.text().find("Dialplan \"ext\": 41 is not an extension in domain pbx.example"), std::string::npos)
        << log.text();
    EXPECT_EQ(evaluate(1, "43").outcome.kind, dial_outcome_kind::routed);  // disabled
    evaluation by_expression = evaluate(1, "740");
    EXPECT_EQ(by_expression.outcome.kind, dial_outcome_kind::to_extension);
    EXPECT_EQ(text(by_expression.match.destination), "40");
    EXPECT_EQ(evaluate(1, "640").outcome.kind, dial_outcome_kind::routed);
    EXPECT_NE(log.text().find("Dialplan \"ext\": sip:40@;user=phone goes to extension"), std::string::npos)
        << log.text();
}

// Loopback finds the account by its global number in any domain, else by
// user and host; a disabled or missing target goes on.
TEST_F(dial_plan_fixture, loopback_rules) {
    add_plan(1, "loop");
    // 500 becomes +4930500, an alias of account 20 in domain 2, so a caller in domain 1 reaches
    // another domain and the destination carries other.example.
    add_rule(1, "5", "*", "5xx", "*");
    add_rule(1, "6", "*", "^sip(.*)@", "sip:40@Other.Example");
    add_rule(1, "7", "*", "^local(.*)@", "sip:40@pbx.example");
    add_rule(1, "8", "1", "*", "");
    log_capture log(log_category::trunk, 9);
    evaluation other = evaluate(1, "500");
    EXPECT_EQ(other.outcome.kind, dial_outcome_kind::routed);
    EXPECT_TRUE(other.match.loopback);
    EXPECT_EQ(other.match.preference, 5);
    EXPECT_EQ(text(other.match.destination), "sip:+4930500@other.example;user=phone");
    EXPECT_NE(log.text().find("Dialplan \"loop\": Match 500@pbx.example to sip:+4930500@other.example;user=phone on "
                              "Try Loopback trunk"),
              std::string::npos)
        << log.text();
    // 543 becomes +4930543 and finds account 13, which is disabled, so evaluation moves on to the
    // rule of trunk 1.
    evaluation disabled = evaluate(1, "543");
    EXPECT_FALSE(disabled.match.loopback);
    EXPECT_EQ(disabled.match.trunk, 1);
    EXPECT_NE(log.text().find("Dialplan \"loop\": 543@pbx.example not found in the local system for the Try Loopback"),
              std::string::npos)
        << log.text();
    // By user part and host: "40" names nothing in other.example.
    EXPECT_EQ(evaluate(1, "sip1").match.trunk, 1);
    evaluation local = evaluate(1, "local1");
    EXPECT_TRUE(local.match.loopback);
    // The global number +493040 is no alias, so account 10 is found by 40 and pbx.example; the
    // destination is still written with the global number.
    EXPECT_EQ(text(local.match.destination), "sip:+493040@pbx.example;user=phone");
}

TEST_F(dial_plan_fixture, unusable_trunks_are_passed_over) {
    add_plan(1, "trunks");
    add_rule(1, "1", "2", "*", "");
    add_rule(1, "2", "5", "*", "");
    add_rule(1, "3", "6", "*", "");
    log_capture log(log_category::trunk, 6);
    // The first two rules match the number as well, but trunk 2 is disabled and trunk 5 reports
    // 408, so the third rule is used. Trunk 6 has no registrar, and its outbound proxy becomes the
    // host.
    evaluation e = evaluate(1, "12345");
    EXPECT_EQ(e.match.trunk, 6);
    EXPECT_EQ(text(e.match.destination), "sip:12345@proxy.example;user=phone");
    EXPECT_NE(log.text().find("The trunk off is disabled. Skipping it..."), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("The registration type trunk waiting is not registered. Skipping it..."),
              std::string::npos)
        << log.text();
    // The state as reported: once the trunk is registered its rule is used.
    memory_table(table_id::trunks).set(5, str("status"), str("200 OK"), db_write::none);
    // Nothing but the status cell changed between the two calls, so the trunk's state has to be
    // read at each evaluation.
    EXPECT_EQ(evaluate(1, "12345").match.trunk, 5);
    // A trunk id without a row reads empty columns and matches.
    add_plan(2, "missing");
    add_rule(2, "1", "99", "*", "");
    evaluation missing = evaluate(2, "12345");
    EXPECT_EQ(missing.outcome.kind, dial_outcome_kind::routed);
    EXPECT_EQ(missing.match.trunk, 99);
    EXPECT_EQ(text(missing.match.destination), "sip:12345@;user=phone");
}

TEST_F(dial_plan_fixture, service_flag_skips_its_rules_while_on) {
    add_plan(1, "night");
    add_rule(1, "1", "3", "*", "", {{"sf", "night"}});
    // No account is called nosuchflag, and a flag that cannot be found does not hold its rule
    // back. That is why trunk 4 is chosen while flag_on is true.
    add_rule(1, "2", "4", "*", "", {{"sf", "nosuchflag"}});
    log_capture log(log_category::trunk, 7);
    EXPECT_EQ(evaluate(1, "12345").match.trunk, 3);
    flag_on = true;
    EXPECT_EQ(evaluate(1, "12345").match.trunk, 4);
    EXPECT_NE(log.text().find("Skip rule 1 because of service flag night"), std::string::npos) << log.text();
}

TEST_F(dial_plan_fixture, replacement_letters_and_co_lines) {
    add_plan(1, "lines");
    add_rule(1, "1", "4", "*", "");
    add_rule(1, "2", "3", "^8(.*)@", "sip:\\1@\\r;x=\\x\\y\\z;c=\\c;d=\\d");
    log_capture log(log_category::trunk, 9);
    evaluation e = evaluate(1, "812", INT32_MIN, 7);
    EXPECT_EQ(e.match.trunk, 3);
    EXPECT_EQ(text(e.match.destination), "sip:12@three.example;x=p1p2p3;c=line7;d=pbx.example");
    EXPECT_EQ(text(e.match.co_line_name), "line7");
    EXPECT_NE(log.text().find("Skipping pattern match because call is restricted to CO-line line7"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Dialplan: Evaluating !^8(.*)@!sip:\\1@\\r;x=\\x\\y\\z;c=\\c;d=\\d!i against "
                              "812@pbx.example"),
              std::string::npos)
        << log.text();
    // The CO line carries a leg: its own trunk's rule is passed over too.
    memory_table(table_id::colines).set(7, str("leg"), str("55"), db_write::none);
    // The first rule is on the wrong trunk and the second needs a line that is now busy, so no
    // route is left.
    EXPECT_EQ(evaluate(1, "812", INT32_MIN, 7).outcome.kind, dial_outcome_kind::no_route);
    // Without a CO line the line that the CO-line choice names is used; no
    // choice installed means no line.
    evaluation open = evaluate(1, "812");
    EXPECT_EQ(open.match.trunk, 4);
    EXPECT_EQ(text(open.match.co_line_name), "");
    incoming_call_services_to_install().allocate_co_line = [](const co_line_request& request, int32_t& line) {
        line = request.excluded_type == "i" && request.trunk == 4 && request.user == 10 ? 7 : 0;
        return true;
    };
    EXPECT_EQ(text(evaluate(1, "812").match.co_line_name), "line7");
}

// The client-matter code of the first rule that matches, whatever its
// action; a rule of another trunk than the CO line's is passed over.
TEST_F(dial_plan_fixture, rule_codes_of_the_first_matching_rule) {
    add_plan(1, "codes");
    // dial_plan_rule_code is given no plan, so the account has to name one.
    set_cells(memory_table(table_id::users), 10, {{"dial_plan", "1"}});
    add_rule(1, "1", "4", "9*", "", {{"cmc", "four"}});
    add_rule(1, "2", "-", "9.1", "", {{"cmc", "r"}});
    add_rule(1, "3", "3", "9*", "", {{"cmc", ""}});
    add_rule(1, "4", "3", "9*", "", {{"cmc", "c"}});
    add_rule(1, "5", "1", "8*", "", {{"cmc", "p"}, {"sf", "night"}});
    add_rule(1, "6", "1", "8*", "", {{"cmc", "c"}, {"dis", "true"}});
    struct code_case {
        const char* number;
        int32_t co_line;
        const char* expected;
    };
    const code_case cases[] = {
        {"9123", 0, "four"}, {"911", 7, "r"}, {"9123", 7, ""}, {"812", 0, "p"}, {"712", 0, ""},
    };
    for (const code_case& c : cases)
        EXPECT_EQ(text(dial_plan_rule_code(10, str(c.number), c.co_line)), c.expected) << c.number;
    flag_on = true;
    // With the flag on the fifth rule is skipped, and the sixth is disabled, so no rule gives a
    // code.
    EXPECT_EQ(text(dial_plan_rule_code(10, str("812"), 0)), "");
    // Without a plan of its own the account uses the domain's default.
    set_cells(memory_table(table_id::users), 10, {{"dial_plan", "8"}});
    // Plan 8 has no row and the domain names no default yet, so there are no rules to search.
    EXPECT_EQ(text(dial_plan_rule_code(10, str("9123"), 0)), "");
    set_cells(memory_table(table_id::domains), 1, {{"default_dialplan", "1"}});
    EXPECT_EQ(text(dial_plan_rule_code(10, str("9123"), 0)), "four");
}

// Walks through the sources of a plan in turn: no group, a group without a plan, the domain's
// default, then the group's own plan. Each step adds one cell to the state left by the step
// before, so the order of the steps matters.
TEST_F(dial_plan_fixture, agents_dial_under_their_group_plan) {
    install_trunks();
    // This 40 is an account id. The "Agent 40" in the log is the name of account 10, not this
    // group.
    add_account(40, 1, "acds", "sales");
    add_plan(1, "group");
    add_plan(2, "default");
    add_rule(1, "1", "1", "9*", "", {{"cmc", "group"}});
    add_rule(2, "1", "1", "9*", "", {{"cmc", "default"}});
    set_cells(memory_table(table_id::users), 10, {{"acdani", "40"}, {"dial_plan", "2"}});
    // The switch that lets an agent dial under the group's plan; the last step clears it again.
    set_cells(memory_table(table_id::extensions), 10, {{"use_acd_dp", "true"}});
    log_capture log(log_category::app, 5);
    EXPECT_EQ(agent_dial_plan(10, 0, 1), 0);
    // Neither the group nor the domain has a plan at this point, so the result is 0 and both log
    // lines appear.
    EXPECT_EQ(agent_dial_plan(10, 40, 1), 0);
    EXPECT_NE(log.text().find("Agent 40 on ACD sales trying to use domain default dialplan\n"
                              "Domain pbx.example does not have dialplan set"),
              std::string::npos)
        << log.text();
    set_cells(memory_table(table_id::domains), 1, {{"default_dialplan", "2"}});
    EXPECT_EQ(agent_dial_plan(10, 40, 1), 2);
    set_cells(memory_table(table_id::users), 40, {{"dial_plan", "1"}});
    EXPECT_EQ(call_trunks().acd_dial_plan(10, 40, 1), 1);
    EXPECT_NE(log.text().find("Agent 40 using ACD sales dialplan"), std::string::npos) << log.text();
    // The group comes from the "acdani" cell here, and its plan 1 goes before the account's own
    // plan 2.
    EXPECT_EQ(text(dial_plan_rule_code(10, str("912"), 0)), "group");
    set_cells(memory_table(table_id::extensions), 10, {{"use_acd_dp", ""}});
    // With the switch cleared the group's plan no longer counts, and plan 2 gives the code.
    EXPECT_EQ(text(dial_plan_rule_code(10, str("912"), 0)), "default");
}
