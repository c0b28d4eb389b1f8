// An incoming call from the first look to the first routing step: who may
// call (command 64), which callers are refused and with what answer, the
// anonymous rewrite, list states and spam scores, the destination, CO-line
// and limit checks (emergency numbers pass), and the rows of a new call.
#include "calls/incoming_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "calls/call_account_services.h"
#include "calls/call_creation.h"
#include "calls/leg_moves.h"
#include "calls/caller_authorisation.h"
#include "calls/incoming_call_message.h"
#include "calls/incoming_call_screening.h"
#include "calls/incoming_call_services.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Domain 1 "pbx.test": extensions 40 (account 10) and 41 (11), the
// voicemail-only "mbox" (12), the app-only "app1" (13) and the extension
// "911" (14) whose name is also an emergency number.
struct incoming_account {
    int32_t id;
    const char* name;
    const char* euse;
};
// The "euse" texts pick the special cases: "mailbox" may not call at all and "app" may call only
// over a WebSocket. The empty ones are ordinary extensions. Ids must stay within 10 to 14, the
// range that account_is_extension accepts in SetUp.
const incoming_account incoming_accounts[] = {
    {10, "40", ""}, {11, "41", ""}, {12, "mbox", "mailbox"}, {13, "app1", "app"}, {14, "911", ""}};

// Settings a single case adds, keyed by account and column. They take precedence over the account
// table, and SetUp clears them so that one case's values do not reach the next.
std::map<std::pair<int32_t, std::string>, std::string>& incoming_settings() {
    static std::map<std::pair<int32_t, std::string>, std::string> s;
    return s;
}
// Returns 0 for an unknown name and for a domain other than 1: "41" gives 11 in domain 1 and 0 in
// domain 2.
int32_t incoming_find(int32_t domain, const str& name) {
    if (domain != 1) return 0;
    for (const incoming_account& a : incoming_accounts)
        if (name == a.name) return a.id;
    return 0;
}
str incoming_name(int32_t account) {
    for (const incoming_account& a : incoming_accounts)
        if (a.id == account) return str(a.name);
    return str();
}
// A setting added by the case wins, even if its text is empty, because its presence is what is
// tested. Otherwise "euse" comes from the account table and other columns are empty. With {10,
// "euse"} set to "teams", account 10 stops being an ordinary extension.
str incoming_setting(int32_t account, const str& column) {
    auto it = incoming_settings().find({account, std::string(column.view())});
    if (it != incoming_settings().end()) return str(it->second.c_str());
    if (column == "euse")
        for (const incoming_account& a : incoming_accounts)
            if (a.id == account) return str(a.euse);
    return str();
}
// Only account 10 holds "privacy" and no other permission is granted, so calls from 40 are marked
// private and those from 41 are not.
bool incoming_permission(int32_t account, const str& permission) { return account == 10 && permission == "privacy"; }
// The password is built from the account's name, so an expected answer such as "40:pw40" also
// shows which account the credentials were taken from. The user is passed on as given.
void incoming_credentials(int32_t account, const str& user, std::vector<str_pair>& out) {
    out.push_back(str_pair{user, "pw" + incoming_name(account)});
}
bool incoming_unknown(int32_t, const name_addr& address) { return address.uri().get_user() == "anonymous"; }

// The server commands posted, one line each: "64 port accepted trusted
// domain realm networks user:password...", "65 port code reason".
std::vector<std::string>& posted() {
    static std::vector<std::string> p;
    return p;
}
std::string field_text(const msg_fields& f, int tag) { return std::string(f.text(tag).view()); }

// Tables, registry, settings, services and command handlers are shared by the whole test program.
// SetUp therefore puts them into a known state for every case, and TearDown hands back default
// services and no handlers. Several cases compare exact row counts and rely on starting without
// calls or legs.
struct incoming_call_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        incoming_settings().clear();
        // With this setting a phone's codec command carries the lock "true", as in "63 7 [] true
        // 256 []". It must be written after the registry reset above, which would otherwise
        // discard it.
        ctrl_write_registry(setting_codec_lock, str("true"), false);
        call_account_services& a = call_account_services_to_install();
        a.find_domain = [](const str& host) { return host == "pbx.test" ? 1 : 0; };
        // Both members get the same id, so an unknown name gives 0 in both.
        a.find_account_alias = [](int32_t domain, const str& name) {
            int32_t id = incoming_find(domain, name);
            return found_account{id, id};
        };
        a.account_is_extension = [](int32_t account) { return account >= 10 && account <= 14; };
        a.account_setting = incoming_setting;
        a.domain_name = [](int32_t domain) { return domain == 1 ? str("pbx.test") : str(); };
        db_account_services& d = db_account_services_to_install();
        d.find_account = incoming_find;
        d.account_name = incoming_name;
        // Every nonzero account belongs to domain 1, the only domain these cases set up with
        // accounts.
        d.account_domain = [](int32_t account) { return account != 0 ? 1 : 0; };
        incoming_call_services& s = incoming_call_services_to_install();
        s.has_permission = incoming_permission;
        s.account_credentials = incoming_credentials;
        s.is_unknown_name_address = incoming_unknown;

        // new_row takes no id, so rows are added until row 1 exists. The services above give
        // pbx.test the id 1, and the cells written here must be in that same row.
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(1)) domains.new_row(false);
        domains.set(1, str("name"), str("pbx.test"), db_write::none);
        // Two emergency numbers separated by a blank: 911 is also the name of account 14, while
        // 112 names no account, so both situations can be tested.
        domains.set(1, str("e911"), str("911 112"), db_write::none);

        // A refusal ends after the accepted flag, giving "64 7 false". An acceptance adds trust,
        // domain, realm, networks and the credentials. Networks stand in brackets so that an empty
        // list still shows, as "[]".
        set_srv_command_handler(srv_command::soap_release_held_invites, [](const str& p) {
            msg_fields f(p);
            std::string line = "64 " + field_text(f, msg_tag::port) + " " + field_text(f, msg_tag::accepted);
            if (f.flag(msg_tag::accepted)) {
                line += " " + field_text(f, msg_tag::trunk) + " " + field_text(f, msg_tag::number) + " " +
                        field_text(f, msg_tag::realm) + " [" + field_text(f, msg_tag::networks) + "]";
                // Users and passwords arrive as two repeated items and belong together by
                // position. The loop stops at the shorter list, so a user without a password does
                // not show up in the line.
                std::vector<str> users = f.all(msg_tag::user_name), passwords = f.all(msg_tag::password);
                for (size_t i = 0; i < users.size() && i < passwords.size(); ++i)
                    line += " " + std::string(users[i].view()) + ":" + std::string(passwords[i].view());
            }
            posted().push_back(line);
        });
        // The line reads "63 port [codecs] lock limit [dtmf mode]". The brackets keep empty codecs
        // and an empty mode visible in the comparison.
        set_srv_command_handler(srv_command::soap_set_codecs, [](const str& p) {
            msg_fields f(p);
            posted().push_back("63 " + field_text(f, msg_tag::port) + " [" + field_text(f, msg_tag::codec) + "] " +
                               field_text(f, msg_tag::codec_lock) + " " + field_text(f, msg_tag::codec_limit) + " [" +
                               field_text(f, msg_tag::dtmf_mode) + "]");
        });
        set_srv_command_handler(srv_command::soap_dialog_state_set, [](const str& p) {
            msg_fields f(p);
            posted().push_back("65 " + field_text(f, msg_tag::port) + " " + field_text(f, msg_tag::state_code) + " " +
                               field_text(f, msg_tag::state_reason));
        });
        drain();  // what earlier cases left queued
    }
    void TearDown() override {
        // The queues are emptied while this fixture's handlers are still installed. Removing the
        // handlers first would leave commands of this case to be delivered without them.
        drain();
        set_srv_command_handler(srv_command::soap_release_held_invites, nullptr);
        set_srv_command_handler(srv_command::soap_dialog_state_set, nullptr);
        set_srv_command_handler(srv_command::soap_set_codecs, nullptr);
        call_number_services_to_install() = call_number_services{};
        call_account_services_to_install() = call_account_services{};
        incoming_call_services_to_install() = incoming_call_services{};
        db_account_services_to_install() = db_account_services{};
    }
    // Runs the queues, which calls the handlers, and then hands over and clears the collected
    // lines. A result therefore holds what was posted since the previous drain, and a case that
    // screens twice can check each answer separately.
    static std::vector<std::string> drain() {
        pbxsrv_flush();
        pbxsrv_soap();
        std::vector<std::string> out = posted();
        posted().clear();
        return out;
    }
    // The commands of the call creation: those up to the caller port's
    // codecs (what the dialling step posts after them is its own).
    static std::vector<std::string> created() {
        std::vector<std::string> all = drain();
        // Cutting the list to i + 1 entries also ends the loop, so the first codec line is the
        // last one kept. Without a codec line the list stays whole, so a refusal such as "65 7 503
        // Service Unavailable" is still compared in full.
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].rfind("63 ", 0) == 0) all.resize(i + 1);
        return all;
    }
    // Makes a trunk of domain 1 with a fixed address. The case's cells are written last, so they
    // can also replace these two defaults. The returned row id is what a record carries as text in
    // its trunk field.
    static int32_t trunk(std::initializer_list<std::pair<const char*, const char*>> cells) {
        db_table& trunks = memory_table(table_id::trunks);
        int id = trunks.new_row(false);
        trunks.set(id, str("domain"), str("1"), db_write::none);
        trunks.set(id, str("aadr"), str("192.0.2.7"), db_write::none);
        for (auto& [c, v] : cells) trunks.set(id, str(c), str(v), db_write::none);
        return id;
    }
    static void record_from(incoming_call_record& r, const char* from, const char* to, const char* trunk = "") {
        r.port = "7";
        r.call_id = "call-1@far";
        r.from = from;
        r.to = to;
        r.called_uri = name_addr(str(to)).uri().to_string();
        r.trunk = trunk;
    }
};

