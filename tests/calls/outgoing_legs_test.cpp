// The legs that ring an extension's devices: one start-dialog command each,
// with the caller identity, privacy, targets and credentials the device is
// to see, and the skips for apps, browser clients and desk phones.
#include "calls/outgoing_legs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "calls/call_account_services.h"
#include "channel/item_tags.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

int tag(int t) { return t; }

// Eight lower-case hexadecimal digits and "@pbx".
bool system_call_id(const std::string& id) {
    // The length is checked first, so that substr and the indexing below stay within the text:
    // eight digits and the four characters of @pbx make twelve.
    if (id.size() != 12 || id.substr(8) != "@pbx") return false;
    // Upper-case digits are refused, so 0a1b2c3d@pbx passes and 0A1B2C3D@pbx does not. The cast is
    // needed because isdigit is undefined for negative char values.
    for (int i = 0; i < 8; ++i)
        if (!std::isdigit(static_cast<unsigned char>(id[i])) && (id[i] < 'a' || id[i] > 'f')) return false;
    return true;
}

// Account data for the legs under test. The answers carry the account number or the address that
// was asked about, so an expected text shows which account the code looked up. Settings and the
// permission flag are static and are put back in SetUp.
struct outgoing_accounts {
    static inline std::map<std::string, std::string> settings;  // of account 42
    static inline bool app_permission = true;
    static str setting(int32_t account, const str& column) {
        auto it = settings.find(std::string(column.view()));
        // Only account 42 has settings; any other account, and any column not in the map, reads as
        // empty. The iterator is dereferenced only when the column was found.
        return account != 42 || it == settings.end() ? str() : str(it->second.c_str());
    }
    static str name(int32_t account) { return str(account, 0); }
    static str name_addr_of(int32_t account) {
        // For account 40 this gives "Ext 40" <sip:40@pbx>, the asserted identity that the
        // withheld-caller test expects.
        return str("\"Ext %d\" <sip:%d@pbx>", format_arg_int(account), format_arg_int(account));
    }
    static void credentials(int32_t account, const str& user, std::vector<str_pair>& out) {
        out.push_back(str_pair{user, str("pw%d", format_arg_int(account))});
    }
    static bool permission(int32_t, const str& p) { return p == "app" && app_permission; }
    static str domain_name(int32_t) { return str("pbx"); }
    static str host(int32_t, const str& address) { return str("prov-%s", format_arg_str(address)); }
};

