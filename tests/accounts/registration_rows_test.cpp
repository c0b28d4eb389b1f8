// The control half's registrar: the decision on every binding the server
// half forwards, the rows it keeps, refreshes, removals and lazy expiry.
// Requests travel as the server half reports them (the channel's reporters)
// and the answers are read back from the commands the server half receives.
#include "accounts/registration_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../hand_clock.h"
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/device_registrations.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/registered_contacts.h"
#include "accounts/registration_credentials.h"
#include "accounts/user_creation.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/reports.h"
#include "channel/srv_commands.h"
#include "core/clock.h"
#include "db/schema.h"
#include "system/device_syslog.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "system/resource_usage.h"

namespace {

// Drives the registrar through the message channel and judges it by two things: the commands that
// come back and the rows left in the registrations table. `send` turns a `request` into a report,
// `pump` carries messages both ways until the queues are empty, and handlers installed in `SetUp`
// store what arrives in the `rr_` vectors, which the tests then read. Those vectors and the two
// stub switches are globals, so `SetUp` clears them before a test. Time comes from the hand clock
// and moves when a test advances it.
std::string rr_text(const str& s) { return std::string(s.view()); }

// What the server half received.
struct rr_answer {
    // Read from the `port` field of the answer, which carries the Call-ID of the request. The
    // defaults below, status 0 and expiry -1, match no real answer, so a missing one fails the
    // comparison.
    std::string call_id;
    int32_t status = 0;
    std::string reason;
    int32_t expiry = -1;
};
std::vector<rr_answer> rr_answers;
std::vector<msg_fields> rr_policies, rr_passwords, rr_notifies;
std::vector<int32_t> rr_plug_and_play;

void rr_keep_answer(const str& payload) {
    msg_fields f(payload);
    rr_answers.push_back({rr_text(f.text(msg_tag::port)), f.to_int(msg_tag::status), rr_text(f.text(msg_tag::reason)),
                          f.to_int(msg_tag::expiry)});
}

// What the permission stub answers for whichever pair of accounts it is asked about. It starts as
// false, so a test that watches another extension with success has to set it first.
bool rr_may_watch = false;
// The account that the stub reports as logged in on connection 7; other connections report 0,
// nobody.
int32_t rr_logged_in = 0;

// The domain "pbx.example" with extensions 40 and 41 (SIP passwords
// "secret40" and "secret41"), extension 42 without a password and the hunt
// group 50; a second domain "other.example" with extension 40.
struct registrations_fixture : testing::Test {
    int32_t domain = 0, other = 0, a40 = 0, a41 = 0, a42 = 0, hunt = 0, o40 = 0;

    // An extension is two rows: one in `users`, whose number is the account, and one in
    // `extensions` with its settings. The `id` column of the user row holds the number of the
    // settings row, and tests that change a password or another setting follow that link first.
    int32_t extension(int32_t in, const char* name, const char* password) {
        int32_t account = create_user(in, 0, {str(name)}, str("extensions"), true, false).to_int();
        db_table& extensions = memory_table(table_id::extensions);
        int32_t row = extensions.new_row(false);
        extensions.set(row, str("password"), str(password), db_write::none);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        return account;
    }

    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        // Results throughout the tests follow from these numbers: a request for 600 s is granted
        // 360, and its row is kept 15 s longer, 375 s in total. They are strings because the
        // registry stores text.
        const std::pair<int, const char*> defaults[] = {{setting_min_expires, "30"},
                                                        {setting_max_expires, "360"},
                                                        {setting_sub_expires, "3600"},
                                                        {setting_reg_grace, "15"},
                                                        {setting_max_regs, "5"},
                                                        {setting_save_registration, "false"},
                                                        {setting_upgrade_check_sync, "true"},
                                                        {setting_pnp_after, "5"}};
        for (const auto& [setting, value] : defaults) ctrl_write_registry(setting, str(value), false);
        reset_resource_usage_for_test();
        use_hand_clock();
        install_accounts();
        rr_answers.clear();
        rr_policies.clear();
        rr_passwords.clear();
        rr_notifies.clear();
        rr_plug_and_play.clear();
        // Devices registered by MAC live in memory and not in a table, so `init_tables` alone
        // would not be enough to forget them.
        reset_device_registrations();
        rr_may_watch = false;
        rr_logged_in = 0;
        set_srv_command_handler(srv_command::soap_register_response, rr_keep_answer);
        set_srv_command_handler(srv_command::soap_register_policy_set,
                                [](const str& p) { rr_policies.push_back(msg_fields(p)); });
        set_srv_command_handler(srv_command::soap_set_password,
                                [](const str& p) { rr_passwords.push_back(msg_fields(p)); });
        set_srv_command_handler(srv_command::soap_send_notify,
                                [](const str& p) { rr_notifies.push_back(msg_fields(p)); });
        device_registration_services& devices = device_registration_services_to_install();
        // Exactly one device holds a lease. The stub compares six raw bytes, while requests name
        // the device in hex as 000c29ab12cd; the length is passed explicitly because the first
        // byte is zero.
        devices.dhcp_has_lease = [](const str& mac) { return mac == str("\x00\x0c\x29\xab\x12\xcd", 6); };
        devices.check_sync_event = [](const str& agent) { return str("check-sync;agent=") + agent; };
        // One call appends two numbers, the account and the minutes, so a single opening for 40
        // reads as `{a40, 5}`.
        devices.open_plug_and_play = [](int32_t account, int32_t minutes) {
            rr_plug_and_play.push_back(account);
            rr_plug_and_play.push_back(minutes);
        };
        registration_request_services_to_install().has_blf_permission = [](int32_t, int32_t) { return rr_may_watch; };
        registration_credential_services_to_install().connection_user = [](int64_t id) {
            return id == 7 ? rr_logged_in : 0;
        };
        // The domains must exist before the extensions, since `extension` creates its user inside
        // one of them.
        create_domain({str("pbx.example")});
        create_domain({str("other.example")});
        domain = find_domain_exact(str("pbx.example"));
        other = find_domain_exact(str("other.example"));
        a40 = extension(domain, "40", "secret40");
        a41 = extension(domain, "41", "secret41");
        a42 = extension(domain, "42", "");
        o40 = extension(other, "40", "other40");
        hunt = create_user(domain, 0, {str("50")}, str("hunts"), true, false).to_int();
        // Nothing an earlier case left in the queues counts here.
        pump();
        // The vector was cleared above, but pumping may have delivered notifies left in the
        // queues. Clearing again lets a test count from zero.
        rr_notifies.clear();
    }
    void TearDown() override {
        // Assigning default-constructed services removes the stubs, which would otherwise go on
        // answering from this file's globals in tests that run later.
        registration_request_services_to_install() = registration_request_services();
        registration_credential_services_to_install() = registration_credential_services();
        device_registration_services_to_install() = device_registration_services();
        reset_device_registrations();
    }