// Each kind of caller and the answer the server half gets for its held
// INVITE.
TEST_F(incoming_call_fixture, authorisation_answers_each_kind_of_caller) {
    // reg_user is left empty on purpose, so that the pair "acct:tp" can come only from
    // reg_account.
    int32_t t = trunk({{"reg_user", ""}, {"reg_account", "acct"}, {"reg_pass", "tp"}});
    // Gives account 10 a network, which must appear between the brackets of its own answer and in
    // no other.
    incoming_settings()[{10, "auth_adr"}] = "10.0.0.0/8";
    struct auth_case {
        const char* what;
        const char* from;
        std::string trunk;
        const char* connection;
        const char* answer;
    };
    const auth_case cases[] = {
        {"a phone of a local extension is challenged with its credentials", "<sip:40@pbx.test>;tag=1", "", "udp:1",
         "64 7 true false 1 pbx.test [10.0.0.0/8] 40:pw40"},
        {"a trunk is trusted; its pair is reg_account when reg_user is empty", "<sip:+4930123@carrier.test>;tag=1",
         std::to_string(t), "udp:1", "64 7 true true 1 carrier.test [] acct:tp"},
        {"a voicemail-only account may not call", "<sip:mbox@pbx.test>;tag=1", "", "udp:1", "64 7 false"},
        {"an app-only account calls only over the app's WebSocket", "<sip:app1@pbx.test>;tag=1", "", "tcp:3",
         "64 7 false"},
        // Challenged as a known caller is, in the realm of its host, with a
        // password ("*": 32 random hex digits) that no answer matches.
        {"a caller of no domain and no trunk is challenged all the same", "<sip:40@elsewhere.test>;tag=1", "", "udp:1",
         "64 7 true false 0 elsewhere.test [] 40:*"},
        {"an unknown caller of the domain likewise", "<sip:4711@pbx.test>;tag=1", "", "udp:1",
         "64 7 true false 0 pbx.test [] 4711:*"},
    };
    for (const auth_case& c : cases) {
        incoming_call_record r;
        record_from(r, c.from, "<sip:41@pbx.test>", c.trunk.c_str());
        str connection(c.connection);
        r.connection = connection;
        authorise_caller(r);
        std::vector<std::string> answers = drain();
        // Only 32 hex digits at the very end of the line are replaced by "*". A known password
        // such as "pw40" stays readable, and a random one of another length fails the comparison.
        for (std::string& a : answers) a = std::regex_replace(a, std::regex(":[0-9a-f]{32}$"), ":*");
        EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.what;
    }
}

TEST_F(incoming_call_fixture, an_app_account_over_websocket_and_the_loopback_are_let_in) {
    // Connection 3 now counts as a WebSocket. The same account on "tcp:3" is refused in the table
    // of the previous test, where this service is not installed, so the WebSocket alone makes the
    // difference.
    call_account_services_to_install().connection_is_websocket = [](int32_t id) { return id == 3; };
    incoming_call_record r;
    record_from(r, "<sip:app1@pbx.test>;tag=1", "<sip:41@pbx.test>");
    r.connection = "tcp:3";
    authorise_caller(r);
    EXPECT_EQ(drain(), std::vector<std::string>{"64 7 true false 1 pbx.test [] app1:pwapp1"});

    incoming_call_record lo;
    // "lo" takes the place of a trunk id. The caller is trusted, so no credentials are sent even
    // though From names account 40, which has some.
    record_from(lo, "<sip:40@pbx.test>;tag=1", "<sip:41@pbx.test>", "lo");
    authorise_caller(lo);
    EXPECT_EQ(drain(), std::vector<std::string>{"64 7 true true 0 pbx.test []"}) << "loopback: domain 0, no pairs";
}