// Each test starts with one call in domain 1 and its primary leg, the caller's side on extension
// 40. A test fills a leg_destinations, rings it through ring(), and reads the commands with
// starts(). The legs table gives the other half of the result, since each new leg is also a row
// there.
struct outgoing_legs_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        use_hand_clock();
        reset_registry_for_test();
        poster_capture::install();
        outgoing_accounts::settings.clear();
        outgoing_accounts::app_permission = true;
        call_account_services& a = call_account_services_to_install();
        a.account_setting = outgoing_accounts::setting;
        a.domain_name = outgoing_accounts::domain_name;
        db_account_services_to_install().account_name = outgoing_accounts::name;
        outgoing_leg_services& o = outgoing_leg_services_to_install();
        o.account_name_addr = outgoing_accounts::name_addr_of;
        o.account_credentials = outgoing_accounts::credentials;
        o.has_permission = outgoing_accounts::permission;
        o.provisioning_host = outgoing_accounts::host;
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(1)) domains.new_row(false);
        db_table& c = memory_table(table_id::cobjs);
        call = c.new_row(false);
        c.set(call, str("domain"), str("1"), db_write::none);
        db_table& l = memory_table(table_id::legs);
        primary = l.new_row(false);
        l.set(primary, str("ref"), str(call, 0), db_write::none);
        // This id comes back as the other_port item of each start command, which ties a new dialog
        // to the caller's leg.
        l.set(primary, str("id"), str("7"), db_write::none);
        l.set(primary, str("ext"), str("40"), db_write::none);
    }
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        outgoing_leg_services_to_install() = outgoing_leg_services{};
        db_account_services_to_install().account_name = nullptr;
    }
    // Adds a registration of account 42 and returns its row number, which is what the contacts set
    // holds. The Call-ID and socket are built from that number, so row 3 has reg3 and udp:3, and a
    // test can tell from a command which registration it belongs to.
    static int binding(const char* contact, const char* user_agent, const char* adr = "udp:10.0.0.5:5060") {
        db_table& r = memory_table(table_id::registrations);
        int id = r.new_row(false);
        r.set(id, str("contact"), str(contact), db_write::none);
        r.set(id, str("user_agent"), str(user_agent), db_write::none);
        r.set(id, str("callid"), str("reg%d", format_arg_int(id)), db_write::none);
        r.set(id, str("socket"), str("udp:%d", format_arg_int(id)), db_write::none);
        r.set(id, str("fuser"), str("42"), db_write::none);
        r.set(id, str("adr"), str(adr), db_write::none);
        return id;
    }
    // Adds a push registration of account 42, which goes into push_tokens instead of contacts. Its
    // user agent is fixed to an iOS app, so a leg made for it can be recognised by its ua column.
    static int push_token(const char* token) {
        db_table& t = memory_table(table_id::fcmregs);
        int id = t.new_row(false);
        t.set(id, str("token"), str(token), db_write::none);
        t.set(id, str("user"), str("42"), db_write::none);
        t.set(id, str("ua"), str("ZelboPhone/3 iOS/17"), db_write::none);
        return id;
    }
    // Rings extension 42 on behalf of Bob at 40. Commands posted earlier are thrown away first, so
    // a following starts() sees this ring only. The +4930111 address is the identity that shows up
    // as preferred_identity when the domain asks for it.
    id_set ring(const leg_destinations& d, bool show_caller = false) {
        poster_capture::drain();
        return create_call_legs_ex(d, call, primary, str("\"Bob\" <sip:40@pbx>"), str("<sip:42@pbx>"),
                                   str("<sip:+4930111@pbx>"), 42, false, show_caller);
    }
    // Keeps the commands numbered 78, of which there is one per leg. Reading drains the capture,
    // so a second call after the same ring returns nothing; tests that need the commands more than
    // once store the result.
    static std::vector<posted_command> starts() {
        std::vector<posted_command> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == 78) out.push_back(c);
        return out;
    }
    int call = 0;
    int primary = 0;
};

TEST_F(outgoing_legs_fixture, two_registrations_get_two_dialogs_with_new_call_ids) {
    leg_destinations d;
    int a = binding("<sip:42@10.0.0.5:5060>", "Yealink T46");
    int b = binding("<sip:42@10.0.0.6:5060>", "Snom 720");
    d.contacts.insert(a);
    d.contacts.insert(b);
    id_set made = ring(d);
    ASSERT_EQ(made.size(), 2);
    std::vector<posted_command> s = starts();
    // An ASSERT, not an EXPECT, because the loop below indexes this vector and must not run past a
    // shorter one.
    ASSERT_EQ(s.size(), 2u);
    db_table& l = memory_table(table_id::legs);
    // Counts along with the legs: the first leg made must belong to the first command and to the
    // first registration, so a change in the order of any of the three fails here.
    int i = 0;
    for (int leg : made) {
        SCOPED_TRACE(leg);
        // The port item holds the Call-ID chosen for the new dialog. It must be the one stored as
        // cid on the leg, while the registration's own Call-ID travels apart as reg plus the row
        // number.
        std::string call_id = s[i].at(tag(msg_tag::port));
        EXPECT_TRUE(system_call_id(call_id)) << call_id;
        EXPECT_EQ(std::string(l.get(leg, str("cid")).view()), call_id);
        EXPECT_EQ(l.get(leg, str("ext")), "42");
        EXPECT_EQ(l.get(leg, str("inbound")), "false");
        EXPECT_EQ(l.get(leg, str("ref")), str(call, 0));
        int reg = i == 0 ? a : b;
        EXPECT_EQ(l.get(leg, str("reg")), str("reg%d", format_arg_int(reg)));
        EXPECT_EQ(s[i].at(tag(msg_tag::registration_call_id)), "reg" + std::to_string(reg));
        EXPECT_EQ(s[i].at(tag(msg_tag::other_port)), "7");
        EXPECT_EQ(s[i].at(tag(msg_tag::called)), i == 0 ? "<sip:42@10.0.0.5:5060>" : "<sip:42@10.0.0.6:5060>");
        EXPECT_EQ(s[i].at(tag(msg_tag::from)), "\"Bob\" <sip:40@pbx>");
        EXPECT_EQ(s[i].at(tag(msg_tag::privacy)), "<absent>");
        EXPECT_EQ(s[i].at(tag(msg_tag::preferred_identity)), "<absent>");  // "extn_pai" is not "true"
        EXPECT_EQ(s[i].at(tag(msg_tag::asserted)), "<absent>");
        ++i;
    }
    // Two devices of one account must not share a Call-ID, or their dialogs could not be told
    // apart by it.
    EXPECT_NE(s[0].at(tag(msg_tag::port)), s[1].at(tag(msg_tag::port)));
}

