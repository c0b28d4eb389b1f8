// The caller-ID rules and the DID policy over one fixture: a domain with its
// numbers, an extension with its lists and fax name, an agent group, a
// service flag, a trunk with its caller ID, and one call whose object and
// primary leg the cases change.
#include "trunks/caller_id_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../log_capture.h"
#include "accounts/number_form.h"
#include "calls/call_account_services.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/test_util.h"
#include "tests/trunks/trunk_call_world.h"
#include "trunks/caller_id_assignment.h"

namespace {

using trunk_call_world::set_cells;
using trunk_call_world::table;

// The number conversion of these tests, the same for any domain. "030140" loses its 0 and becomes
// "+4930140", and "4711" becomes "+494711". A number that begins with + stays, and so does one of
// up to three characters, so the extension name "40" is not turned into an outside number. The
// test for empty comes first because at(0) needs a character.
str berlin(int32_t, const str& number) {
    if (number.empty() || number.at(0) == '+' || number.length() <= 3) return number;
    return str("+49") + (number.at(0) == '0' ? number.mid(1) : number);
}

bool flag_on = false;
// Gives the same answer for each account, so a case switches the one service flag through flag_on.
// SetUp turns it off again.
str flag_state(int32_t) { return str(flag_on ? "true" : "false"); }

// The account (users row, kind row of the same id, primary alias row of the
// same id).
void add_account(int id, const char* type, const char* name) {
    // One id serves as users row, alias row and kind row, so the "alias" and "id" cells both point
    // back to the same number. The caller fills the kind row itself where a case needs cells in
    // it.
    std::string self = std::to_string(id);
    set_cells(table(table_id::users), id, {{"type", type}, {"domain", "1"}, {"alias", self.c_str()}, {"id", self.c_str()}});
    // With an empty name no alias row is written, though the users row still points to one. That
    // is the state of the nameless account.
    if (*name) set_cells(table(table_id::user_alias), id, {{"user", self.c_str()}, {"domain", "1"}, {"name", name}});
}

// These ids also appear as text in the cells below: "11" in acdani is the group, "10" in the leg's
// ext is the extension and "5" in a trunk cell is the trunk. A change here has to be made there
// too.
constexpr int32_t extension = 10, group = 11, night = 12, other = 13, nameless = 14, trunk = 5;
// At namespace scope, the set-up lambdas of the case tables can use both without a capture and see
// the rows of the latest SetUp.
int32_t call = 0, leg = 0;  // made by each set-up (these tables make no rows on their own)

// The table-driven cases call SetUp again for each of their rows, so it has to build the whole
// world anew and must not count on being run once.
struct caller_id_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        flag_on = false;
        // The number form and the call code each have their own conversion hook. Both get the same
        // function, so that a number compares equal whichever of them converted it.
        number_form_services_to_install().to_global_number = berlin;
        call_number_services_to_install().to_global_number = berlin;
        call_account_services_to_install().srvflag_state = flag_state;
        // The numbers are stored in national form and differ in their last digits, so a result
        // shows its source: +4930100 is the domain, +4930190 its fax number, +4930140 the
        // extension, +4930170 the group and +4930999 the trunk.
        set_cells(table(table_id::domains), 1,
                  {{"name", "pbx.example"}, {"display", "Example Ltd"}, {"ani", "030100"}, {"fani", "030190"},
                   {"faxname", "Example Fax"}});
        add_account(extension, "extensions", "40");
        set_cells(table(table_id::users), extension, {{"ani", "030140"}, {"fani", "030141"}, {"acdani", "11"}});
        set_cells(table(table_id::extensions), extension, {{"faxname", "Fax 40"}});
        add_account(group, "acds", "70");
        set_cells(table(table_id::users), group, {{"ani", "030170"}});
        set_cells(table(table_id::acds), group, {{"display", "Sales"}});
        add_account(night, "srvflags", "45");
        set_cells(table(table_id::srvflags), night, {{"display", "Night"}});
        add_account(other, "extensions", "50");
        add_account(nameless, "extensions", "");
        set_cells(table(table_id::trunks), trunk,
                  {{"name", "carrier"}, {"domain", "1"}, {"remote_party", "030999"}, {"reg_display", "Carrier"}});
        // Both rows must exist before the cells are written, since the call names its leg by row
        // id.
        call = table(table_id::cobjs).new_row(false);
        leg = table(table_id::legs).new_row(false);
        set_cells(table(table_id::cobjs), call, {{"leg", std::to_string(leg).c_str()}, {"from", "\"Bob\" <sip:030777@pbx.example>"}});
        // The leg names extension 10 and no trunk, so the call counts as coming from an extension.
        // It also lets "orig-ani" give the number of extension 10 while the request is for another
        // account.
        set_cells(table(table_id::legs), leg, {{"ext", "10"}});
    }

    // A trunk of 0 asks for the rules without a trunk. The emergency mark keeps its default, and
    // the one case that needs it sets it afterwards.
    static caller_id_request request(int32_t account, int32_t on_trunk = trunk) {
        caller_id_request q;
        q.domain = 1;
        q.account = account;
        q.trunk = on_trunk;
        q.call = call;
        q.destination = str("+4930555");
        return q;
    }
};