TEST_F(incoming_call_fixture, a_call_is_marked_private_once_and_only_for_the_permission) {
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t call = cobjs.new_row(false);
    // The order matters: account 11 goes first, while the cell is still empty, because its lack of
    // effect could not be seen once account 10 has set the cell.
    mark_call_private(call, 11);
    EXPECT_TRUE(cobjs.get(call, str("nolog")).empty()) << "no permission: the call stays visible";
    mark_call_private(call, 10);
    EXPECT_EQ(std::string(cobjs.get(call, str("nolog")).view()), "true");
    mark_call_private(call, 10);
    EXPECT_EQ(std::string(cobjs.get(call, str("nolog")).view()), "true");
}

TEST(incoming_call_rules, anonymous_users_cobusy_answers_and_stir_scores) {
    // The places marked X or x are filled from the right with the counter's digits, padded with
    // zeros, and other characters stay. "9XX" with 1 gives 901. "XX" with 123 keeps the low
    // digits, 23. "+49x-xx" with 7 spreads 007 over three places and gives +490-07.
    struct anonymous_case {
        const char* pattern;
        uint32_t counter;
        const char* user;
    } anonymous[] = {{"9XX", 1, "901"}, {"9XX", 2, "902"}, {"XX", 123, "23"}, {"+49x-xx", 7, "+490-07"}, {"", 5, ""}};
    for (const anonymous_case& c : anonymous)
        EXPECT_EQ(std::string(anonymous_caller_user(str(c.pattern), c.counter).view()), c.user) << c.pattern;

    // Code and reason are judged separately. "700 Too High" keeps its reason but its code becomes
    // 500; "302" is replaced by 500 as well and, having no reason, gets "Line Unavailable". The
    // codes 486 and 603 are taken as they stand.
    struct busy_case {
        const char* cobusy;
        int32_t code;
        const char* reason;
    } busy[] = {{"486 Busy Here", 486, "Busy Here"},
                {"302", 500, "Line Unavailable"},
                {"", 500, "Line Unavailable"},
                {"700 Too High", 500, "Too High"},
                {"603 Decline Now", 603, "Decline Now"}};
    for (const busy_case& c : busy) {
        busy_answer a = co_line_busy_answer(str(c.cobusy));
        EXPECT_EQ(a.code, c.code) << c.cobusy;
        EXPECT_EQ(std::string(a.reason.view()), c.reason) << c.cobusy;
    }

    // The mapping's keys are in lower case while the numbers below write the status in mixed case,
    // so a match shows that case is ignored.
    const char* stir = R"({"default":5,"mapping":{"tn-validation-passed":1,"no-tn-validation":9}})";
    struct stir_case {
        const char* settings;
        const char* number;
        const char* score;
        const char* what;
    } scores[] = {
        {stir, "+4930123;verstat=TN-Validation-Passed", "1", "the mapped verification status"},
        {stir, "+4930123;verstat=TN-Validation-Failed", "5", "an unmapped status keeps the default"},
        {stir, "+4930123;foo=1;verstat=No-TN-Validation;verstat=TN-Validation-Passed", "9",
         "the first verstat ends the search"},
        {stir, "+4930123", "5", "no parameters: the default"},
        {R"({"mapping":{"tn-validation-passed":1}})", "+4930123;verstat=x", "0", "no default, unmapped: unchanged"},
        {"not json", "+4930123;verstat=TN-Validation-Passed", "0", "invalid settings change nothing"},
    };
    // The last argument is the score the call has so far. It comes back unchanged if the settings
    // are invalid, or if the status is unmapped and there is no default. With a default of 5 an
    // unmapped status gives 5 instead.
    for (const stir_case& c : scores)
        EXPECT_EQ(std::string(stir_shaken_score(0, str(c.settings), str(c.number), str("0")).view()), c.score)
            << c.what;
}

TEST_F(incoming_call_fixture, screening_refuses_callers_without_domain_or_right_to_call) {
    // Host elsewhere.test belongs to no domain and the record names no trunk, so there is nothing
    // to place the call in and the answer is 404. The mailbox account below does have a domain but
    // may not call, which gives 403.
    incoming_call_record nowhere;
    record_from(nowhere, "<sip:40@elsewhere.test>;tag=1", "<sip:41@pbx.test>");
    screen_incoming_call(nowhere);
    EXPECT_EQ(drain(), std::vector<std::string>{"65 7 404 Not Found"});

    incoming_call_record mailbox;
    record_from(mailbox, "<sip:mbox@pbx.test>;tag=1", "<sip:41@pbx.test>");
    screen_incoming_call(mailbox);
    EXPECT_EQ(drain(), std::vector<std::string>{"65 7 403 Forbidden"});
    // Neither refusal may leave a row behind: both are decided before the call object and its leg
    // are made.
    EXPECT_EQ(memory_table(table_id::cobjs).row_count(), 0u);
    EXPECT_EQ(memory_table(table_id::legs).row_count(), 0u);
}

TEST_F(incoming_call_fixture, an_anonymous_caller_is_rewritten_in_the_item_it_came_from) {
    // With "from_source" set to "pai" the caller is read from the record's pai field, so that is
    // the field to be rewritten. From is anonymous too, which lets the test show that it is left
    // alone.
    int32_t t = trunk({{"from_source", "pai"}});
    incoming_call_record r;
    record_from(r, "<sip:anonymous@anonymous.invalid>;tag=1", "<sip:41@pbx.test>", "");
    str trunk_id(t, 0);
    r.trunk = trunk_id;
    r.pai = "<sip:anonymous@carrier.test>";
    ctrl_write_registry(setting_rewrite_anonymous, str("9XX"), false);
    screen_incoming_call(r);
    // The counter behind the pattern is not known here, so just the shape is checked: three
    // characters, the first being the pattern's 9.
    EXPECT_EQ(name_addr(r.pai).uri().get_user().length(), 3);
    EXPECT_EQ(name_addr(r.pai).uri().get_user().at(0), '9');
    EXPECT_EQ(std::string(name_addr(r.from).uri().get_user().view()), "anonymous") << "From stays";
    ASSERT_EQ(memory_table(table_id::cobjs).row_count(), 1u);
    int32_t call = memory_table(table_id::cobjs).first();
    // The score cell holds the word "anonymous" here, where other calls hold a number or a list
    // state. Code that reads this cell must not expect digits.
    EXPECT_EQ(std::string(memory_table(table_id::cobjs).get(call, str("score")).view()), "anonymous");
}