    // Both queues until quiet.
    static void pump() {
        // Handling a message can queue another one in the opposite direction, so a single pass is
        // not enough. The loop ends as soon as both queues are empty; the bound of 20 keeps two
        // halves that go on answering each other from hanging the test.
        for (int i = 0; i < 20; ++i) {
            out_flush();
            calvorn_soap();
            pbxsrv_flush();
            pbxsrv_soap();
            if (pbxsrv_queue_size() == 0 && out_queue_size() == 0) return;
        }
    }

    // The defaults describe extension 40 registering itself from a desk phone, and a test changes
    // just the fields it is about. Two requests left at the defaults share Call-ID and contact, so
    // the second one counts as a refresh of the first.
    struct request {
        const char* from_user = "40";
        const char* to_user = "40";
        const char* event = "";
        // Text rather than a number, so that a test can send values such as "abc" or "45s".
        const char* expiry = "600";
        std::string contact = "<sip:40@192.0.2.10:5062>";
        std::string call_id = "call-1";
        const char* host = "pbx.example";
        // Null means the host of the From header; set it to let To point into another domain.
        const char* to_host = nullptr;
        const char* transport = "udp";
        const char* instance = "";
        uint32_t cseq = 1;
        // Null means the user of the From header. A phone that authenticated with its device
        // credentials has its MAC here while From still names the extension.
        const char* auth_user = nullptr;
    };

    rr_answer send(const request& q) {
        register_request_report r;
        // The four bytes are 192.0.2.10. The source stays the same for every request sent here,
        // whatever address or port the contact names.
        r.source = ip_adr::from_bytes(str("\xc0\x00\x02\x0a", 4), 5062);
        r.transport = str(q.transport);
        r.from = str("<sip:%s@%s>;tag=f1", format_arg_str(str(q.from_user)), format_arg_str(str(q.host)));
        r.to = str("<sip:%s@%s>;tag=t1", format_arg_str(str(q.to_user)),
                   format_arg_str(str(q.to_host ? q.to_host : q.host)));
        r.call_id = str(q.call_id.c_str());
        r.cseq = q.cseq;
        r.expiry = str(q.expiry);
        r.route_and_contact = str(q.contact.c_str());
        r.event = str(q.event);
        r.instance = str(q.instance);
        r.user_agent = str("Phone/1.0");
        r.connection = str("udp");
        // The `mac` field carries the name the phone authenticated with, which is an extension
        // name unless `auth_user` is set.
        r.mac = str(q.auth_user ? q.auth_user : q.from_user);
        // Emptied first, so that the answer returned below belongs to this request and the count
        // of one is not spoiled by earlier ones.
        rr_answers.clear();
        report_register_request(r);
        pump();
        EXPECT_EQ(rr_answers.size(), 1u) << "exactly one answer";
        // The expectation above does not stop the test, so the empty case must be handled:
        // `back()` on an empty vector is undefined.
        return rr_answers.empty() ? rr_answer{} : rr_answers.back();
    }