// One row of the rule table. If found is false, number and display are not compared; the output
// must then keep what it held before the call.
struct rule_case {
    const char* what;
    const char* rules;  // the trunk's ordinary rules
    std::function<void()> setup;
    int32_t account;
    bool found;
    const char* number;
    const char* display;
    const char* logged;  // a line the evaluation logs, or ""
};

TEST_F(caller_id_fixture, rule_set_cases) {
    auto fax_call = [] { set_cells(table(table_id::cobjs), call, {{"flag", "fax"}}); };
    auto from_trunk = [] { set_cells(table(table_id::legs), leg, {{"trunk", "5"}}); };
    // This number is in global form already, so the conversion leaves it alone, and it has the 11
    // characters that length=11 asks for, the plus included.
    auto long_ani = [] { set_cells(table(table_id::users), extension, {{"ani", "+4930140123"}}); };
    auto use_group = [] { set_cells(table(table_id::extensions), extension, {{"use_acd_dp", "true"}}); };
    // Three aliases show two rules at once: "4711" is passed over because it does not begin with
    // +, and of the two that do, the first row wins.
    auto plus_alias = [] {
        set_cells(table(table_id::user_alias), 300, {{"user", "10"}, {"domain", "1"}, {"name", "4711"}});
        set_cells(table(table_id::user_alias), 301, {{"user", "10"}, {"domain", "1"}, {"name", "+4930333"}});
        set_cells(table(table_id::user_alias), 302, {{"user", "10"}, {"domain", "1"}, {"name", "+4930334"}});
    };
    auto flag_is_on = [] { flag_on = true; };
    auto nothing = [] {};
    // Blanks separate the rules; inside a rule, colons separate the conditions from the source at
    // the end. The first rule whose conditions hold and whose source answers ends the walk.
    // Comparison goes byte by byte: "+4930140" lies between "+49" and "+50", but is not below
    // "+4930", which is only its beginning, so that row moves on to dom-ani. Likewise "40" is not
    // above "9", since '4' comes before '9', so the second rule of that row applies. An empty rule
    // text selects the default set.
    const rule_case cases[] = {
        {"default set, fax call: extension's fax number and fax name", "", fax_call, extension, true, "+4930141",
         "Fax 40", "Match condition fax"},
        {"default set, ordinary call skips the fax rules", "", nothing, extension, true, "+4930140", "40",
         "Placeholder ext-ani for user 40 is +4930140"},
        {"default set, agent group's number", "", use_group, extension, true, "+4930170", "Sales",
         "Placeholder acd-ani for user 40 is +4930170"},
        {"default set, domain's fax number", "", fax_call, other, true, "+4930190", "Example Fax", ""},
        {"!from-trunk on a call from a trunk", "!from-trunk:dom-ani", from_trunk, extension, false, "", "",
         "Match condition from-trunk"},
        {"!from-trunk on a call from an extension", "!from-trunk:dom-ani", nothing, extension, true, "+4930100",
         "Example Ltd", "Using +4930100 Example Ltd"},
        {"length=11 fails on 9 characters", "var=ext-ani:length=11:ext-ani", nothing, extension, false, "", "", ""},
        {"length=11 holds on 11 characters", "var=ext-ani:length=11:ext-ani", long_ani, extension, true,
         "+4930140123", "40", ""},
        {"range ge/lt holds", "var=ext-ani:ge=+49:lt=+50:ext-ani", nothing, extension, true, "+4930140", "40", ""},
        {"range ge/lt fails", "var=ext-ani:ge=+49:lt=+4930:ext-ani dom-ani", nothing, extension, true, "+4930100",
         "Example Ltd", ""},
        {"gt/le byte order: 10 sorts before 9", "var=ext-alias:gt=9:le=99:trunk-ani var=ext-alias:lt=9:ext-alias",
         nothing, extension, true, "40", "40", ""},
        {"unknown variable compares empty", "var=bogus:eq=:dom-ani", nothing, extension, true, "+4930100",
         "Example Ltd", "Unknown variable bogus in var=bogus:eq=:dom-ani"},
        {"pattern matches the account name", "4*:trunk-ani", nothing, extension, true, "+4930999", "Carrier",
         "Placeholder trunk-ani is +4930999"},
        {"pattern fails on another account", "4*:trunk-ani", nothing, other, false, "", "", ""},
        {"pattern on a service flag that is off", "4*:trunk-ani", nothing, night, false, "", "", ""},
        {"pattern on a service flag that is on", "4*:trunk-ani", flag_is_on, night, true, "+4930999", "Carrier",
         "Match service flag 45"},
        {"ext-alias without a name still ends the walk", "ext-alias dom-ani", nothing, nameless, true, "", "", ""},
        {"ext-number: first alias beginning with +", "ext-number", plus_alias, extension, true, "+4930333", "40", ""},
        {"ext-number without such an alias", "ext-number", nothing, extension, false, "", "", ""},
        {"from: the call's From in global form", "from", nothing, extension, true, "+4930777", "Bob",
         "Placeholder from is +4930777"},
        {"source in capitals is a literal", "EXT-ANI", nothing, extension, true, "ext-ani", "", ""},
        {"condition in capitals is the keyword", "FAX:dom-fani", fax_call, extension, true, "+4930190", "Example Fax",
         "Match condition fax"},
        {"clip condition", "clip:dom-ani !clip:trunk-ani", nothing, extension, true, "+4930999", "Carrier", ""},
        {"empty rules yield nothing", "  dom-ani", nothing, extension, true, "+4930100", "Example Ltd",
         "Processing rule \n"},
        {"orig-ani from the leg's extension", "orig-ani", nothing, other, true, "+4930140", "40", ""},
    };
    for (const rule_case& c : cases) {
        // Rows change tables and the service flag, so each one starts from a fresh world. Without
        // this, the fax mark or the aliases of one row would decide the next.
        SetUp();
        log_capture log(log_category::trunk, 9);
        // The rules are written before the row's own set-up runs, and after SetUp, which would
        // wipe them.
        set_cells(table(table_id::trunks), trunk, {{"ani_regular", c.rules}});
        c.setup();
        // The output starts with marked text. A failed selection must leave both fields alone, and
        // a successful one must overwrite both, even with an empty text, as for the literal
        // "ext-ani", which has no display name.
        caller_id out{str("kept"), str("kept name")};
        bool found = select_outbound_ani(request(c.account), out);
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(text(out.number), c.found ? c.number : "kept") << c.what;
        EXPECT_EQ(text(out.display), c.found ? c.display : "kept name") << c.what;
        // An empty text means that the row makes no claim about the log, not that the log must be
        // silent.
        if (*c.logged) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.what << "\n" << log.text();
        }
    }
}