// Destinations that name nothing, full domains and busy CO lines leave only
// an answer on the port; emergency numbers pass every limit.
TEST_F(incoming_call_fixture, refused_calls_leave_no_rows_and_emergency_calls_pass_the_limits) {
    // A limit of 0 leaves no room for an ordinary call, so whatever gets through has passed as an
    // emergency call.
    memory_table(table_id::domains).set(1, str("max_calls"), str("0"), db_write::none);
    // The column calls is a running total, because the tables are not emptied between the rows:
    // the refused call leaves 0, 112 makes it 1 and 911 makes it 2. Changing the order of the rows
    // changes these numbers.
    struct limit_case {
        const char* to;
        const char* answer;
        size_t calls;
        const char* what;
    } cases[] = {
        {"<sip:41@pbx.test>", "65 7 503 Service Unavailable", 0, "max_calls 0 refuses"},
        {"<sip:112@pbx.test>", "63 7 [] true 256 []", 1, "an emergency number is admitted"},
        {"<sip:911@pbx.test>", "63 7 [] true 256 []", 2,
         "an account name that is an emergency number is the emergency number"},
    };
    for (const limit_case& c : cases) {
        incoming_call_record r;
        record_from(r, "<sip:40@pbx.test>;tag=1", c.to);
        screen_incoming_call(r);
        EXPECT_EQ(created(), std::vector<std::string>{c.answer}) << c.what;
        EXPECT_EQ(memory_table(table_id::cobjs).row_count(), c.calls) << c.what;
    }
    // The last call is the one to 911. Its To must still carry the dialled number, although the
    // same name also belongs to account 14.
    int32_t emergency_call = memory_table(table_id::cobjs).last();
    EXPECT_TRUE(memory_table(table_id::cobjs).get(emergency_call, str("to")).contains_char('9'));
}

TEST_F(incoming_call_fixture, a_trunk_call_without_destination_gets_404_and_busy_lines_the_cobusy_answer) {
    // "cobusy" is set from the start but does not affect the first answer: a call without a
    // destination ends with 404 before a CO line matters.
    int32_t t = trunk({{"cobusy", "486 Busy Here"}});
    incoming_call_record r;
    str id(t, 0);
    record_from(r, "<sip:+4930123@carrier.test>;tag=1", "<sip:+4930999@pbx.test>");
    r.trunk = id;
    screen_incoming_call(r);
    EXPECT_EQ(drain(), std::vector<std::string>{"65 7 404 Not Found"}) << "no rule of the trunk names a destination";

    // Now the trunk has a destination, so the same record gets past the 404 and as far as asking
    // for a CO line.
    memory_table(table_id::trunks).set(t, str("dial_extension"), str("41"), db_write::none);
    // Returning false means that no line is free. The refusal then uses the trunk's "cobusy" text,
    // so "486 Busy Here" becomes the answer on port 7. The request itself must exclude lines of
    // type "o".
    incoming_call_services_to_install().allocate_co_line = [](const co_line_request& request, int32_t& line) {
        EXPECT_EQ(std::string(request.excluded_type.view()), "o");
        line = 0;
        return false;
    };
    screen_incoming_call(r);
    EXPECT_EQ(drain(), std::vector<std::string>{"65 7 486 Busy Here"});
    // The line is asked for before any row is made, so a busy answer leaves nothing to remove.
    EXPECT_EQ(memory_table(table_id::cobjs).row_count(), 0u);
}

// A phone calling an extension: one call object and one leg with the
// columns the later steps read.
TEST_F(incoming_call_fixture, a_call_to_an_extension_makes_one_call_object_and_one_leg) {
    incoming_call_record r;
    record_from(r, "\"Al\" <sip:40@pbx.test>;tag=1", "<sip:41@pbx.test>");
    r.privacy_id = true;
    r.user_agent = "phone/1";
    r.source = "udp:127.0.0.1:5062";
    screen_incoming_call(r);
    EXPECT_EQ(created(), std::vector<std::string>{"63 7 [] true 256 []"})
        << "the account's codecs, locked by the system";
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    // The counts are asserted before the rows are read, so first() below must return the rows of
    // this call.
    ASSERT_EQ(cobjs.row_count(), 1u);
    ASSERT_EQ(legs.row_count(), 1u);
    int32_t call = cobjs.first(), leg = legs.first();
    auto col = [](db_table& t, int32_t row, const char* c) { return std::string(t.get(row, str(c)).view()); };
    EXPECT_EQ(col(cobjs, call, "id"), "call-1@far");
    EXPECT_EQ(col(cobjs, call, "domain"), "1");
    EXPECT_EQ(col(cobjs, call, "clip"), "true");
    EXPECT_EQ(col(cobjs, call, "score"), "0");
    // Call and leg point at each other: the call's "leg" holds the leg's row id, and the leg's
    // "ref" further down holds the call's. Later steps can start from either one, so both cells
    // must agree.
    EXPECT_EQ(col(cobjs, call, "leg"), std::to_string(leg));
    EXPECT_EQ(col(cobjs, call, "nolog"), "true") << "40 holds the privacy permission";
    EXPECT_EQ(col(legs, leg, "ref"), std::to_string(call));
    EXPECT_EQ(col(legs, leg, "id"), "7");
    EXPECT_EQ(col(legs, leg, "inbound"), "true");
    EXPECT_EQ(col(legs, leg, "ext"), "10");
    EXPECT_EQ(col(legs, leg, "cu"), "10");
    EXPECT_EQ(col(legs, leg, "ua"), "phone/1");
    EXPECT_EQ(col(legs, leg, "source"), "udp:127.0.0.1:5062");
    // No History-Info came with the call, so the called URI becomes the single entry with index 1.
    EXPECT_EQ(col(legs, leg, "history"), "<sip:41@pbx.test>;index=1");
    // A phone's call leaves the trunk cell empty; for a trunk call it holds the trunk's row id.
    EXPECT_TRUE(col(legs, leg, "trunk").empty());
}

// Hot desking: a phone whose account is logged in at another extension
// calls as that extension, except to the hot-desking code and to emergency
// numbers.
TEST_F(incoming_call_fixture, a_hot_desked_phone_calls_as_the_extension_except_to_its_code_and_emergency) {
    // Name 40 is reported as logged in at account 11, which is extension 41. A call from 40 is
    // therefore expected to carry account 11 and the user 41 in From.
    incoming_call_services_to_install().find_extension_by_cfr = [](int32_t, const str& name) {
        return name == "40" ? 11 : 0;
    };
    memory_table(table_id::domains).set(1, str("code_cfr"), str("*99"), db_write::none);
    // Dialling *99 has to reach the phone's own account, since that is the code for hot desking
    // itself. An emergency call to 112 also keeps the phone's identity. The call to 42 needs no
    // account of that name, as only the caller is checked.
    struct desk_case {
        const char* to;
        const char* ext;
        const char* caller_user;
    } cases[] = {
        {"<sip:42@pbx.test>", "11", "41"}, {"<sip:*99@pbx.test>", "10", "40"}, {"<sip:112@pbx.test>", "10", "40"}};
    for (const desk_case& c : cases) {
        incoming_call_record r;
        record_from(r, "<sip:40@pbx.test>;tag=1", c.to);
        screen_incoming_call(r);
        drain();
        db_table& legs = memory_table(table_id::legs);
        // Rows of the earlier cases are still in the tables, so the newest leg and, below, the
        // newest call are the ones to read.
        int32_t leg = legs.last();
        EXPECT_EQ(std::string(legs.get(leg, str("ext")).view()), c.ext) << c.to;
        int32_t call = memory_table(table_id::cobjs).last();
        EXPECT_EQ(std::string(name_addr(memory_table(table_id::cobjs).get(call, str("from"))).uri().get_user().view()),
                  c.caller_user)
            << c.to;
    }
}

