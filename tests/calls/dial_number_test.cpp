// Dialling a number: the order of loop guard, dial-plan star codes, the
// codes dialling resolves itself, emergency numbers, local accounts by
// kind, mailbox prefix and external calls, and what each writes into the
// call object before its application starts.
#include "calls/dial_number.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/outgoing_legs.h"
#include "channel/item_tags.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Accounts are "users" rows whose "alias" is their name in domain 1.
struct dial_world {
    // These members are static because the hooks are plain functions without an object. They keep
    // their values between tests, so SetUp resets each of them.
    static inline std::map<std::string, std::string> settings;  // "account column"
    static inline std::vector<std::string> started;             // "type kind account alias flag number"
    static inline bool permission = false;
    static inline int32_t mailbox = 0;
    static inline bool agent = false;

    static db_table& users() { return memory_table(table_id::users); }
    // Names exist in domain 1 only. An empty name must give 0 here, or it could match a row whose
    // alias is empty.
    static int32_t find(int32_t domain, const str& name) {
        if (domain != 1 || name.empty()) return 0;
        return users().find(str("alias"), name);
    }
    // The alias id is the account id plus 1000, so a start that mixes up the two ids shows in the
    // recorded text. Without an account both are 0.
    static found_account find_alias(int32_t domain, const str& name) {
        int32_t account = find(domain, name);
        return found_account{account, account ? account + 1000 : 0};
    }
    static str name(int32_t account) { return users().get(account, str("alias")); }
    static bool is_extension(int32_t account) { return users().get(account, str("type")) == "extensions"; }
    static std::string key(int32_t account, const str& column) {
        return std::to_string(account) + " " + std::string(column.view());
    }
    static str setting(int32_t account, const str& column) {
        auto it = settings.find(key(account, column));
        return it == settings.end() ? str() : str(it->second.c_str());
    }
    // Writes to the map that setting() reads, so a redial number stored by one dial is there for
    // the next.
    static void set_setting(int32_t account, const str& column, const str& value) {
        settings[key(account, column)] = std::string(value.view());
    }
    // Takes out dashes only, so "030-55" compares as "03055".
    static str normalize(int32_t, const str& text) { return text.replace_all(str("-"), str()); }
    static str domain_name(int32_t) { return str("pbx.example"); }
    static str name_addr_of(int32_t account) { return str("<sip:%s@pbx.example>", format_arg_str(name(account))); }
    // One switch answers for every pair of accounts and every permission, so a test can tell
    // whether permission was needed but not which one was asked for.
    static bool has_permission_on(int32_t, int32_t, const str&) { return permission; }
    // The message is set to 3 even when no mailbox is found. A 3 in a recorded start shows that
    // the value was handed on to the mailbox application.
    static int32_t find_mailbox(int32_t, const str& number, int32_t& message, int32_t) {
        message = 3;
        return number.left(2) == "88" ? mailbox : 0;
    }
    static bool is_agent(int32_t, int32_t) { return agent; }
    static int32_t domain_of(int32_t) { return 1; }
    template <call_application A>
    static void start(int32_t call, const call_start& s) {
        // Read from the table inside the start itself, which proves that the type was already in
        // the call object when the application began.
        str type = memory_table(table_id::cobjs).get(call, str("type"));
        EXPECT_EQ(type, call_application_name(A));  // written before the start
        // For account 42 this gives "attendant 0 ", the account id, the alias id, "0" and a
        // trailing space, because the number is empty. The expected texts in the tests carry that
        // space too.
        started.push_back(std::string(call_application_name(A)) + " " + std::to_string(static_cast<int>(s.kind)) + " " +
                          std::to_string(s.account) + " " + std::to_string(s.alias) + " " + (s.flag ? "1" : "0") + " " +
                          std::string(s.number.view()));
    }
};