// Account 50 has no number of its own, and the case clears the domain's and the trunk's numbers,
// so no ordinary source can answer. What is left is the call's From, 030777, which is reached only
// through the trunk's set.
TEST_F(caller_id_fixture, without_a_trunk_the_default_set_has_no_from_rule) {
    set_cells(table(table_id::domains), 1, {{"ani", ""}});
    set_cells(table(table_id::trunks), trunk, {{"remote_party", ""}});
    caller_id out;
    EXPECT_FALSE(select_outbound_ani(request(other, 0), out));
    EXPECT_TRUE(select_outbound_ani(request(other, trunk), out));  // "from" closes the trunk's default set
    EXPECT_EQ(text(out.number), "+4930777");
}

TEST_F(caller_id_fixture, ext_epid_is_generated_once_and_reused) {
    set_cells(table(table_id::trunks), trunk, {{"ani_regular", "ext-epid"}});
    caller_id out;
    // The rule alone is not enough: the trunk must also have use_epid set, or the source gives
    // nothing and the walk ends without a number.
    EXPECT_FALSE(select_outbound_ani(request(extension), out));  // the trunk does not use EPIDs
    set_cells(table(table_id::trunks), trunk, {{"use_epid", "true"}});
    log_capture log(log_category::trunk, 5);
    ASSERT_TRUE(select_outbound_ani(request(extension), out));
    // The value is generated, so the case cannot name it. It reads the value back from the users
    // row, checks its length and compares the sent number and the log line with it.
    str stored = table(table_id::users).get(extension, str("epid"));
    ASSERT_EQ(stored.length(), 10);
    EXPECT_EQ(text(out.number), text(berlin(1, stored)));
    EXPECT_NE(log.text().find("Generated EPID " + text(stored) + " for user 40"), std::string::npos);
    caller_id again;
    // A second request for the same account must find the stored value. A new one would change the
    // extension's identifier from call to call.
    ASSERT_TRUE(select_outbound_ani(request(extension), again));
    EXPECT_EQ(text(table(table_id::users).get(extension, str("epid"))), text(stored));
    EXPECT_EQ(text(again.number), text(out.number));
}