// A trunk call: codecs from the trunk (256 when "codec_count" is 0 or empty,
// locked unless "codec_lock" is "false"), the STIR/SHAKEN score and caller
// without parameters, and inbound charging of the destination account.
TEST_F(incoming_call_fixture, a_trunk_call_takes_the_trunks_codecs_score_and_rate) {
    // Codecs and DTMF mode come from the trunk's cells here. "codec_count" and "codec_lock" are
    // left out at first, so the first command shows their defaults, 256 and true.
    int32_t t = trunk({{"dial_extension", "41"},
                       {"codecs", "0 8"},
                       {"dtmf_mode", "rfc2833"},
                       {"stir", R"({"default":5,"mapping":{"tn-validation-passed":1}})"}});
    // The values differ from one another, so a cell filled from the wrong one would be noticed.
    incoming_call_services_to_install().inbound_call_rate = [](int32_t, int32_t, int32_t, const str&, const str&) {
        return trunk_call_rate{str("0.10"), 60, str("0.02"), str("inbound")};
    };
    incoming_call_record r;
    str id(t, 0);
    // The verification status sits inside the user part, after the number. Screening needs it for
    // the score: mapped to 1, it wins over the default 5.
    record_from(r, "<sip:+4930123;verstat=TN-Validation-Passed@carrier.test>;tag=1", "<sip:+4930999@pbx.test>");
    r.trunk = id;
    screen_incoming_call(r);
    EXPECT_EQ(created(), std::vector<std::string>{"63 7 [0 8] true 256 [rfc2833]"});
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    ASSERT_EQ(cobjs.row_count(), 1u);
    int32_t call = cobjs.first(), leg = legs.first();
    EXPECT_EQ(std::string(cobjs.get(call, str("score")).view()), "1");
    // Once the score is known the parameter is dropped, so later steps see the plain number in
    // From.
    EXPECT_EQ(std::string(name_addr(cobjs.get(call, str("from"))).uri().get_user().view()), "+4930123");
    EXPECT_EQ(std::string(legs.get(leg, str("trunk")).view()), std::string(id.view()));
    EXPECT_EQ(std::string(legs.get(leg, str("cu")).view()), "11") << "charged to the destination account";
    EXPECT_EQ(std::string(legs.get(leg, str("cd")).view()), "60");
    EXPECT_EQ(std::string(legs.get(leg, str("cn")).view()), "0.10");

    // The same trunk row is changed and the same record screened again, so just these two cells
    // can account for the change from "true 256" to "false 2".
    memory_table(table_id::trunks).set(t, str("codec_lock"), str("false"), db_write::none);
    memory_table(table_id::trunks).set(t, str("codec_count"), str("2"), db_write::none);
    screen_incoming_call(r);
    EXPECT_EQ(created(), std::vector<std::string>{"63 7 [0 8] false 2 [rfc2833]"});
}

TEST_F(incoming_call_fixture, an_extension_asking_for_auto_answer_dials_the_intercom_code) {
    // The outcome is read from the application log, because the message there names the changed
    // destination directly.
    log_capture app(log_category::app, 6);
    incoming_call_record r;
    record_from(r, "<sip:40@pbx.test>;tag=1", "<sip:41@pbx.test>");
    r.auto_answer = true;
    screen_incoming_call(r);
    EXPECT_NE(app.text().find("intercom star code is not set on domain pbx.test"), std::string::npos) << app.text();
    // With the code set, the destination becomes the code followed by the extension: "*90" and
    // "41" give "*9041". Before this, the first call finds no code and just reports that it is
    // missing.
    memory_table(table_id::domains).set(1, str("code_intercom"), str("*90"), db_write::none);
    screen_incoming_call(r);
    EXPECT_NE(app.text().find("Changing the destination to *9041"), std::string::npos) << app.text();
}

TEST_F(incoming_call_fixture, teams_numbers_map_to_accounts_in_each_order) {
    // A number with "+" stays as it is; otherwise "+" and the country code go in front without
    // removing a leading zero, so 0301234 becomes +490301234. That is why the expected number
    // below keeps its 0.
    call_number_services_to_install().to_global_number_cc = [](const str& cc, const str&, const str& n) {
        return n.at(0) == '+' ? n : "+" + cc + n;
    };
    int32_t t = trunk({{"country_code", "49"}});
    struct teams_case {
        bool extension;
        const char* called;
        const char* number;
        // Extension "41" becomes +4941, and without +49 it names account 41. "+41" names it once
        // the plus is gone. If nothing names an account, the extension side returns the converted
        // number but the trunk side the number as received: 0301234 stays 0301234. "+49" has
        // nothing after the country code and stays a number.
        teams_form form;
    } cases[] = {
        {true, "+41", "41", teams_form::plus_account},       {true, "41", "41", teams_form::plus_cc_account},
        {true, "0301234", "+490301234", teams_form::number}, {false, "+4941", "41", teams_form::plus_cc_account},
        {false, "+41", "41", teams_form::plus_account},      {false, "0301234", "0301234", teams_form::number},
        {false, "+49", "+49", teams_form::number},
    };
    for (const teams_case& c : cases) {
        teams_target got =
            c.extension ? teams_extension_target(1, t, str(c.called)) : teams_trunk_target(1, t, str(c.called));
        EXPECT_EQ(std::string(got.number.view()), c.number) << c.called << (c.extension ? " extension" : " trunk");
        EXPECT_EQ(got.form, c.form) << c.called;
    }
}