    static db_table& regs() { return memory_table(table_id::registrations); }
    // Gives 0 when no row has this Call-ID, which the removal tests rely on.
    static int32_t row_of(const char* call_id) { return regs().find(str("callid"), str(call_id)); }
    // 40's five bindings (its max_regs), Call-IDs "call-1" to "call-5".
    void register_max_regs_bindings() {
        // Call-ID and contact port both differ from one binding to the next. Either one repeated
        // would be taken as a refresh of an existing row, and the account would end up with fewer
        // than five.
        for (int i = 1; i <= 5; ++i) {
            request q;
            q.call_id = "call-" + std::to_string(i);
            q.contact = "<sip:40@192.0.2.10:" + std::to_string(5000 + i) + ">";
            EXPECT_EQ(send(q).status, 200) << i;
        }
    }
};

// Each request's answer: status, reason and the expiry granted.
TEST_F(registrations_fixture, decisions_on_requests) {
    struct decision_case {
        const char* what;
        request q;
        int32_t status;
        const char* reason;
        int32_t expiry;
    };
    request base;
    // Returns a changed copy and leaves `base` alone, so a case differs from the granted request
    // just by what its own lambda sets.
    auto with = [&](auto change) {
        request q = base;
        change(q);
        return q;
    };
    // The expiry is clamped between the two bounds: 600 drops to 360 and 10 rises to 30. A text
    // without leading digits reads as 0 and therefore acts as a removal, not as a short binding.
    // The browser contact gets 86400 s, far beyond the maximum for phones.
    const decision_case cases[] = {
        {"granted, capped at max_expires", base, 200, "Ok", 360},
        {"raised to min_expires", with([](request& q) { q.expiry = "10"; }), 200, "Ok", 30},
        {"unknown event package", with([](request& q) { q.event = "presence"; }), 489, "Bad Event", 0},
        {"unknown user", with([](request& q) { q.from_user = "99"; }), 404, "Not Found", 0},
        {"unknown domain", with([](request& q) { q.host = "nowhere.example"; }), 404, "Not Found", 0},
        {"To names another extension", with([](request& q) { q.to_user = "41"; }), 403, "Forbidden", 0},
        {"To in another domain", with([](request& q) { q.to_host = "other.example"; }), 403, "Forbidden", 0},
        {"To names nothing", with([](request& q) { q.to_user = "77"; }), 404, "Not Found", 0},
        {"a hunt group cannot register", with([](request& q) { q.from_user = q.to_user = "50"; }), 404,
         "Registration Not Possible", 0},
        {"dialog watch without permission", with([](request& q) {
             q.event = "dialog";
             q.to_user = "41";
         }),
         403, "Forbidden", 0},
        {"message summary: five times the bounds", with([](request& q) {
             q.event = "message-summary";
             // The lower bound for this event is 5 × 30 = 150, so 100 is raised. Under the plain
             // bounds of 30 and 360 it would have passed unchanged.
             q.expiry = "100";
         }),
         200, "Ok", 150},
        {"Event parameters and case", with([](request& q) {
             // The blanks, the capitals and the parameter must be dropped before the name is
             // compared; otherwise this would be answered as a bad event.
             q.event = " Message-Summary ;id=1";
             // Far above the upper bound, which is 5 × 360 = 1800 for this event.
             q.expiry = "100000";
         }),
         200, "Ok", 1800},
        {"browser client", with([](request& q) { q.contact = "<sip:40@x.invalid;transport=ws;wrtc=true>"; }), 200, "Ok",
         86400},
        {"removal without a row", with([](request& q) { q.expiry = "0"; }), 200, "Ok", 0},
        {"an expiry that is no number", with([](request& q) { q.expiry = "abc"; }), 200, "Ok", 0},
        {"leading digits of an expiry", with([](request& q) { q.expiry = "45s"; }), 200, "Ok", 45},
    };
    for (const decision_case& c : cases) {
        // The cases use one Call-ID, so a row left by the previous case would turn the next
        // request into a refresh and spoil the row count below.
        regs().delete_all();
        rr_answer a = send(c.q);
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.reason, c.reason) << c.what;
        EXPECT_EQ(a.expiry, c.expiry) << c.what;
        EXPECT_EQ(a.call_id, "call-1") << c.what;
        // A row exists exactly when the request was granted with a time above 0. Refusals leave
        // nothing behind, and neither does a removal that found no binding.
        EXPECT_EQ(regs().row_count(), c.status == 200 && c.expiry > 0 ? 1u : 0u) << c.what;
    }
}

TEST_F(registrations_fixture, dialog_watch_with_permission_gets_the_subscription_time) {
    rr_may_watch = true;
    request q;
    q.event = "dialog";
    q.to_user = "41";
    rr_answer a = send(q);
    EXPECT_EQ(a.status, 200);
    // The request asked for 600 s. A permitted watch gets the 3600 s of the subscription setting
    // instead, and the maximum of 360 does not cap it.
    EXPECT_EQ(a.expiry, 3600);
    int32_t row = row_of("call-1");
    // `fuser` is the subscriber and `tuser` the account watched. Swapping them would send the
    // state of 41 to the wrong phone.
    EXPECT_EQ(rr_text(regs().get(row, str("fuser"))), std::to_string(a40));
    EXPECT_EQ(rr_text(regs().get(row, str("tuser"))), std::to_string(a41));
    // The lookup goes by the watched account and returns row numbers of the registrations table,
    // not accounts. The subscriber's own set stays empty.
    EXPECT_EQ(get_subscribed_contacts(a41, str("dialog")).contacts, id_set(row));
    EXPECT_TRUE(get_subscribed_contacts(a40, str("dialog")).contacts.empty());
}