// The domain has no emergency number at first, so dom-eani yields nothing and the ordinary rules
// give the trunk's number. Once e911_ani is set, the emergency rules answer by themselves:
// "0301112" becomes "+49301112".
TEST_F(caller_id_fixture, emergency_rules_fall_back_to_the_ordinary_set) {
    set_cells(table(table_id::trunks), trunk, {{"ani_emergency", "dom-eani"}, {"ani_regular", "trunk-ani"}});
    log_capture log(log_category::trunk, 4);
    caller_id_request q = request(extension);
    q.emergency = true;
    caller_id out;
    ASSERT_TRUE(select_outbound_ani(q, out));
    EXPECT_EQ(text(out.number), "+4930999");
    EXPECT_NE(log.text().find("No ANI found for emergency call, trying regular ANI"), std::string::npos);
    set_cells(table(table_id::domains), 1, {{"e911_ani", "0301112"}});
    // The output still holds the number of the first call, so the check below also shows that a
    // new selection replaces it.
    ASSERT_TRUE(select_outbound_ani(q, out));
    EXPECT_EQ(text(out.number), "+49301112");
}

// One row of the policy table. The domain's policy goes into its didr cell and the system's into
// the registry setting. An empty logged text is a claim here, unlike in the rule table: no policy
// line may appear.
struct policy_case {
    const char* what;
    const char* domain_policy;
    const char* system_policy;
    std::function<void()> setup;
    const char* number;
    const char* display;
    const char* logged;
};

// Writes an alias row of type "did", which the policies look up. An empty on_trunk gives a number
// that belongs to a domain but to no trunk.
void did(int row, const char* name, const char* domain, const char* on_trunk, const char* display = "") {
    set_cells(table(table_id::user_alias), row,
              {{"name", name}, {"type", "did"}, {"domain", domain}, {"trunk", on_trunk}, {"display", display}});
}