struct dial_number_fixture : testing::Test {
    // Tables, clock, registry and the command capture come first, since the hooks and rows below
    // build on them. The call is made last.
    void SetUp() override {
        init_tables();
        use_hand_clock();
        reset_registry_for_test();
        poster_capture::install();
        dial_world::settings.clear();
        dial_world::started.clear();
        dial_world::permission = false;
        dial_world::mailbox = 0;
        dial_world::agent = false;
        call_account_services& a = call_account_services_to_install();
        a.find_account_alias = dial_world::find_alias;
        a.account_is_extension = dial_world::is_extension;
        a.account_setting = dial_world::setting;
        a.set_account_setting = dial_world::set_setting;
        a.normalize_number = dial_world::normalize;
        a.domain_name = dial_world::domain_name;
        a.has_permission_on = dial_world::has_permission_on;
        db_account_services& db = db_account_services_to_install();
        // The same lookup serves both service sets, so an account has one id whichever way
        // dialling asks for it.
        db.find_account = dial_world::find;
        db.account_name = dial_world::name;
        db.account_domain = dial_world::domain_of;
        outgoing_leg_services_to_install().account_name_addr = dial_world::name_addr_of;
        dial_services& d = dial_services_to_install();
        d.find_mailbox_by_prefix = dial_world::find_mailbox;
        d.is_acd_agent = dial_world::is_agent;
        // Six kinds get a recording start. An account of a kind with no application, such as the
        // pager 500, ends the call with 404.
        install_start<call_application::attendant>();
        install_start<call_application::extcall>();
        install_start<call_application::hunt>();
        install_start<call_application::mailbox>();
        install_start<call_application::starcode>();
        install_start<call_application::srvflag>();
        // The accounts, the calls and domain_of() all name domain 1, so its row has to exist
        // before the codes are written.
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(1)) domains.new_row(false);
        for (auto [column, code] : {std::pair{"code_return", "*69"},
                                    {"code_redial", "*66"},
                                    {"code_intercom", "*90"},
                                    {"code_callcell", "*00"},
                                    {"code_park", "*85"},
                                    {"code_retrieve", "*86"},
                                    {"code_dnc", "*50"}})
            domains.set(1, str(column), str(code), db_write::none);
        // The two lists belong together by position: an extension that dials 911 is sent to
        // 5550911, the first of the second list.
        domains.set(1, str("e911"), str("911 112"), db_write::none);
        domains.set(1, str("edest"), str("5550911 5550112"), db_write::none);
        // With a limit of 10, eleven dials of one call go through; the loop test counts on this
        // value.
        ctrl_write_registry(setting_max_loop, str("10"), false);
        // The order of these rows matters. "911" is the seventh account, and a test below refers
        // to it as ext + 6, so an account added before it would shift that id.
        ext = account("41", "extensions");
        other = account("42", "extensions");
        hunt = account("600", "hunts");
        orbit = account("700", "orbits");
        flag = account("800", "srvflags");
        queue = account("900", "acds");
        account("911", "extensions");  // an account named like an emergency number
        account("500", "pagers");      // a kind without an application
        // The plan starts without star codes or an "internal" setting; the tests that need them
        // add them to this row.
        db_table& plans = memory_table(table_id::dial_plan);
        plan = plans.new_row(false);
        plans.set(plan, str("name"), str("Default"), db_write::none);
        call = new_call();
    }
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        db_account_services_to_install() = db_account_services{};
        outgoing_leg_services_to_install() = outgoing_leg_services{};
        dial_services_to_install() = dial_services{};
        // Clears the start of every application, the ones installed here among them, before the
        // timers run.
        for (int i = 0; i < call_application_count; ++i)
            call_application_to_install(static_cast<call_application>(i)) = call_application_handlers{};
        // Runs what is due now, then moves the clock on by 20 seconds and runs again, so timers
        // set by a dial fire here and not in the next test.
        run_due_timers(http_thread_queue);
        hand_clock_ns += 20000000000;
        run_due_timers(http_thread_queue);
    }
    template <call_application A>
    static void install_start() {
        // Each application gets its own instance of the template, since a plain function could not
        // tell which application it was installed for.
        call_application_to_install(A).start = dial_world::start<A>;
    }
    // Makes a row that dial_world can find by name; the type decides which application a dial of
    // that name starts.
    static int account(const char* name, const char* type) {
        db_table& users = memory_table(table_id::users);
        int id = users.new_row(false);
        users.set(id, str("alias"), str(name), db_write::none);
        users.set(id, str("type"), str(type), db_write::none);
        users.set(id, str("domain"), str("1"), db_write::none);
        return id;
    }
    // The call and its leg point to each other, so the call row comes first to give the leg its
    // "ref", and "leg" is filled in last. A fresh call also starts with an unused loop counter.
    static int new_call() {
        db_table& c = memory_table(table_id::cobjs);
        int id = c.new_row(false);
        c.set(id, str("domain"), str("1"), db_write::none);
        c.set(id, str("id"), str("c%d@pbx", format_arg_int(id)), db_write::none);
        c.set(id, str("from"), str("<sip:41@pbx.example>"), db_write::none);
        c.set(id, str("to"), str("<sip:x@pbx.example>"), db_write::none);
        db_table& l = memory_table(table_id::legs);
        int leg = l.new_row(false);
        l.set(leg, str("ref"), str(id, 0), db_write::none);
        // The id under which posted commands name this leg; the last test looks for port 5.
        l.set(leg, str("id"), str("5"), db_write::none);
        l.set(leg, str("inbound"), str("true"), db_write::none);
        c.set(id, str("leg"), str(leg, 0), db_write::none);
        return id;
    }
    // What one dial started ("" when nothing) and how the call ended.
    std::string dial_from(int32_t user, const char* number, int32_t dial_plan = -1) {
        // Starts and posted commands left from earlier work are thrown away first, so the result
        // describes this dial alone.
        dial_world::started.clear();
        poster_capture::drain();
        // A negative plan stands for the fixture's own, so that 0 can still be passed as a plan
        // id.
        dial_number(user, dial_plan < 0 ? plan : dial_plan, call, str(number));
        std::string out = dial_world::started.empty() ? "" : dial_world::started.back();
        // Command 65 ends a leg. Its state code is added to the text, so a refused dial reads
        // "ended 404" and one that both started and ended would show both.
        for (const posted_command& p : poster_capture::drain())
            if (p.command == 65) out += "ended " + p.at(msg_tag::state_code);
        return out;
    }
    std::string column(const char* name) const {
        return std::string(memory_table(table_id::cobjs).get(call, str(name)).view());
    }
    int ext = 0, other = 0, hunt = 0, orbit = 0, flag = 0, queue = 0, plan = 0, call = 0;
};