TEST_F(outgoing_legs_fixture, which_destinations_ring) {
    // Each case flips the two settings and the permission over the same six destinations.
    // disable_app drops the Android app and the push token; the app permission governs the browser
    // contact alone. disable_voip drops everything registered except the browser, the Android app
    // included, and leaves the push token. With no permission and phones disabled, only the push
    // token still rings.
    struct ring_case {
        const char* name;
        const char* disable_app;
        const char* disable_voip;
        bool app_permission;
        const char* expected;  // user agents of the legs made, in order
    } cases[] = {
        {"everything", "", "", true, "Yealink|Snom|Browser|ZelboPhone/2 Android/14|ZelboPhone/|ZelboPhone/3 iOS/17"},
        {"apps disabled", "true", "", true, "Yealink|Snom|Browser|ZelboPhone/"},
        {"no app permission", "", "", false, "Yealink|Snom|ZelboPhone/2 Android/14|ZelboPhone/|ZelboPhone/3 iOS/17"},
        {"phones disabled", "", "true", true, "Browser|ZelboPhone/3 iOS/17"},
        {"both", "", "true", false, "ZelboPhone/3 iOS/17"},
    };
    leg_destinations d;
    d.contacts.insert(binding("<sip:42@10.0.0.5>", "Yealink"));
    d.contacts.insert(binding("<sip:42@10.0.0.6>", "Snom"));
    d.contacts.insert(binding("<sip:42@b.invalid;transport=ws;wrtc=true>", "Browser"));
    d.contacts.insert(binding("<sip:42@10.0.0.7>", "ZelboPhone/2 Android/14"));
    d.contacts.insert(binding("<sip:42@10.0.0.8>", "ZelboPhone/"));  // one word: not an app
    // Push destinations come after all contacts in the expected lists, whatever order they are
    // added in here.
    d.push_tokens.insert(push_token("tok1"));
    for (const ring_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings and the flag are written for every case, so nothing carries over from the
        // one before.
        outgoing_accounts::settings["disable_app"] = c.disable_app;
        outgoing_accounts::settings["disable_voip"] = c.disable_voip;
        outgoing_accounts::app_permission = c.app_permission;
        id_set made = ring(d);
        std::string got;
        // Legs of earlier cases stay in the table, so only the rows returned by this ring are
        // read.
        for (int leg : made) {
            if (!got.empty()) got += "|";
            got += memory_table(table_id::legs).get(leg, str("ua")).view();
        }
        EXPECT_EQ(got, c.expected);
        // Each leg must have its start command: a leg without one would never ring, and a command
        // without a leg could not be followed up.
        EXPECT_EQ(static_cast<int64_t>(starts().size()), made.size());
    }
}