TEST_F(registrations_fixture, star_code_targets) {
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("code_pickup"), str("*87"), db_write::none);
    domains.set(domain, str("code_cfat"), str("*23"), db_write::none);
    struct code_case {
        const char* to_user;
        std::string target;
    };
    // An extension behind a code is stored as its account number, so "*8741" becomes "*87" plus
    // the number of 41. The bare "*87" stays as it is, while the bare "*23" gets the number of the
    // subscriber itself.
    const code_case cases[] = {
        {"*8741", "*87" + std::to_string(a41)},
        {"*87", "*87"},
        {"*23", "*23" + std::to_string(a40)},
    };
    int n = 0;
    for (const code_case& c : cases) {
        request q;
        q.to_user = c.to_user;
        q.event = "message-summary";
        // A Call-ID of its own for each case lets `row_of` find the row just written, as earlier
        // rows are not deleted here.
        q.call_id = "code-" + std::to_string(++n);
        EXPECT_EQ(send(q).status, 200) << c.to_user;
        EXPECT_EQ(rr_text(regs().get(row_of(q.call_id.c_str()), str("tuser"))), c.target) << c.to_user;
    }
}

// A dialog watch needs an account to watch, but for the bare pickup code:
// that lamp shows the ringing calls of the subscriber's own pickup list.
TEST_F(registrations_fixture, dialog_watch_of_the_pickup_key_needs_no_account) {
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("code_pickup"), str("*87"), db_write::none);
    domains.set(domain, str("code_dndt"), str("*606"), db_write::none);
    const struct {
        const char* to_user;
        // Both are bare codes that the domain knows, and the permission stub says no throughout.
        // The pickup code is accepted even so, while the other one is refused like a watch without
        // permission.
        int status;
    } cases[] = {{"*87", 200}, {"*606", 403}};
    int n = 0;
    for (const auto& c : cases) {
        request q;
        q.to_user = c.to_user;
        q.event = "dialog";
        q.call_id = "key-" + std::to_string(++n);
        EXPECT_EQ(send(q).status, c.status) << c.to_user;
    }
    const int32_t row = row_of("key-1");
    EXPECT_EQ(rr_text(regs().get(row, str("tuser"))), "*87");
    EXPECT_EQ(rr_text(regs().get(row, str("fuser"))), std::to_string(a40));
}

// A Call-ID names a binding of one target: a phone that registers another
// target (a star code) under the Call-ID of one of its account's bindings,
// or its account under the Call-ID of a star-code binding, gets a binding
// of its own, so the account's bound still holds and the other binding
// stays as it was.
TEST_F(registrations_fixture, a_call_id_names_the_binding_of_one_target) {
    memory_table(table_id::domains).set(domain, str("code_pickup"), str("*87"), db_write::none);
    // Fills the account to its limit first, so that a binding wrongly counted for 40 shows up as a
    // refusal or as a sixth row.
    register_max_regs_bindings();
    request code;
    code.to_user = "*8741";
    code.call_id = "call-1";
    code.contact = "<sip:40@192.0.2.10:5009>";
    // Accepted although 40 already has five bindings: the row belongs to the target "*87" plus
    // 41's number and does not count against the limit of 40.
    EXPECT_EQ(send(code).status, 200);
    EXPECT_EQ(regs().count(str("tuser"), str(a40, 0)), 5) << "the account's binding under that Call-ID stays";
    EXPECT_EQ(regs().count(str("tuser"), str("*87%d", format_arg_int(a41))), 1);
    request own;
    own.call_id = "code-1";
    own.contact = "<sip:40@192.0.2.10:5010>";
    request code2 = code;
    code2.call_id = "code-1";
    code2.contact = "<sip:40@192.0.2.10:5011>";
    // Sent before `own`, so that "code-1" already names a star-code binding when 40 registers
    // under it. If the Call-ID alone decided, `own` would pass as a refresh of that row and slip
    // past the limit.
    EXPECT_EQ(send(code2).status, 200);
    rr_answer a = send(own);
    EXPECT_EQ(a.status, 403) << "a sixth binding of the account";
    EXPECT_EQ(a.reason, "Too Many Registrations");
    EXPECT_EQ(regs().count(str("tuser"), str(a40, 0)), 5);
    // One star-code row under "call-1" and one under "code-1"; the refused request has touched
    // neither.
    EXPECT_EQ(regs().count(str("tuser"), str("*87%d", format_arg_int(a41))), 2);
}