TEST_F(dial_number_fixture, destinations_by_kind_and_number) {
    std::string e = std::to_string(ext), o = std::to_string(other);
    // "expected" is the recorded start and "served" the "iu" column. For extension 42 the account
    // is passed in the start and "iu" stays empty; for hunt group 600 it is the other way round.
    // Outside calls are booked on the dialling user, or on nobody when they come from a trunk.
    struct dial_case {
        const char* name;
        int32_t user;
        const char* number;
        std::string expected;
        const char* type;
        std::string served;
    } cases[] = {
        {"extension", ext, "42", "attendant 0 " + o + " " + std::to_string(other + 1000) + " 0 ", "attendant", ""},
        {"hunt group", ext, "600", "hunt 0 0 0 0 ", "hunt", std::to_string(hunt)},
        {"service flag drops the alias", 0, "800", "srvflag 0 0 0 0 ", "srvflag", std::to_string(flag)},
        {"outside number", ext, "0301234", "extcall 0 0 0 0 0301234", "extcall", e},
        {"from a trunk", 0, "0301234", "extcall 0 0 0 0 0301234", "extcall", ""},
        {"kind without application", ext, "500", "ended 404", "", ""},
        {"unknown star code", ext, "*77", "starcode 0 0 0 0 *77", "starcode", e},
        {"emergency from an extension", ext, "911", "extcall 0 0 0 0 5550911", "extcall", e},
        {"emergency on behalf of a non-extension", hunt, "911", "extcall 0 0 0 0 911", "extcall", std::to_string(hunt)},
        {"emergency without a user is a number", 0, "911",
         "attendant 0 " + std::to_string(ext + 6) + " " + std::to_string(ext + 6 + 1000) + " 0 ", "attendant", ""},
    };
    for (const dial_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new call for each case, since the loop counter is kept in the call and is expected to
        // be 1.
        call = new_call();
        EXPECT_EQ(dial_from(c.user, c.number), c.expected);
        EXPECT_EQ(column("type"), c.type);
        EXPECT_EQ(column("iu"), c.served);
        EXPECT_EQ(column("dialplan"), std::to_string(plan));
        EXPECT_EQ(column("loop"), "1");
    }
}

TEST_F(dial_number_fixture, the_loop_guard_allows_max_loop_plus_one_dials) {
    // The guard lets a dial through while the count so far is not above 10. The eleventh dial
    // finds 10 and passes; the twelfth finds 11 and ends with 482.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(dial_from(0, "600"), "hunt 0 0 0 0 ");
    EXPECT_EQ(column("loop"), "11");
    EXPECT_EQ(dial_from(0, "600"), "ended 482");
}