TEST_F(outgoing_legs_fixture, a_withheld_caller_is_anonymous_unless_shown) {
    // The clip value of true on the call withholds the caller. Together with extn_pai on the
    // domain it gives an anonymous From and privacy id, while the two identity items still name
    // the caller.
    memory_table(table_id::cobjs).set(call, str("clip"), str("true"), db_write::none);
    memory_table(table_id::domains).set(1, str("extn_pai"), str("true"), db_write::none);
    leg_destinations d;
    d.contacts.insert(binding("<sip:42@10.0.0.5>", "Yealink"));
    // A registered device and a push token ring together, so both ways of making a leg are held to
    // the same privacy rules.
    d.push_tokens.insert(push_token("tok1"));
    ring(d);
    for (const posted_command& c : starts()) {
        EXPECT_EQ(c.at(tag(msg_tag::from)), "\"Anonymous\" <sip:anonymous@anonymous.invalid>");
        EXPECT_EQ(c.at(tag(msg_tag::privacy)), "id");
        // The two identities have different sources: the preferred one is the +4930111 address
        // passed by ring(), the asserted one is the name and address of the primary leg's
        // extension 40.
        EXPECT_EQ(c.at(tag(msg_tag::preferred_identity)), "<sip:+4930111@pbx>");
        EXPECT_EQ(c.at(tag(msg_tag::asserted)), "\"Ext 40\" <sip:40@pbx>");
    }
    // The clip value is still set on the call; the show_caller argument alone brings Bob's address
    // back and removes the privacy item.
    ring(d, true);
    for (const posted_command& c : starts()) {
        EXPECT_EQ(c.at(tag(msg_tag::from)), "\"Bob\" <sip:40@pbx>");
        EXPECT_EQ(c.at(tag(msg_tag::privacy)), "<absent>");
    }
}

TEST_F(outgoing_legs_fixture, teams_rings_through_the_domains_last_teams_trunk) {
    db_table& trunks = memory_table(table_id::trunks);
    // Rows 1 and 2 have the teams mark and row 3 does not, so the expected trunk 2 is neither the
    // first marked one nor simply the last of the domain. The registrar name contains the row
    // number, so the called address confirms the choice.
    for (int i = 0; i < 3; ++i) {
        int t = trunks.new_row(false);
        trunks.set(t, str("domain"), str("1"), db_write::none);
        trunks.set(t, str("teams"), str(i < 2 ? "true" : ""), db_write::none);
        trunks.set(t, str("reg_registrar"), str("sip%d.teams.invalid", format_arg_int(t)), db_write::none);
        trunks.set(t, str("reg_account"), str("acct%d", format_arg_int(t)), db_write::none);
        trunks.set(t, str("reg_pass"), str("secret"), db_write::none);
    }
    leg_destinations d;
    // This set holds account numbers, unlike contacts and push_tokens, which hold row numbers.
    d.teams_accounts.insert(42);
    id_set made = ring(d);
    ASSERT_EQ(made.size(), 1);
    std::vector<posted_command> s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].at(tag(msg_tag::trunk)), "2");
    EXPECT_EQ(s[0].at(tag(msg_tag::called)), "sip:42@sip2.teams.invalid;user=phone");
    EXPECT_EQ(memory_table(table_id::legs).get(*made.begin(), str("trunk")), "2");
}

TEST_F(outgoing_legs_fixture, ring_tone_web_addresses_come_from_the_devices_address) {
    memory_table(table_id::cobjs).set(call, str("melody"), str("Bellcore-dr2"), db_write::none);
    leg_destinations d;
    d.contacts.insert(binding("<sip:42@10.0.0.5>", "Yealink", "udp:10.0.0.5:5060"));
    d.contacts.insert(binding("<sip:42@10.0.0.6>", "Yealink", "10.0.0.6:5060"));
    d.contacts.insert(binding("<sip:42@[fd00::1]>", "Yealink", "tls:fd00::1:5061"));
    ring(d);
    std::vector<posted_command> s = starts();
    ASSERT_EQ(s.size(), 3u);
    // Without a web listener the ports are 0, so both hosts carry them.
    EXPECT_EQ(s[0].at(tag(msg_tag::ringtone)), "Bellcore-dr2");
    EXPECT_EQ(s[0].at(tag(msg_tag::ringtone_parameter)), "prov-10.0.0.5:0 prov-10.0.0.5:0");
    EXPECT_EQ(s[1].at(tag(msg_tag::ringtone)), "Bellcore-dr2");
    // The parameter is present but empty here, not <absent>, and the ring tone name is still sent.
    EXPECT_EQ(s[1].at(tag(msg_tag::ringtone_parameter)), "");
    EXPECT_EQ(s[2].at(tag(msg_tag::ringtone_parameter)), "prov-fd00::1:0 prov-fd00::1:0");
}