// Replaces names a leg only in the caller's domain, and only with the tag
// the leg recorded for its remote party.
TEST_F(incoming_call_fixture, replaces_finds_legs_only_in_the_domain_and_with_matching_tags) {
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    int32_t call = cobjs.new_row(false);
    // This is the id of the call object and not the Call-ID of a leg. It serves the cases in which
    // Replaces names the call, and these must lead to the call's outbound leg.
    cobjs.set(call, str("id"), str("primary@pbx"), db_write::none);
    cobjs.set(call, str("domain"), str("1"), db_write::none);
    int32_t inbound = legs.new_row(false);
    for (auto [c, v] :
         {std::pair{"cid", "in@far"}, {"domain", "1"}, {"inbound", "true"}, {"from", "<sip:a@far>;tag=ft"}})
        legs.set(inbound, str(c), str(v), db_write::none);
    int32_t outbound = legs.new_row(false);
    for (auto [c, v] : {std::pair{"cid", "out@pbx"}, {"domain", "1"}, {"inbound", "false"}, {"ref", "1"}})
        legs.set(outbound, str(c), str(v), db_write::none);
    // Replaces the "ref" from the list above with the real row id, so the leg belongs to this call
    // whatever id new_row gave it.
    legs.set(outbound, str("ref"), str(call, 0), db_write::none);
    // For the inbound leg the from-tag is compared with the tag in its stored From, "ft", while
    // to-tag=x does no harm. A name without tags is accepted as well. Found through the call's id,
    // the outbound leg matches although from-tag=z is recorded nowhere. Blanks around the parts
    // are ignored, an empty text finds nothing, and domain 2 does not see the legs of domain 1.
    struct replaces_case {
        int32_t domain;
        const char* replaces;
        int32_t leg;
    } cases[] = {
        {1, "in@far;to-tag=x;from-tag=ft", inbound},
        {1, "in@far;from-tag=other", 0},
        {2, "in@far;from-tag=ft", 0},
        {1, "in@far", inbound},
        {1, "primary@pbx;from-tag=z", outbound},
        {2, "primary@pbx", 0},
        {1, "", 0},
        {1, " in@far ; from-tag = ft ", inbound},
    };
    for (const replaces_case& c : cases)
        EXPECT_EQ(find_replaced_leg(c.domain, str(c.replaces)), c.leg) << c.replaces << " in " << c.domain;
}

// The lookup script holds a trunk call and resumes it with its answer: the
// call goes on with the script's score and names; texts beyond the bound
// are ignored.
TEST_F(incoming_call_fixture, a_held_call_resumes_with_the_lookup_answer) {
    // Trunk, domain and registry are all set up for a lookup, so that screening calls spam_lookup
    // below.
    int32_t t = trunk({{"dial_extension", "41"}, {"spam", "true"}});
    memory_table(table_id::domains).set(1, str("spamreject"), str("true"), db_write::none);
    ctrl_write_registry(setting_spam_provider, str("provider.test"), false);
    // static, because the lambda that fills it captures nothing and the text is needed again after
    // the callback has returned.
    static str held;
    incoming_call_services_to_install().spam_lookup = [](int32_t domain, const incoming_call_record& record,
                                                         const spam_lookup_query& query) {
        EXPECT_EQ(domain, 1);
        EXPECT_EQ(std::string(query.provider.view()), "provider.test");
        EXPECT_EQ(std::string(query.from_number.view()), "+4930123");
        held = record.message;
        // true means that the script has taken the call: screening stops without an answer and
        // without rows until resume_incoming_call is called. A callback that returns false lets
        // the call go on at once.
        return true;
    };
    // This case needs a real encoded message instead of record_from, which leaves the record's
    // message empty. The held text is everything that resuming has to work with.
    msg_writer w;
    str id(t, 0);
    w.text(msg_tag::port, "7");
    w.text(msg_tag::call_id, "held@far");
    w.text(msg_tag::from, "<sip:+4930123@carrier.test>;tag=1");
    w.text(msg_tag::to, "<sip:+4930999@pbx.test>");
    w.text(msg_tag::called, "sip:+4930999@pbx.test");
    w.text(msg_tag::trunk, std::string(id.view()).c_str());
    str message = w.take();
    incoming_call_record r;
    decode_incoming_call(message, r);
    screen_incoming_call(r);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(memory_table(table_id::cobjs).row_count(), 0u) << "the call waits for the script";

    lookup_answer answer;
    answer.score = 87;
    answer.caller_display = "Spam Likely";
    answer.called_number = "+4930555";
    // One character more than the limit, the shortest text that is too long. It is dropped as a
    // whole and not cut, so the melody cell stays empty.
    answer.melody = str(std::string(lookup_text_limit + 1, 'm').c_str());
    // Resuming starts from the held message and applies the answer on top. The display name goes
    // into From, whose number stays, and the called number replaces the user of To. The score 87
    // is stored as text.
    resume_incoming_call(held, answer);
    db_table& cobjs = memory_table(table_id::cobjs);
    ASSERT_EQ(cobjs.row_count(), 1u);
    int32_t call = cobjs.first();
    EXPECT_EQ(std::string(cobjs.get(call, str("score")).view()), "87");
    EXPECT_TRUE(cobjs.get(call, str("melody")).empty()) << "an over-long melody is ignored";
    EXPECT_EQ(std::string(name_addr(cobjs.get(call, str("from"))).display_name().view()), "Spam Likely");
    EXPECT_EQ(std::string(name_addr(cobjs.get(call, str("to"))).uri().get_user().view()), "+4930555");
}

// An extension's cell phone calling in to the extension itself gets the
// cell-phone menu (a star-code call of the extension), or, with
// "cell_callback", a call back in 10 seconds while it hears the prompts.
TEST_F(incoming_call_fixture, a_cell_phone_calling_its_extension_gets_the_menu_or_a_call_back) {
    // The caller is recognised by number alone, so the domain has to trust caller ids. "code_cm"
    // is the star code of the cell-phone menu.
    memory_table(table_id::domains).set(1, str("trust_callerid"), str("true"), db_write::none);
    memory_table(table_id::domains).set(1, str("code_cm"), str("*80"), db_write::none);
    db_table& cells = memory_table(table_id::cells);
    // This row ties the number +4930123 to account 10, which is extension 40.
    int cell_row = cells.new_row(false);
    cells.set(cell_row, str("number"), str("+4930123"), db_write::none);
    cells.set(cell_row, str("user"), str("10"), db_write::none);
    // The trunk sends its calls to 40, so the cell phone of account 10 ends up calling its own
    // extension. That match of caller and destination is what brings up the menu.
    int32_t t = trunk({{"dial_extension", "40"}});
    incoming_call_record r;
    str id(t, 0);
    record_from(r, "<sip:+4930123@carrier.test>;tag=1", "<sip:+4930999@pbx.test>");
    r.trunk = id;

    screen_incoming_call(r);
    drain();
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t menu_call = cobjs.last();
    // The menu is reached as a star-code call, not by ringing extension 40.
    EXPECT_EQ(std::string(cobjs.get(menu_call, str("type")).view()), "starcode");
    EXPECT_EQ(std::string(cobjs.get(menu_call, str("iu")).view()), "10");
    EXPECT_EQ(
        std::string(memory_table(table_id::legs).get(memory_table(table_id::legs).last(), str("cell_leg")).view()),
        "confirmed");

    static std::string wakeup;
    incoming_call_services_to_install().add_wakeup_element = [](int32_t seconds, int32_t account, const str& kind,
                                                                const str& text, const str&) {
        wakeup = std::to_string(seconds) + " " + std::to_string(account) + " " + std::string(kind.view()) + " " +
                 std::string(text.view());
    };
    // Set only now, so that the first call above got the menu and the second, with the same
    // record, gets the call back.
    incoming_settings()[{10, "cell_callback"}] = "true";
    screen_incoming_call(r);
    std::vector<std::string> posted_now = drain();
    // The first 10 is the delay in seconds and the second is account 10. The text carries the
    // number to call back.
    EXPECT_EQ(wakeup, "10 10 cell_callback +4930123");
    // Other commands may be posted as well, so the line is searched for. The answer is the
    // provisional 183 and not a 200, which fits the state "alerting" checked below.
    EXPECT_NE(std::find(posted_now.begin(), posted_now.end(), "65 7 183 Session Progress"), posted_now.end());
    EXPECT_EQ(std::string(cobjs.get(cobjs.last(), str("state")).view()), "alerting");
}