TEST_F(dial_number_fixture, dial_plan_star_codes_are_dialled_as_numbers) {
    // The patterns are separated by spaces, and a trailing star matches any rest: "*7*" takes in
    // *71. "*99" has none and must match whole, so *9 and *990 go to the star-code application.
    memory_table(table_id::dial_plan).set(plan, str("starcodes"), str("*7* *99"), db_write::none);
    EXPECT_EQ(dial_from(ext, "*71"), "extcall 0 0 0 0 *71");
    // What is stored is the call's "to", not the dialled digits, which is why it reads x and not
    // *71.
    EXPECT_EQ(dial_world::settings[std::to_string(ext) + " call_redial"], "<sip:x@pbx.example>");
    call = new_call();
    EXPECT_EQ(dial_from(ext, "*99"), "extcall 0 0 0 0 *99");
    for (const char* code : {"*9", "*990"}) {
        call = new_call();
        EXPECT_EQ(dial_from(ext, code), std::string("starcode 0 0 0 0 ") + code);
    }
}

TEST_F(dial_number_fixture, call_return_and_redial_dial_the_stored_user) {
    // Only the user 4711 is dialled from the stored address. The name is dropped, and the host
    // goes into "to" in lower case.
    dial_world::settings[std::to_string(ext) + " call_return"] = "\"Ann\" <sip:4711@PBX.Example.COM>";
    EXPECT_EQ(dial_from(ext, "*69"), "extcall 0 0 0 0 4711");
    EXPECT_EQ(column("to"), "4711@pbx.example.com");
    // Nothing stored: the code goes on as a star code.
    call = new_call();
    // This also shows that the *69 dial above left no redial number for the same extension.
    EXPECT_EQ(dial_from(ext, "*66"), "starcode 0 0 0 0 *66");
    // An ordinary dial stores the call's "to" as the redial number.
    call = new_call();
    // The redial number is taken from "to", so the test sets it to the address a phone would have
    // sent; new_call() writes a plain x there.
    memory_table(table_id::cobjs).set(call, str("to"), str("<sip:0301234@pbx.example>"), db_write::none);
    dial_from(ext, "0301234");
    call = new_call();
    EXPECT_EQ(dial_from(ext, "*66"), "extcall 0 0 0 0 0301234");
}

TEST_F(dial_number_fixture, intercom_and_cell_phone_codes_need_their_permission) {
    std::string o = std::to_string(other);
    EXPECT_EQ(dial_from(ext, "*9042"), "starcode 0 0 0 0 *9042");  // refused, then the star-code application
    dial_world::permission = true;
    call = new_call();
    // The digits after the code are passed as the number, with kind 1 for the intercom and 2 for
    // the cell phone. The account stays 0 in the start.
    EXPECT_EQ(dial_from(ext, "*9042"), "attendant 1 0 0 0 42");
    EXPECT_EQ(column("iu"), "");
    call = new_call();
    EXPECT_EQ(dial_from(ext, "*0042"), "attendant 2 0 0 0 42");
    dial_world::permission = false;
    call = new_call();
    // 41 is the caller's own name, so the dial succeeds with permission off, while 42 is refused
    // in the next check.
    EXPECT_EQ(dial_from(ext, "*0041"), "attendant 2 0 0 0 41");  // one's own cell phone
    call = new_call();
    EXPECT_EQ(dial_from(ext, "*0042"), "starcode 0 0 0 0 *0042");
    call = new_call();
    EXPECT_EQ(dial_from(ext, "*90"), "starcode 0 0 0 0 *90");  // no argument
}

TEST_F(dial_number_fixture, speed_dials_prefer_the_users_entry) {
    db_table& book = memory_table(table_id::adrbook);
    // All entries share domain 1 and the code *21; the user and the filled number column are what
    // differ. An empty user makes it an entry for the whole domain.
    auto entry = [&](const char* user, const char* number, const char* mobile, const char* fax) {
        int id = book.new_row(false);
        book.set(id, str("domain"), str("1"), db_write::none);
        book.set(id, str("speed"), str("*21"), db_write::none);
        book.set(id, str("user"), str(user), db_write::none);
        book.set(id, str("number"), str(number), db_write::none);
        book.set(id, str("mobile"), str(mobile), db_write::none);
        book.set(id, str("fax"), str(fax), db_write::none);
        return id;
    };
    entry("", "0300000", "", "");
    EXPECT_EQ(dial_from(ext, "*21"), "extcall 0 0 0 0 0300000");
    // The "to" is rewritten as well, from the code to the number found and the domain's name.
    EXPECT_EQ(column("to"), "<sip:0300000@pbx.example>");
    // The user's entry was added second and holds a fax number only. It still wins over the
    // domain's entry, and the empty number and mobile columns are passed over.
    entry(std::to_string(ext).c_str(), "", "", "0309999");
    call = new_call();
    EXPECT_EQ(dial_from(ext, "*21"), "extcall 0 0 0 0 0309999");
}