TEST_F(outgoing_legs_fixture, user_agents_that_want_their_own_name_in_to) {
    struct ua_case {
        const char* setting;
        const char* user_agent;
        bool own;
    } cases[] = {
        {"\"Grandstream HT*\"", "Grandstream HT801 1.0.3", true},
        {"\"Grandstream HT*\"", "Grandstream GXP2170", false},
        {"Exact \"Two Words\" Pre\\ fix*", "Two Words", true},
        {"Exact \"Two Words\" Pre\\ fix*", "Pre fix 9", true},
        {"Exact \"Two Words\" Pre\\ fix*", "Exact", true},
        {"Exact \"Two Words\" Pre\\ fix*", "Exact 2", false},
        {"", "Anything", false},
    };
    for (const ua_case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.user_agent);
        // The list changes between rows, so a cached result must not outlive the setting it was
        // made from: the third row would fail if the patterns of the second were still in use.
        ctrl_write_registry(setting_toheader_ua, str(c.setting), false);
        EXPECT_EQ(user_agent_needs_own_to(1, str(c.user_agent)), c.own);
        EXPECT_EQ(user_agent_needs_own_to(1, str(c.user_agent)), c.own);  // from the cache
    }
    // The last row left the setting empty, so it is written again before a real leg is made.
    ctrl_write_registry(setting_toheader_ua, str("\"Grandstream HT*\""), false);
    leg_destinations d;
    d.contacts.insert(binding("<sip:42@10.0.0.5>", "Grandstream HT802"));
    create_call_legs(d, call, primary, str("<sip:40@pbx>"), str("\"Alias\" <sip:5555@pbx>"), 42, false, false);
    std::vector<posted_command> s = starts();
    ASSERT_EQ(s.size(), 1u);
    // The display name of the called address stays, but its user 5555 gives way to the device's
    // own account, 42.
    EXPECT_EQ(s[0].at(tag(msg_tag::to)), "\"Alias\" <sip:42@pbx>");
}

// Two words decide: the first must be the app's name with a version, the second must start with
// iOS/ or Android/. Further words do not matter, while a missing second word or another system is
// refused.
TEST_F(outgoing_legs_fixture, mobile_app_user_agents) {
    EXPECT_TRUE(is_mobile_app_user_agent(str("ZelboPhone/1.2 iOS/17.1")));
    EXPECT_TRUE(is_mobile_app_user_agent(str("ZelboPhone/1.2 Android/14 extra")));
    EXPECT_FALSE(is_mobile_app_user_agent(str("ZelboPhone/1.2")));
    EXPECT_FALSE(is_mobile_app_user_agent(str("ZelboPhone/1.2 Windows/11")));
    EXPECT_FALSE(is_mobile_app_user_agent(str("Other/1 iOS/17")));
}

TEST_F(outgoing_legs_fixture, trunk_credentials_reach_the_call_port) {
    db_table& trunks = memory_table(table_id::trunks);
    int t = trunks.new_row(false);
    trunks.set(t, str("reg_account"), str("acct"), db_write::none);
    trunks.set(t, str("reg_pass"), str("pw"), db_write::none);
    // Emptied here so that the check after the next two calls proves that an empty trunk and trunk
    // 0 post nothing.
    poster_capture::drain();
    set_dialog_credentials_from_trunk(str("9"), str());
    set_dialog_credentials_from_trunk(str("9"), str("0"));
    EXPECT_TRUE(poster_capture::drain().empty());
    set_dialog_credentials_from_trunk(str("9"), str(t, 0));
    // The first post had only reg_account to use as the user name. Once reg_user is set it takes
    // precedence, so the second post must carry user in place of acct with the same password.
    trunks.set(t, str("reg_user"), str("user"), db_write::none);
    set_dialog_credentials_from_trunk(str("9"), str(t, 0));
    std::vector<posted_command> c = poster_capture::drain();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].command, 37);
    EXPECT_NE(c[0].items.size(), 1u);
    std::string first, second;
    // The items are joined in order with commas, so finding acct,pw shows that the password
    // directly follows the user name, without tying the test to the tags they are sent under.
    for (auto& [t0, p] : c[0].items) first += p + ",";
    for (auto& [t1, p] : c[1].items) second += p + ",";
    EXPECT_NE(first.find("acct,pw"), std::string::npos) << first;
    EXPECT_NE(second.find("user,pw"), std::string::npos) << second;
}

}  // namespace