// The first routing step of an INVITE with Replaces: a name that finds no
// leg ends the call with 404 "Not Available"; a pickup code is dialled
// instead of replacing.
TEST_F(incoming_call_fixture, a_replaces_that_finds_nothing_ends_the_call_and_pickup_codes_are_dialled) {
    // The second destination below, *841, is this code followed by extension 41.
    memory_table(table_id::domains).set(1, str("code_pickup"), str("*8"), db_write::none);
    struct replaces_route_case {
        const char* to;
        bool not_available;
    } cases[] = {{"<sip:41@pbx.test>", true}, {"<sip:*841@pbx.test>", false}};
    for (const replaces_route_case& c : cases) {
        incoming_call_record r;
        record_from(r, "<sip:40@pbx.test>;tag=1", c.to);
        // No leg with this Call-ID exists, so the two cases can differ only in what was dialled.
        // The call to 41 ends, while the pickup code is followed without regard to Replaces.
        r.replaces = "gone@far;to-tag=a;from-tag=b";
        screen_incoming_call(r);
        std::vector<std::string> answers = drain();
        // Comparing the two truth values checks both directions: the answer must be there for 41
        // and must be missing for *841.
        EXPECT_EQ(std::find(answers.begin(), answers.end(), "65 7 404 Not Available") != answers.end(), c.not_available)
            << c.to;
    }
}

// A Replaces that names a leg of the caller's domain: the new leg takes
// that leg's place in its call and is answered; its own call ends.
TEST_F(incoming_call_fixture, a_replaces_that_finds_a_leg_joins_its_call) {
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    // The call to be joined, with one outbound leg on port 30. The leg has the caller's domain,
    // without which Replaces would not find it.
    int32_t call = cobjs.new_row(false);
    cobjs.set(call, str("domain"), str("1"), db_write::none);
    int32_t ringing = legs.new_row(false);
    for (auto [c, v] : {std::pair{"cid", "ring@pbx"}, {"domain", "1"}, {"inbound", "false"}, {"id", "30"}})
        legs.set(ringing, str(c), str(v), db_write::none);
    legs.set(ringing, str("ref"), str(call, 0), db_write::none);
    incoming_call_record r;
    record_from(r, "<sip:40@pbx.test>;tag=1", "<sip:41@pbx.test>");
    // No tags are given, so the Call-ID and the domain alone decide.
    r.replaces = "ring@pbx";
    screen_incoming_call(r);
    std::vector<std::string> answers = drain();
    EXPECT_NE(std::find(answers.begin(), answers.end(), "65 7 200 Ok"), answers.end());
    // Port 7 is the new caller's port, so this finds its leg whichever row it was given.
    int32_t joined = legs.find(str("id"), str("7"));
    ASSERT_NE(joined, 0);
    // The new leg must point at the call that existed before and not at the call object made for
    // its own INVITE.
    EXPECT_EQ(legs.get(joined, str("ref")), str(call, 0));
}

// The scores a screened call carries: the address-book list state of the
// calling number (trunk calls only), the lookup script only where the
// domain and trunk allow it, and a number script's answer only when it
// names both numbers.
TEST_F(incoming_call_fixture, screening_scores_follow_the_address_book_and_the_lookup_rules) {
    // Both are static because the service lambdas capture nothing. They outlive the case, so they
    // are reset here and again before each row of the table.
    static std::string asked_number;
    static int lookups = 0;
    asked_number.clear();
    lookups = 0;
    call_account_services_to_install().find_address_book_entry = [](int32_t, int32_t, const str& number) {
        if (asked_number.empty()) asked_number = std::string(number.view());  // the screening asks first
        // Number 40 is in the book on purpose: when the extension's call still scores 0, it is the
        // rule for extensions that kept the entry out and not a missing entry.
        return number == "+4930666" || number == "40" ? 3 : 0;
    };
    db_table& book = memory_table(table_id::adrbook);
    while (!book.exists(3)) book.new_row(false);
    // The entry's type becomes the call's score, so a listed caller gets "black" in place of a
    // number, and the entry's melody goes to the call too.
    book.set(3, str("type"), str("black"), db_write::none);
    book.set(3, str("melody"), str("tune.wav"), db_write::none);
    incoming_call_services& services = incoming_call_services_to_install();
    // Counts the lookups and returns false, so the call is not held and goes on with score 0. The
    // count tells a lookup that failed from one that was not made.
    services.spam_lookup = [](int32_t, const incoming_call_record&, const spam_lookup_query&) {
        ++lookups;
        return false;
    };
    // The script reports success but fills in only the called number. Since such an answer must be
    // ignored, the caller's own number is what the address book should be asked for.
    services.trunk_number_script = [](int32_t, const trunk_number_query&, trunk_numbers& out) {
        out.called = "+4930999";  // "did" only: ignored
        return true;
    };
    memory_table(table_id::domains).set(1, str("spamreject"), str("true"), db_write::none);
    ctrl_write_registry(setting_spam_provider, str("provider.test"), false);
    // This trunk has a number script in "code" and no "spam" cell, and lookups do run for it. On
    // the other trunk "spam" is "false", which is enough to stop them although domain and provider
    // are set.
    int32_t open_trunk = trunk({{"dial_extension", "41"}, {"code", "numbers.js"}});
    int32_t closed_trunk = trunk({{"dial_extension", "41"}, {"spam", "false"}});
    // The listed caller expects 0 lookups: once the address book has given a state, the script is
    // not asked.
    struct score_case {
        const char* from;
        int32_t trunk;
        const char* score;
        const char* melody;
        int lookups;
        const char* what;
    } cases[] = {
        {"<sip:+4930666@carrier.test>;tag=1", open_trunk, "black", "tune.wav", 0, "a listed number on a trunk"},
        {"<sip:+4930777@carrier.test>;tag=1", open_trunk, "0", "", 1, "unlisted: the lookup runs and fails"},
        {"<sip:+4930777@carrier.test>;tag=1", closed_trunk, "0", "", 0, "a trunk with spam false: no lookup"},
        {"<sip:40@pbx.test>;tag=1", 0, "0", "", 0, "an extension is never looked up, whatever the book holds"},
    };
    for (const score_case& c : cases) {
        lookups = 0;
        asked_number.clear();
        incoming_call_record r;
        std::string trunk_text = c.trunk ? std::to_string(c.trunk) : "";
        record_from(r, c.from, "<sip:+4930999@pbx.test>", trunk_text.c_str());
        screen_incoming_call(r);
        drain();
        db_table& cobjs = memory_table(table_id::cobjs);
        int32_t call = cobjs.last();
        EXPECT_EQ(std::string(cobjs.get(call, str("score")).view()), c.score) << c.what;
        EXPECT_EQ(std::string(cobjs.get(call, str("melody")).view()), c.melody) << c.what;
        EXPECT_EQ(lookups, c.lookups) << c.what;
        // Checked just for the trunk that has a script, since the question is whether its
        // incomplete answer changed the number looked up.
        if (c.trunk == open_trunk) {
            EXPECT_EQ(asked_number, std::string(name_addr(str(c.from)).uri().get_user().view()))
                << c.what << ": the script's lone did is ignored, the book is asked for the caller's number";
        }
    }

    // An empty rewrite pattern keeps the anonymous caller's address.
    ctrl_write_registry(setting_rewrite_anonymous, str(), false);
    // Without a pattern there is nothing to rewrite the user with, so From keeps "anonymous". The
    // score still says "anonymous": it follows from the caller and not from the rewriting.
    incoming_call_record anonymous;
    record_from(anonymous, "<sip:anonymous@anonymous.invalid>;tag=1", "<sip:41@pbx.test>");
    std::string anonymous_trunk = std::to_string(open_trunk);
    anonymous.trunk = str(anonymous_trunk.c_str());
    screen_incoming_call(anonymous);
    drain();
    EXPECT_EQ(std::string(name_addr(anonymous.from).uri().get_user().view()), "anonymous");
    EXPECT_EQ(std::string(memory_table(table_id::cobjs).get(memory_table(table_id::cobjs).last(), str("score")).view()),
              "anonymous");
}