TEST_F(dial_number_fixture, local_destinations_that_are_not_plain_extensions) {
    // "internal" false sends even an extension's name out.
    memory_table(table_id::dial_plan).set(plan, str("internal"), str("false"), db_write::none);
    EXPECT_EQ(dial_from(ext, "42"), "extcall 0 0 0 0 42");
    // Emptied again, because with "internal" off the checks below would send 42 out as well.
    memory_table(table_id::dial_plan).set(plan, str("internal"), str(), db_write::none);
    // One of the extension's fax numbers reaches its mailbox's fax reception.
    dial_world::settings[std::to_string(other) + " fax"] = "030-55 42";
    call = new_call();
    EXPECT_EQ(dial_from(ext, "42"), "mailbox 3 " + std::to_string(other) + " 0 0 ");
    EXPECT_EQ(column("iu"), std::to_string(other));
    // A number with the mailbox prefix reaches the mailbox.
    dial_world::mailbox = other;
    memory_table(table_id::domains).set(1, str("mb_prefix"), str("88"), db_write::none);
    call = new_call();
    EXPECT_EQ(dial_from(ext, "8842"), "mailbox 0 0 0 0 3");
    EXPECT_EQ(column("to"), "<sip:42@pbx.example>");
}

TEST_F(dial_number_fixture, a_park_orbit_parks_or_retrieves) {
    // A free orbit turns the dial into the domain's park code followed by the orbit's name: *85
    // and 700.
    EXPECT_EQ(dial_from(ext, "700"), "starcode 0 0 0 0 *85700");
    int parked = call;
    // An orbit counts as taken once a call has it in "iu". The same dial then becomes the retrieve
    // code, *86700.
    memory_table(table_id::cobjs).set(parked, str("iu"), str(orbit, 0), db_write::none);
    call = new_call();
    EXPECT_EQ(dial_from(ext, "700"), "starcode 0 0 0 0 *86700");
    call = new_call();
    // Neither a start nor an end is recorded, and the type is not written, so the call stays open
    // for whoever handles it next.
    EXPECT_EQ(dial_from(0, "700"), "");  // from a trunk: left as it is
    EXPECT_EQ(column("type"), "");
}

TEST_F(dial_number_fixture, an_agent_dials_out_for_its_group) {
    // The extension's "acdani" names the group, the domain allows the assignment and the user is
    // an agent. The call is then served by the group in "iu", and the agent's own id moves to
    // "ia".
    dial_world::users().set(ext, str("acdani"), str(queue, 0), db_write::none);
    dial_world::agent = true;
    memory_table(table_id::domains).set(1, str("assign_to_acd"), str("true"), db_write::none);
    EXPECT_EQ(dial_from(ext, "0301234"), "extcall 0 0 0 0 0301234");
    EXPECT_EQ(column("iu"), std::to_string(queue));
    EXPECT_EQ(column("ia"), std::to_string(ext));
    // The two columns stay set, so this switch alone brings the call back to the extension and
    // leaves "ia" empty.
    dial_world::agent = false;
    call = new_call();
    dial_from(ext, "0301234");
    EXPECT_EQ(column("iu"), std::to_string(ext));
    EXPECT_EQ(column("ia"), "");
}

TEST_F(dial_number_fixture, each_dial_ends_the_other_legs_and_takes_hold_music_off) {
    db_table& l = memory_table(table_id::legs);
    // A second leg of the same call, not marked inbound and not the one in the call's "leg"
    // column, so the dial has to end it.
    int ringing = l.new_row(false);
    l.set(ringing, str("ref"), str(call, 0), db_write::none);
    l.set(ringing, str("id"), str("6"), db_write::none);
    poster_capture::drain();
    // Called directly because dial_from() would drain the posted commands itself and leave nothing
    // to compare.
    dial_number(ext, plan, call, str("600"));
    std::vector<std::string> seen;
    for (const posted_command& p : poster_capture::drain())
        seen.push_back(std::to_string(p.command) + ":" + p.at(msg_tag::port));
    // The order is checked too: the other leg, port 6, is ended before anything is sent to the
    // call's own leg 5, which itself gets no 65.
    EXPECT_EQ(seen, (std::vector<std::string>{"65:6", "69:5", "62:5"}));
    // Ending a leg also marks its row, so the table and the posted command agree.
    EXPECT_EQ(l.get(ringing, str("state")), "terminated");
}

}  // namespace