TEST_F(registrations_fixture, the_row_of_a_binding) {
    // A fixed wall clock makes the `ad` value predictable further down. The `start` and `date`
    // columns use the other clock, `clock_ns()`, written in hex.
    hand_wall_ms = 1700000000000;
    send(request());
    int32_t row = row_of("call-1");
    ASSERT_GT(row, 0);
    struct column_case {
        const char* column;
        std::string value;
    };
    // The expected `date` is the granted 360 s plus the grace of 15 s. The row thus outlives the
    // time told to the phone, which leaves room for a late refresh.
    const column_case cases[] = {
        {"domain", std::to_string(domain)},
        {"fuser", std::to_string(a40)},
        {"tuser", std::to_string(a40)},
        {"event", ""},
        {"from", "<sip:40@pbx.example>;tag=f1"},
        {"contact", "<sip:40@192.0.2.10:5062>"},
        {"adr", "udp:192.0.2.10:5062"},
        {"socket", "udp"},
        {"un", "40"},
        {"user_agent", "Phone/1.0"},
        {"start", rr_text(u64_to_hex(clock_ns()))},
        {"date", rr_text(u64_to_hex(clock_ns() + s_to_ns(360 + 15)))},
        {"ad", ""},  // save_registration is "false"
    };
    for (const column_case& c : cases) EXPECT_EQ(rr_text(regs().get(row, str(c.column))), c.value) << c.column;
    EXPECT_EQ(get_registered_contacts(a40).contacts, id_set(row));
    // The source stays trusted while the binding lasts.
    EXPECT_NE(rr_text(ipfilter_entries_json()).find("192.0.2.10"), std::string::npos);

    // Kept across a restart: ad holds the wall-clock expiry.
    ctrl_write_registry(setting_save_registration, str("true"), false);
    // The same Call-ID and contact again, so this refreshes the existing row, and `row` stays
    // valid. The column now holds 1700000000 + 360 + 15 = 1700000375, in seconds with three
    // decimals.
    send(request());
    EXPECT_EQ(rr_text(regs().get(row, str("ad"))), "1700000375.000");
    // The wall clock is a global that outlives the test, so the fixed date is taken back.
    hand_wall_ms = 0;
}

// An account whose setting "syslog" is "true" owns the device-syslog lines
// of the address it registers a new contact from; another account does not.
TEST_F(registrations_fixture, a_new_contact_with_syslog_owns_the_devices_lines) {
    reset_device_syslog_for_test();
    memory_table(table_id::extensions)
        .set(memory_table(table_id::users).get(a40, str("id")).to_int(), str("syslog"), str("true"), db_write::none);
    const str phone("\xc0\x00\x02\x0a", 4);
    EXPECT_FALSE(device_syslog_receive(phone, str("<13>before"))) << "nobody owns the address yet";
    request q41;
    q41.from_user = q41.to_user = "41";
    // 41 registers from the same address as 40 but lacks the setting. The registration succeeds,
    // yet the address still has no owner.
    q41.call_id = "call-41";
    EXPECT_EQ(send(q41).status, 200);
    EXPECT_FALSE(device_syslog_receive(phone, str("<13>still nobody's")));
    // Now 40 registers from that address and owns it from here on. The lines received earlier were
    // turned down, so the record list holds one entry, and the priority "<13>" is cut from its
    // text.
    EXPECT_EQ(send(request()).status, 200);
    EXPECT_TRUE(device_syslog_receive(phone, str("<13>boot")));
    ASSERT_EQ(device_syslog_records(a40).size(), 1u);
    EXPECT_EQ(rr_text(device_syslog_records(a40).front().msg), "boot");
    EXPECT_TRUE(device_syslog_records(a41).empty());
    reset_device_syslog_for_test();
}

TEST_F(registrations_fixture, refresh_removal_and_expiry) {
    send(request());
    int32_t row = row_of("call-1");
    // Still within the 375 s of the row, so the refresh finds the binding alive.
    advance_clock_s(300);
    // An unchanged refresh re-dates the row; nothing is answered.
    report_register_refresh(str("call-1"), 2, str("600"), str(), ip_adr::from_bytes(str("\xc0\x00\x02\x0a", 4), 5062),
                            str("udp"));
    pump();
    // The one answer is that of the first `send`; the refresh has added none.
    EXPECT_TRUE(rr_answers.size() == 1);
    // The new end is counted from the time of the refresh, not from the old end: 600 s are capped
    // to 360 again, and the grace of 15 s is added.
    EXPECT_EQ(rr_text(regs().get(row, str("date"))), rr_text(u64_to_hex(clock_ns() + s_to_ns(375))));
    // Expired one second ago: the first reader deletes it.
    advance_clock_s(376);
    // No timer has run. Reading the contacts is what removes the expired row, so this line must
    // come before the check that the row is gone.
    EXPECT_TRUE(get_registered_contacts(a40).contacts.empty());
    EXPECT_FALSE(regs().exists(row));

    // The server half dropped the binding.
    send(request());
    report_registration_expired(str("call-1"));
    pump();
    EXPECT_EQ(row_of("call-1"), 0);

    // An un-REGISTER removes it.
    send(request());
    request q;
    // The default Call-ID is kept, which is how the removal finds the binding made just before.
    q.expiry = "0";
    EXPECT_EQ(send(q).expiry, 0);
    EXPECT_EQ(row_of("call-1"), 0);
}