TEST_F(incoming_call_fixture, the_dial_plan_follows_the_kind_of_caller) {
    memory_table(table_id::domains).set(1, str("default_dialplan"), str("3"), db_write::none);
    // Rows are added until plan 5 exists, so the inter-office trunk names a real plan. Plan 9 of
    // the other trunk is the one that has to fall back to the default 3.
    db_table& plans = memory_table(table_id::dial_plan);
    while (!plans.exists(5)) plans.new_row(false);
    int32_t ordinary = trunk({});
    int32_t office = trunk({{"interoffice", "true"}, {"dialplan", "5"}});
    int32_t office_without_plan = trunk({{"interoffice", "true"}, {"dialplan", "9"}});
    struct plan_case {
        int32_t trunk;
        bool loopback;
        int32_t plan;
        const char* what;
    } cases[] = {
        {ordinary, false, 0, "an ordinary trunk call has no dial plan"},
        {0, true, 3, "the loopback takes the domain's default"},
        {office, false, 5, "an inter-office trunk takes its own"},
        {office_without_plan, false, 3, "an inter-office trunk naming no plan falls back to the default"},
    };
    // The plan is worked out directly, without screening a call, so no rows are needed besides
    // trunks, domain and plans. A result of 0 means no dial plan.
    for (const plan_case& c : cases)
        EXPECT_EQ(incoming_call_dial_plan(1, 0, c.trunk, c.loopback, str("7")), c.plan) << c.what;
}

// Night service wins over the Teams destination of a trunk call, and a
// trunk's "from_user" makes the call one of that account.
TEST_F(incoming_call_fixture, night_service_overrides_teams_and_from_user_sets_the_caller) {
    // Turns account 10 into a Teams extension for this case. With the cell phone row below, a
    // trunk call from +4930123 counts as coming from that account.
    incoming_settings()[{10, "euse"}] = "teams";
    memory_table(table_id::domains).set(1, str("trust_callerid"), str("true"), db_write::none);
    db_table& cells = memory_table(table_id::cells);
    int cell_row = cells.new_row(false);
    cells.set(cell_row, str("number"), str("+4930123"), db_write::none);
    cells.set(cell_row, str("user"), str("10"), db_write::none);
    // The CO-line request carries the destination the first stage settled.
    static std::string destination;
    incoming_call_services_to_install().allocate_co_line = [](const co_line_request& request, int32_t& line) {
        destination = std::string(sip_uri(request.destination_uri).get_user().view());
        line = 0;
        return true;
    };
    // "TRUE" in capitals is accepted here. The trunk also has a rule for 41, so the first check
    // shows that the Teams destination, the called +4930777, goes before the trunk's own rule.
    int32_t t = trunk({{"teams", "TRUE"}, {"dial_extension", "41"}});
    incoming_call_record r;
    std::string id = std::to_string(t);
    record_from(r, "<sip:+4930123@carrier.test>;tag=1", "<sip:+4930777@pbx.test>", id.c_str());
    screen_incoming_call(r);
    drain();
    EXPECT_EQ(destination, "+4930777") << "a Teams extension's call goes to the called user as received";

    // With "flag" set, the call goes to the account named in "night". Record and trunk are
    // unchanged, so the move from +4930777 to 41 is due to night service.
    memory_table(table_id::domains).set(1, str("flag"), str("#t"), db_write::none);
    memory_table(table_id::domains).set(1, str("night"), str("41"), db_write::none);
    screen_incoming_call(r);
    drain();
    EXPECT_EQ(destination, "41") << "night service wins";

    // The flag is cleared before the last part; otherwise night service would also give 41 and
    // hide whether the trunk's rule was used.
    memory_table(table_id::domains).set(1, str("flag"), str(), db_write::none);
    // The caller's number +4930555 is nobody's cell phone, so account 10 can come only from
    // "from_user". This trunk has no "teams" cell, which leaves its rule for 41 to choose the
    // destination.
    int32_t plain = trunk({{"dial_extension", "41"}, {"from_user", "40"}});
    std::string plain_id = std::to_string(plain);
    record_from(r, "<sip:+4930555@carrier.test>;tag=1", "<sip:41@pbx.test>", plain_id.c_str());
    screen_incoming_call(r);
    drain();
    db_table& legs = memory_table(table_id::legs);
    EXPECT_EQ(std::string(legs.get(legs.last(), str("cu")).view()), "10") << "from_user 40 places the call";
    EXPECT_EQ(destination, "41") << "the trunk's rule";
}

}  // namespace