TEST_F(caller_id_fixture, did_policy_cases) {
    // The numbers are stored in global form because the policy compares them with the chosen
    // number after conversion, which is +4930140 in each row.
    auto did_elsewhere = [] { did(400, "+4930140", "2", ""); };
    auto did_here = [] { did(400, "+4930140", "1", ""); };
    auto no_domain_ani = [] { set_cells(table(table_id::domains), 1, {{"ani", ""}}); };
    auto domain_ani_list = [] { set_cells(table(table_id::domains), 1, {{"ani", "030100 fax:030190"}}); };
    auto trunk_did = [] { did(400, "+4930140", "1", "5"); };
    auto trunk_other_did = [] { did(400, "+4930555", "1", "5", "Line 5"); };
    // The trunk's first alias has no name, and the second would be usable. Only the first is
    // considered, so the chosen number stays although +4930555 is there.
    auto trunk_nameless = [] {
        set_cells(table(table_id::user_alias), 400, {{"name", ""}, {"trunk", "5"}});
        did(401, "+4930555", "1", "5");
    };
    auto nothing = [] {};
    // A replacement is taken as it is stored: the domain's number comes out as "030100", not as
    // "+4930100", and a list such as "030100 fax:030190" comes out whole. An empty result occurs
    // only under the "system" policy, which has no default to offer.
    const policy_case cases[] = {
        {"no policy: free", "", "", nothing, "+4930140", "40", ""},
        {"system: a DID of another domain stays", "system", "", did_elsewhere, "+4930140", "40", ""},
        {"system: no DID anywhere empties", "system", "", nothing, "", "", "ANI +4930140 is not found in the system"},
        {"domain: a DID of the domain stays", "domain", "", did_here, "+4930140", "40", ""},
        {"domain: a DID elsewhere takes the domain's number", "domain", "", did_elsewhere, "030100", "Example Ltd",
         "ANI +4930140 is not assigned to tenant, using default ANI 030100 instead"},
        // (after another line: the log folds a line that repeats the one before)
        {"system setting used when the domain has none", "", "system", nothing, "", "",
         "ANI +4930140 is not found in the system"},
        {"domain: without a domain number the number stays", "domain", "", no_domain_ani, "+4930140", "40", ""},
        {"domain: the whole list text", "domain", "", domain_ani_list, "030100 fax:030190", "Example Ltd",
         "using default ANI 030100 fax:030190 instead"},
        {"trunk: a DID of the trunk stays", "trunk", "", trunk_did, "+4930140", "40", ""},
        {"trunk: the trunk's first alias instead", "trunk", "", trunk_other_did, "+4930555", "Line 5",
         "ANI +4930140 is not assigned to trunk carrier, using +4930555 instead"},
        {"trunk: a first alias without a name changes nothing", "trunk", "", trunk_nameless, "+4930140", "40", ""},
        {"trunk: no alias at all, the domain's default", "trunk", "", nothing, "030100", "Example Ltd",
         "ANI +4930140 is not assigned to trunk carrier, using tenant default ANI 030100 instead"},
    };
    for (const policy_case& c : cases) {
        SetUp();
        // With this one rule each row enters the policy step with the same candidate, +4930140 and
        // display "40", so any difference in the result comes from the policy.
        set_cells(table(table_id::trunks), trunk, {{"ani_regular", "ext-ani"}});
        set_cells(table(table_id::domains), 1, {{"didr", c.domain_policy}});
        // The empty value is written too, so that each row states the system setting itself and
        // "system" from one row cannot act on the next.
        ctrl_write_registry(setting_didr, str(c.system_policy), false);
        c.setup();
        log_capture log(log_category::trunk, 4);
        caller_id out;
        // The result tells whether the rules found a number, not whether the policy accepted it:
        // it is true even for the rows where the policy empties the number.
        EXPECT_TRUE(check_ani_assignment(request(extension), out)) << c.what;
        EXPECT_EQ(text(out.number), c.number) << c.what;
        EXPECT_EQ(text(out.display), c.display) << c.what;
        if (*c.logged) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.what << "\n" << log.text();
        } else {
            // The policy's messages contain "ANI " followed by the number, so a row that keeps its
            // number must log no such text.
            EXPECT_EQ(log.text().find("ANI "), std::string::npos) << c.what << "\n" << log.text();
        }
    }
}

// Extension 10 has only the alias "40", so ext-number finds nothing and the result is false. The
// trunk policy still runs, finds no alias of the trunk and falls to the domain's number. A caller
// that looks at the result alone would miss that the output is filled.
TEST_F(caller_id_fixture, nothing_found_still_gets_the_policy_default) {
    set_cells(table(table_id::trunks), trunk, {{"ani_regular", "ext-number"}});
    set_cells(table(table_id::domains), 1, {{"didr", "trunk"}});
    caller_id out;
    EXPECT_FALSE(check_ani_assignment(request(extension), out));
    EXPECT_EQ(text(out.number), "030100");
}

}  // namespace