TEST_F(registrations_fixture, bindings_bounded_by_max_regs) {
    register_max_regs_bindings();
    request sixth;
    sixth.call_id = "call-6";
    sixth.contact = "<sip:40@192.0.2.10:5006>";
    rr_answer a = send(sixth);
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.reason, "Too Many Registrations");
    // Unlike the refusals in the decision table, which give 0, this one returns the 600 s asked
    // for, without the cap of 360.
    EXPECT_EQ(a.expiry, 600);
    // A refresh of one of the five, found by Call-ID or by contact, is
    // accepted.
    request again;
    again.call_id = "call-3";
    again.contact = "<sip:40@192.0.2.10:5003>";
    EXPECT_EQ(send(again).status, 200);
    request moved;
    // A new Call-ID with the contact of "call-4" takes over that binding. If it counted as a new
    // one, it would be the sixth and be refused.
    moved.call_id = "new-call";
    moved.contact = "<sip:40@192.0.2.10:5004>";
    EXPECT_EQ(send(moved).status, 200);
    EXPECT_EQ(regs().count(str("tuser"), str(a40, 0)), 5);
    EXPECT_EQ(count_domain_registrations(domain), 5);
    EXPECT_EQ(count_domain_registrations(other), 0);

    // "*" with a duration removes nothing; with 0 it clears the account.
    request all;
    // The wildcard stands for the account's bindings and is not stored as a contact: with 600 s
    // the count stays at 5, with 0 it falls to none.
    all.contact = "*";
    EXPECT_EQ(send(all).status, 200);
    EXPECT_EQ(regs().count(str("tuser"), str(a40, 0)), 5);
    all.expiry = "0";
    EXPECT_EQ(send(all).expiry, 0);
    EXPECT_EQ(regs().count(str("tuser"), str(a40, 0)), 0);
}

TEST_F(registrations_fixture, use_of_the_account) {
    struct use_case {
        const char* use;
        int32_t status;
    };
    // The check behind the loop reads the setting left by the last case, so "teams" must stay at
    // the end.
    const use_case cases[] = {{"", 200}, {"noreg", 403}, {"mailbox", 403}, {"app", 403}, {"teams", 200}};
    db_table& extensions = memory_table(table_id::extensions);
    int32_t kind_row = memory_table(table_id::users).get(a40, str("id")).to_int();
    for (const use_case& c : cases) {
        // Without this, the binding from the first case would still be there when the later uses
        // are tried, and the request would be a refresh.
        regs().delete_all();
        extensions.set(kind_row, str("euse"), str(c.use), db_write::none);
        EXPECT_EQ(send(request()).status, c.status) << c.use;
    }
    // With this use the account itself appears in a set of its own, beside the contacts it has
    // registered.
    EXPECT_EQ(get_registered_contacts(a40).teams_accounts, id_set(a40));
}

TEST_F(registrations_fixture, contacts_with_registration_forwarding_and_push_tokens) {
    // 41 forwards its registrations to 40.
    int32_t kind_row = memory_table(table_id::users).get(a41, str("id")).to_int();
    memory_table(table_id::extensions).set(kind_row, str("cfr"), str("40"), db_write::none);
    EXPECT_EQ(registration_account(a41), a40);
    EXPECT_EQ(registration_account(a40), a40);
    // The reverse lookup, from a target name to the extension that forwards to it, stays within
    // one domain: the other domain has a 40 too but finds nothing.
    EXPECT_EQ(find_extension_by_cfr(domain, str("40")), a41);
    EXPECT_EQ(find_extension_by_cfr(other, str("40")), 0);

    request desk40;
    send(desk40);
    request desk41;
    desk41.from_user = desk41.to_user = "41";
    desk41.call_id = "desk-41";
    desk41.contact = "<sip:41@192.0.2.11>";
    send(desk41);
    // Derived from the desk phone of 41, but with a Call-ID and contact of its own, so that 41 has
    // two bindings at once.
    request browser41 = desk41;
    browser41.call_id = "browser-41";
    browser41.contact = "<sip:41@x.invalid;transport=ws;wrtc=true>";
    send(browser41);
    db_table& push = memory_table(table_id::fcmregs);
    // The token equals the Call-ID of the browser binding, which marks this app as connected. The
    // token of row 2 matches no binding, so that app can be reached by push alone.
    push.set(1, str("token"), str("browser-41"), db_write::none);
    push.set(1, str("user"), str(a41, 0), db_write::none);
    push.set(2, str("token"), str("phone-app"), db_write::none);
    push.set(2, str("user"), str(a41, 0), db_write::none);

    registered_contacts c = get_registered_contacts(a41);
    id_set expected;
    // Forwarding replaces the desk phone of 41 with the contact of 40, while the browser of 41
    // stays in the set.
    expected.insert(row_of("call-1"));
    expected.insert(row_of("browser-41"));
    EXPECT_EQ(c.contacts, expected);  // not the desk phone of 41
    EXPECT_EQ(c.webrtc_push, id_set(row_of("browser-41")));
    EXPECT_EQ(c.push_tokens, id_set(2));  // the connected app is skipped
    EXPECT_TRUE(c.teams_accounts.empty());
    // Two contacts and one push token. The browser also appears in `webrtc_push` but is not
    // counted twice.
    EXPECT_EQ(c.count(), 3);
}

// The server half's question before it authenticates a binding.
TEST_F(registrations_fixture, credentials_of_a_binding) {
    struct policy_case {
        const char* from;
        const char* connection;
        bool allowed;
        const char* realm;
        std::vector<std::string> pairs;  // user, password, ...
        bool unchecked;
    };
    // 40 is logged in on connection 7, so "rest:7" passes without a password for 40 but not for
    // 41. On "rest:8" nobody is logged in, and 40 is challenged as usual.
    rr_logged_in = a40;
    // The realm is the domain's stored spelling, not that of the From header: "PBX.Example" comes
    // back in lower case. For the login case the realm and the pairs are empty.
    const policy_case cases[] = {
        {"<sip:40@PBX.Example>;tag=1", "udp", true, "pbx.example", {"40", "secret40"}, false},
        // A name that cannot register is challenged all the same, with a
        // password ("*": 32 random hex digits) that no answer matches.
        {"<sip:42@pbx.example>", "udp", true, "pbx.example", {"42", "*"}, false},  // no empty password
        {"<sip:50@pbx.example>", "udp", true, "pbx.example", {"50", "*"}, false},  // no extension
        {"<sip:99@pbx.example>", "udp", true, "pbx.example", {"99", "*"}, false},  // no account
        {"<sip:+12345678901@pbx.example>", "udp", true, "pbx.example", {"+12345678901", "*"}, false},
        {"<sip:000c29ab12cd@Pbx.example>", "udp", true, "pbx.example", {}, true},  // a leased device
        {"<sip:000c29ab12ce@pbx.example>", "udp", true, "pbx.example", {"000c29ab12ce", "*"}, false},  // no lease
        {"<sip:40@pbx.example>", "rest:7", true, "", {}, true},                    // logged in on that connection
        {"<sip:41@pbx.example>", "rest:7", true, "pbx.example", {"41", "secret41"}, false},
        {"<sip:40@pbx.example>", "rest:8", true, "pbx.example", {"40", "secret40"}, false},
    };
    for (const policy_case& c : cases) {
        rr_policies.clear();
        report_check_registration(str("q-1"), str("udp:192.0.2.10:5062"), str(c.from), str("<sip:40@pbx.example>"),
                                  str(c.connection));
        pump();
        ASSERT_EQ(rr_policies.size(), 1u) << c.from;
        const msg_fields& f = rr_policies[0];
        EXPECT_EQ(rr_text(f.text(msg_tag::port)), "q-1");
        EXPECT_EQ(f.flag(msg_tag::accepted), c.allowed) << c.from;
        EXPECT_EQ(rr_text(f.text(msg_tag::realm)), c.realm) << c.from;
        EXPECT_EQ(f.flag(msg_tag::unchecked), c.unchecked) << c.from;
        std::vector<std::string> pairs;
        // Names and passwords are repeated fields of one message, so they are collected in message
        // order and alternate in `pairs`.
        for (int i = 0; i < f.size(); ++i)
            if (f.tag_at(i) == msg_tag::user_name || f.tag_at(i) == msg_tag::password)
                pairs.push_back(rr_text(f.payload_at(i)));
        // The random password cannot be compared with a constant. Its form is checked instead, 32
        // digits of lower-case hex, and it is then replaced by "*" so that the comparison below
        // also covers the name.
        if (pairs.size() == 2 && c.pairs.size() == 2 && std::string(c.pairs[1]) == "*") {
            EXPECT_EQ(pairs[1].size(), 32u) << c.from;
            EXPECT_EQ(pairs[1].find_first_not_of("0123456789abcdef"), std::string::npos) << c.from;
            pairs[1] = "*";
        }
        EXPECT_EQ(pairs, c.pairs) << c.from;
        // The domain is part of the answer where a password will be checked; for unchecked
        // bindings the test makes no demand on it.
        if (c.allowed && !c.unchecked) {
            EXPECT_EQ(f.to_int(msg_tag::domain), domain) << c.from;
        }
    }
}

TEST_F(registrations_fixture, new_passwords_reach_live_bindings) {
    send(request());
    request second;
    // Call-ID and contact both differ from the first request, which gives 40 two bindings under
    // one password.
    second.call_id = "call-2";
    second.contact = "<sip:40@192.0.2.10:5070>";
    send(second);
    int32_t kind_row = memory_table(table_id::users).get(a40, str("id")).to_int();
    memory_table(table_id::extensions).set(kind_row, str("password"), str("changed"), db_write::none);
    // The second binding has expired by now.
    regs().set(row_of("call-2"), str("date"), u64_to_hex(clock_ns() - s_to_ns(2)), db_write::none);
    // Sends the new password for the binding still alive and drops the expired one on the way.
    // Hence one message instead of two, and no row left for "call-2".
    update_registration_credentials(a40);
    pump();
    ASSERT_EQ(rr_passwords.size(), 1u);
    EXPECT_EQ(rr_text(rr_passwords[0].text(msg_tag::registration)), "call-1");
    EXPECT_EQ(rr_text(rr_passwords[0].text(msg_tag::user_name)), "40");
    EXPECT_EQ(rr_text(rr_passwords[0].text(msg_tag::password)), "changed");
    EXPECT_EQ(row_of("call-2"), 0);
}

// A plug-and-play device registers by its MAC address while it holds a
// lease; it lives in memory until min_expires + 10 s after its last REGISTER.
TEST_F(registrations_fixture, devices_registering_by_their_mac) {
    db_table& macs = memory_table(table_id::macs);
    macs.set(1, str("adr"), str("000c29ab12cd"), db_write::none);
    // "false" means the device has not been asked yet. The first registration sends the notify and
    // sets the column to "true".
    macs.set(1, str("check-sync"), str("false"), db_write::none);
    request device;
    device.from_user = device.to_user = "000c29ab12cd";
    device.call_id = "device-1";
    rr_answer a = send(device);
    EXPECT_EQ(a.status, 200);
    // The default request asks for 600 s, but a device gets the minimum, so it has to report
    // often.
    EXPECT_EQ(a.expiry, 30);  // min_expires as stored
    EXPECT_TRUE(device_is_registered(str("000c29ab12cd")));
    // The device is known although the table has no row: its registration is held in memory.
    EXPECT_EQ(regs().row_count(), 0u);
    // Asked once to reload its configuration.
    ASSERT_EQ(rr_notifies.size(), 1u);
    EXPECT_EQ(rr_text(rr_notifies[0].text(msg_tag::port)), "device-1");
    EXPECT_EQ(rr_text(rr_notifies[0].text(msg_tag::event)), "check-sync;agent=Phone/1.0");
    EXPECT_EQ(rr_text(macs.get(1, str("check-sync"))), "true");
    // Without a lease: unknown.
    request stranger = device;
    // One digit away from the leased address, so it is treated like an unknown user.
    stranger.from_user = stranger.to_user = "000c29ab12ce";
    EXPECT_EQ(send(stranger).status, 404);
    // A refresh renews it; without one it goes 40 s later.
    advance_clock_s(35);
    // Comes 35 s after the registration, within the 30 + 10 s a device lasts. The Call-ID alone
    // identifies the device here, as contact and address are empty.
    report_register_refresh(str("device-1"), 2, str("30"), str(), ip_adr(), str("udp"));
    pump();
    advance_clock_s(35);
    // Devices are dropped by a timer and not on reading, so the timers must run before the check.
    // It is now 70 s since the registration but just 35 s since the refresh, and the device
    // remains.
    run_due_timers(http_thread_queue);
    EXPECT_TRUE(device_is_registered(str("000c29ab12cd")));
    EXPECT_TRUE(resync_registered_device(str("000c29ab12cd")));
    // Makes 41 s since the refresh, one more than the 40 allowed. The device is gone, and a resync
    // then reports false.
    advance_clock_s(6);
    run_due_timers(http_thread_queue);
    EXPECT_FALSE(device_is_registered(str("000c29ab12cd")));
    EXPECT_FALSE(resync_registered_device(str("000c29ab12cd")));
}

// A phone registering a new contact with its device credentials, and no
// vendor known yet, is asked to reload and opens its account for
// plug-and-play.
TEST_F(registrations_fixture, a_new_phone_without_a_vendor_is_asked_to_resync) {
    db_table& macs = memory_table(table_id::macs);
    macs.set(1, str("adr"), str("000c29ab12cd"), db_write::none);
    request phone;
    // From still names 40, so this is an ordinary registration of the extension; the MAC is just
    // the name it authenticated with, and it leads to the row in `macs`.
    phone.auth_user = "000c29ab12cd";
    EXPECT_EQ(send(phone).status, 200);
    ASSERT_EQ(rr_notifies.size(), 1u);
    EXPECT_EQ(rr_text(rr_notifies[0].text(msg_tag::port)), "call-1");
    EXPECT_EQ(rr_text(macs.get(1, str("check-sync"))), "true");
    // One opening for account 40 with the 5 minutes set as `setting_pnp_after` in `SetUp`.
    EXPECT_EQ(rr_plug_and_play, (std::vector<int32_t>{a40, 5}));
    // The refresh of that contact is no new contact: nothing more.
    EXPECT_EQ(send(phone).status, 200);
    // The vector is not cleared between the two requests, so a size of 1 means the refresh sent no
    // second notify.
    EXPECT_EQ(rr_notifies.size(), 1u);
}

TEST_F(registrations_fixture, unique_epids) {
    str epid = new_unique_epid();
    // Ten characters that are all digits, and two calls in a row give different values.
    EXPECT_EQ(epid.length(), 10);
    EXPECT_TRUE(epid.is_integer());
    EXPECT_NE(rr_text(epid), rr_text(new_unique_epid()));
}

}  // namespace
