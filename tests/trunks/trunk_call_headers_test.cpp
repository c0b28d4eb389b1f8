// The variables of an outgoing trunk call and the header values built from
// the trunk's templates, over one fixture call that the cases vary: an
// extension with and without its own parameters, a trunk with a
// registration user and a registrar host:port, an emergency fax call, a call
// that came in over a trunk and goes out again, DISA, the script branch, and
// values with line breaks that must never become header lines.
#include "trunks/trunk_call_headers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/log.h"
#include "db/schema.h"
#include "../log_capture.h"
#include "trunk_call_world.h"

namespace {

using namespace trunk_call_world;

// The users, user_alias and extensions rows all get number 10, and trunk 5 differs from the trunk
// 6 that the cases put on the incoming leg, so an incoming trunk can't be mistaken for the
// outgoing one.
constexpr int32_t extension = 10, trunk = 5;
int32_t call = 0, leg = 0;  // made by each set-up (these tables make no rows on their own)

// SetUp has to stay repeatable: gtest runs it before the test body, and variable_cases runs it
// again for each case so that cells changed by one case don't reach the next.
struct headers_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        install_berlin_numbering();
        // The own number 030100 is a national one: with country 49 and area 30 the cases expect
        // +4930100 from it. The domain's parm1 to parm3 are the fallback for an extension's own
        // parameters.
        set_cells(table(table_id::domains), 1,
                  {{"name", "pbx.example"}, {"display", "Example Ltd"}, {"ani", "030100"}, {"parm1", "d1"},
                   {"parm2", "d2"}, {"parm3", "d3"}, {"country_code", "49"}, {"area_code", "30"}});
        // Only param1 is filled, so ext-param1 is own1 while ext-param2 and ext-param3 fall back
        // to the domain's d2 and d3. The alias name 40, not the account's 10, is what the expected
        // URIs show.
        set_cells(table(table_id::users), extension,
                  {{"type", "extensions"}, {"domain", "1"}, {"alias", "10"}, {"id", "10"}, {"ani", "030140"},
                   {"param1", "own1"}});
        set_cells(table(table_id::user_alias), extension, {{"user", "10"}, {"domain", "1"}, {"name", "40"}});
        set_cells(table(table_id::extensions), extension, {{"first_name", "Alice"}});
        // The registrar carries a port on purpose: trunk-host must come out as sip.carrier.test
        // and trunk-port as 5070, while trunk-uri keeps both. The password is there so that the
        // log test has a value to look for.
        set_cells(table(table_id::trunks), trunk,
                  {{"name", "carrier"}, {"domain", "1"}, {"glob", "plus"}, {"reg_user", "4930100"},
                   {"reg_registrar", "sip.carrier.test:5070"}, {"reg_display", ""}, {"reg_pass", "secret"},
                   {"remote_party", "030999"}, {"icid", "icid-1"}, {"ani_regular", "ext-ani"}});
        // Both row numbers are needed before the cells are written, because the call refers to its
        // leg by number, passed as text.
        call = table(table_id::cobjs).new_row(false);
        leg = table(table_id::legs).new_row(false);
        set_cells(table(table_id::cobjs), call,
                  {{"leg", std::to_string(leg).c_str()},
                   {"from", "\"Alice\" <sip:40@pbx.example>"},
                   {"to", "<sip:030555@pbx.example>"}});
        set_cells(table(table_id::legs), leg, {{"ext", "10"}, {"cid", "call-1@pbx"}, {"from", "<sip:40@pbx.example>"}});
    }

    // Reads the current call row, so it has to be called after SetUp; a request kept from before
    // would name a row of the old tables. Account 0 stands for a call without a calling account,
    // where the caller's details come from the call's From.
    static trunk_call_request request(int32_t account = extension) {
        trunk_call_request q;
        q.trunk = trunk;
        q.domain = 1;
        q.account = account;
        q.call = call;
        q.destination = str("sip:030555@sip.carrier.test");
        return q;
    }
};

// The expected pairs are not owned by the struct. They last as long as the cases array because
// they are written directly in its initialiser; a variable_case copied out of that scope would be
// left with dangling entries.
struct variable_case {
    const char* what;
    std::function<void()> setup;
    int32_t account;
    std::initializer_list<std::pair<const char*, const char*>> expected;  // nullptr value: must be missing
    bool blocked = false;
};

TEST_F(headers_fixture, variable_cases) {
    // These set-up functions capture nothing and read call and leg when they run, so they see the
    // rows made by the SetUp just before them, not those present when the table of cases was
    // built.
    auto nothing = [] {};
    // Used with blocked set to true, yet clip and fax are both expected to be false: the emergency
    // priority overrides the withheld number as well as the fax flag.
    auto emergency_fax = [] { set_cells(table(table_id::cobjs), call, {{"priority", "911"}, {"flag", "fax"}}); };
    // An empty ext and a trunk number on the leg make the call count as coming from a trunk. The
    // leg's From then supplies the number: 0301234567 becomes +49301234567 in from-uri.
    auto from_outside = [] {
        set_cells(table(table_id::legs), leg, {{"ext", ""}, {"trunk", "6"}, {"from", "<sip:0301234567@out.test>"}});
    };
    // The leg is the same as in from_outside; only the disa flag differs. It turns from-uri away
    // from the leg's 0301234567 to user 40 of the call's own From.
    auto disa = [] {
        set_cells(table(table_id::legs), leg, {{"ext", ""}, {"trunk", "6"}, {"from", "<sip:0301234567@out.test>"}});
        set_cells(table(table_id::cobjs), call, {{"flag", "disa"}});
    };
    auto no_user = [] { set_cells(table(table_id::trunks), trunk, {{"reg_user", ""}, {"reg_display", "Carrier"}}); };
    auto no_registrar = [] { set_cells(table(table_id::trunks), trunk, {{"reg_user", ""}, {"reg_registrar", ""}}); };
    // The location is reached through the calling user's row, so this case needs an account. No
    // city is stored, and location-city is expected to be present but empty, whereas without an
    // account location-name is missing altogether.
    auto location = [] {
        int row = table(table_id::locations).new_row(false);
        set_cells(table(table_id::locations), row, {{"domain", "1"}, {"name", "HQ"}, {"url", "https://loc.test/7"}});
        set_cells(table(table_id::users), extension, {{"location", std::to_string(row).c_str()}});
        set_cells(table(table_id::cobjs), call, {{"priority", "911"}});
        set_cells(table(table_id::trunks), trunk, {{"pidflo", "true"}});
    };
    // The stored From holds backslash-escaped quotes. ext-display must give the bare text Al "x",
    // and the variables that build a whole address must escape it again, or the inner quote would
    // end the display name early.
    auto quoting = [] {
        set_cells(table(table_id::cobjs), call, {{"from", "\"Al \\\"x\\\"\" <sip:40@pbx.example>"}});
    };
    // A case lists just the variables it is about; others that are built go unchecked.
    const variable_case cases[] = {
        {"destination and domain", nothing, extension,
         {{"open", "{"}, {"close", "}"}, {"replacement", "sip:030555@sip.carrier.test"},
          {"global-uri-number", "+4930555"}, {"local-uri-number", "+4930555"},
          {"request-uri", "sip:+4930555@sip.carrier.test"}, {"domain", "pbx.example"},
          {"domain-display", "Example Ltd"}, {"domain-param2", "d2"}, {"dom-ani", "+4930100"},
          {"dom-ani-e164", "4930100"}, {"dom-ani-plus", "+4930100"}, {"dom-ani-row", "100"},
          {"dom-ani-nanpa", "0114930100"}, {"orig-ioi", "pbx.example"}}},
        {"extension with and without own parameters", nothing, extension,
         {{"ext-user", "40"}, {"ext-uri", "sip:40@pbx.example"}, {"ext-display", "Alice"}, {"ext-param1", "own1"},
          {"ext-param2", "d2"}, {"ext-param3", "d3"}, {"ext-ani-raw", "+4930140"}, {"ext-ani-cnam", "Alice"},
          {"ext-ani", "+4930140"}, {"ext", "\"Alice\" <sip:40@pbx.example>"}}},
        {"no calling account: From of the call", nothing, 0,
         {{"ext-user", "40"}, {"ext-uri", "sip:40@pbx.example"}, {"ext-display", "Alice"}, {"ext-param1", "d1"},
          {"location", "false"}, {"location-name", nullptr}}},
        {"trunk with user and registrar host:port", nothing, extension,
         {{"trunk-uri", "4930100@sip.carrier.test:5070"}, {"trunk-host", "sip.carrier.test"}, {"trunk-port", "5070"},
          {"trunk", "<4930100@sip.carrier.test:5070>"}, {"trunk-password", "secret"}, {"trunk-ani", "030999"},
          {"icid-value", "icid-1"}, {"ip-address", "{x-pre-adr}"}, {"in-reply-to", "call-1@pbx"}}},
        {"trunk without user, with display", no_user, extension,
         {{"trunk-uri", "sip.carrier.test:5070"}, {"trunk", "\"Carrier\" <sip.carrier.test:5070>"}}},
        {"trunk without user and registrar: the caller at the domain", no_registrar, extension,
         {{"trunk-uri", ""}, {"trunk", ""}, {"from", "\"Alice\" <sip:+4930140@pbx.example>"}}},
        {"ordinary call", nothing, extension,
         {{"fax", "false"}, {"clip", "false"}, {"emergency", "false"}, {"disa", "false"}, {"from-trunk", "false"},
          {"from-extension", "true"}}},
        {"withheld caller", nothing, extension, {{"clip", "true"}}, true},
        {"emergency fax call", emergency_fax, extension,
         {{"fax", "false"}, {"clip", "false"}, {"emergency", "true"}}, true},
        {"name-addr families", nothing, extension,
         {{"from-display", "Alice"}, {"from-user-raw", "40"}, {"from-user", "40"}, {"from-host", "pbx.example"},
          {"from-scheme", "sip"}, {"from-number", nullptr}, {"to-number", "+4930555"},
          {"to-uri", "sip:+4930555@pbx.example;user=phone"}, {"to-port", ""},
          {"ppi-scheme", "sip"}, {"ppi-user-raw", ""}, {"ppi-display", ""},
          {"from", "\"Alice\" <sip:+4930140@sip.carrier.test:5070>"}, {"ani-raw", "+4930140"},
          {"ani-cnam", "Alice"}, {"ani-e164", "4930140"}}},
        {"call from outside sent out again", from_outside, 0,
         {{"from-trunk", "true"}, {"from-extension", "false"},
          {"from-uri", "sip:+49301234567@pbx.example;user=phone"}}},
        {"DISA call uses the From user", disa, 0,
         {{"disa", "true"}, {"from-uri", "sip:40@pbx.example;user=phone"}}},
        {"location of an emergency call", location, extension,
         {{"location", "true"}, {"location-name", "HQ"}, {"location-url", "https://loc.test/7"},
          {"location-geo", "https://loc.test/7"}, {"location-city", ""}}},
        {"quoted display names escaped", quoting, 0,
         {{"ext-display", "Al \"x\""}, {"ext", "\"Al \\\"x\\\"\" <sip:40@pbx.example>"},
          {"from-noclip", "\"Al \\\"x\\\"\" <sip:40@pbx.example;user=phone>"}}},
    };
    for (const variable_case& c : cases) {
        // The order matters: fresh tables, then the case's changes, then the request, which copies
        // the new call number.
        SetUp();
        c.setup();
        trunk_call_request q = request(c.account);
        q.blocked = c.blocked;
        // A new map for each case, so that a variable left from an earlier one can't upset the
        // checks for missing names.
        header_variables v;
        build_header_variables(q, v);
        for (const auto& [name, value] : c.expected) {
            auto found = v.find(str(name));
            // A missing variable and an empty one are different results: nullptr asks for no
            // entry, "" for an entry with empty text.
            if (value == nullptr) {
                EXPECT_TRUE(found == v.end()) << c.what << ": " << name;
                continue;
            }
            // Has to be an ASSERT, since the next line dereferences the iterator.
            ASSERT_TRUE(found != v.end()) << c.what << ": " << name;
            EXPECT_EQ(text(found->second), value) << c.what << ": " << name;
        }
    }
}

TEST_F(headers_fixture, template_outputs) {
    // The two conditions are opposites: the ifn block stays when clip is not true, the if block
    // when it is. An open call thus gets an asserted identity and no privacy value, a withheld one
    // gets "id" and no identity.
    set_cells(table(table_id::trunks), trunk,
              {{"hpai", "{ifn clip true}<sip:{ext-ani}@{trunk-host}>{fin clip true}"},
               {"hpr", "{if clip true}id{fi clip true}"},
               {"hcv", "icid-value={icid-value};orig-ioi={orig-ioi}"},
               {"user_defined_hdr", "X-Trunk: {trunk-user}"},
               {"outbound_proxy", "proxy.carrier.test:5080"},
               {"hd", "{rfc-trunk}"}});
    // User 40, port 5062 and a parameter let the check tell the parts apart: the user becomes
    // +4930140, the host and port become the registrar's sip.carrier.test:5070, and
    // reason=unconditional survives.
    set_cells(table(table_id::cobjs), call, {{"diversion", "<sip:40@pbx.example:5062>;reason=unconditional"}});
    for (bool blocked : {false, true}) {
        trunk_call_request q = request();
        q.blocked = blocked;
        trunk_headers h;
        build_trunk_headers(q, h);
        // The default From template names the call's From family.
        EXPECT_EQ(text(h.from), "\"Alice\" <sip:40@pbx.example;user=phone>");
        EXPECT_EQ(text(h.to), "<sip:+4930555@pbx.example;user=phone>");
        EXPECT_EQ(text(h.pai), blocked ? "" : "<sip:+4930140@sip.carrier.test>");
        EXPECT_EQ(text(h.privacy), blocked ? "id" : "");
        EXPECT_EQ(text(h.charging_vector), "icid-value=icid-1;orig-ioi=pbx.example");
        EXPECT_EQ(text(h.other), "X-Trunk: 4930100");
        // The proxy is stored without a scheme; sip: is put in front.
        EXPECT_EQ(text(h.outbound), "sip:proxy.carrier.test:5080");
        // The registrar text is the host; the Diversion's own port goes.
        EXPECT_EQ(text(h.diversion), "<sip:+4930140@sip.carrier.test:5070>;reason=unconditional");
        // No hru is set in this test, so the user stays 030555 as dialled, and the host is the
        // domain's name, not the sip.carrier.test of the request's destination.
        EXPECT_EQ(text(h.request_uri), "sip:030555@pbx.example");
        EXPECT_EQ(text(h.ppi), "");
        EXPECT_EQ(text(h.geolocation), "");
    }
}

TEST_F(headers_fixture, request_uri_and_diversion_forms) {
    set_cells(table(table_id::trunks), trunk, {{"hru", "{local-uri-number}@{trunk-host}"}, {"hd", "{rfc}"}});
    set_cells(table(table_id::cobjs), call, {{"diversion", "<sip:40@pbx.example>"}});
    trunk_headers h;
    build_trunk_headers(request(), h);
    EXPECT_EQ(text(h.request_uri), "sip:+4930555@sip.carrier.test");
    EXPECT_EQ(text(h.diversion), "<sip:40@pbx.example>");
    // A bare user gets the name of domain 1 as host, and an address with a host is kept. In "bob@"
    // nothing follows the @, so the whole text counts as the user and its @ is escaped as %40.
    EXPECT_EQ(text(destination_sip_uri(str("4711"), 1)), "sip:4711@pbx.example");
    EXPECT_EQ(text(destination_sip_uri(str("bob@other.test"), 1)), "sip:bob@other.test");
    EXPECT_EQ(text(destination_sip_uri(str("bob@"), 1)), "sip:bob%40@pbx.example");
}

TEST_F(headers_fixture, values_with_line_breaks_are_never_sent) {
    log_capture log(log_category::trunk, 3);
    set_cells(table(table_id::cobjs), call,
              {{"from", "\"Mallory\" <sip:40@pbx.example>"}, {"diversion", "<sip:x@y>\r\nX-Evil: 1"}});
    // The line break enters through a name that users can fill in, and reaches two headers by way
    // of {ext-display}: the preferred identity and the further headers.
    set_cells(table(table_id::extensions), extension, {{"first_name", "Eve\r\nX-Evil: 1"}});
    set_cells(table(table_id::trunks), trunk,
              {{"hppi", "\"{ext-display}\" <sip:{ext-user}@t>"}, {"user_defined_hdr", "X-Name: {ext-display}"},
               {"hd", "{rfc}"}});
    // Written with an explicit length of 3, because set_cells takes C strings and would stop at
    // the zero byte, storing just "a".
    table(table_id::trunks).set(trunk, str("hcv"), str("a\0b", 3), db_write::none);
    trunk_headers h;
    build_trunk_headers(request(), h);
    EXPECT_EQ(text(h.other), "");
    EXPECT_EQ(text(h.diversion), "");
    EXPECT_EQ(text(h.charging_vector), "");
    // Unlike the three headers above, this one need not be empty; it is only required to hold no
    // line feed.
    EXPECT_EQ(h.ppi.find(str("\n")), -1) << text(h.ppi);
    EXPECT_NE(log.text().find("Header further headers for trunk carrier not sent"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Header Diversion for trunk carrier not sent"), std::string::npos);
}

TEST_F(headers_fixture, variables_log_leaves_out_the_trunk_password) {
    log_capture log(log_category::trunk, 9);
    trunk_headers h;
    build_trunk_headers(request(), h);
    std::string all;
    // Text and attachment are both collected, so a password in either would be found.
    for (const log_entry& e : global_log().entries) all += text(e.text) + "\n" + text(e.attachment) + "\n";
    // This check comes first for a reason: it proves that the variables were logged at all.
    // Without it the two searches for the password would also pass on an empty log.
    EXPECT_NE(all.find("Variables for carrier\n{\n  \"ani\":\"+4930140\",\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("trunk-password"), std::string::npos);
    EXPECT_EQ(all.find("secret"), std::string::npos);
}

// Checks what the script is handed: the caller's number in global form, but the destination user
// as dialled. script_answer calls it for these checks and ignores the returned text.
str scripted_headers(const trunk_script_call& c) {
    EXPECT_EQ(text(c.ani), "+4930140");
    EXPECT_EQ(text(c.destination_user), "030555");
    return str();
}
trunk_script_answer script_answer(const trunk_script_call& c) {
    scripted_headers(c);
    trunk_script_answer a;
    // Marks the answer as the script's own, so the templates are left out. X-Other is a name that
    // must not find its way into the further headers.
    a.handled = true;
    a.values = {{str("From"), str("<sip:script@t>")}, {str("URI"), str("sip:1@t")}, {str("X-Other"), str("no")}};
    return a;
}

TEST_F(headers_fixture, a_trunk_with_a_script_takes_only_its_answer) {
    set_cells(table(table_id::trunks), trunk, {{"code", "headers()"}, {"hpai", "<sip:x@y>"}});
    trunk_headers h;
    build_trunk_headers(request(), h);  // no script engine: nothing
    EXPECT_EQ(text(h.from), "");
    EXPECT_EQ(text(h.pai), "");
    // The hook is shared by the whole test program, so it is taken out again right after the
    // build; otherwise later tests would run with this script.
    trunk_header_services_to_install().js_trunk_call_headers = script_answer;
    build_trunk_headers(request(), h);
    trunk_header_services_to_install().js_trunk_call_headers = nullptr;
    EXPECT_EQ(text(h.from), "<sip:script@t>");
    EXPECT_EQ(text(h.request_uri), "sip:1@t");
    EXPECT_EQ(text(h.pai), "");
    EXPECT_EQ(text(h.other), "");
}

}  // namespace

namespace {

// Leaves handled at its default and gives no values, in contrast to script_answer.
trunk_script_answer refused_script(const trunk_script_call&) { return {}; }

}  // namespace

// A trunk whose script the engine refuses (its code names no usable file)
// gets its own header templates.
TEST_F(headers_fixture, a_refused_script_leaves_the_templates) {
    // Having an engine that refuses differs from having none: with no hook installed a trunk with
    // code gets empty headers, here it gets its hpai text and a From, although the test sets no
    // From template.
    set_cells(table(table_id::trunks), trunk, {{"code", "../x"}, {"hpai", "<sip:x@y>"}});
    trunk_headers h;
    trunk_header_services_to_install().js_trunk_call_headers = refused_script;
    build_trunk_headers(request(), h);
    trunk_header_services_to_install().js_trunk_call_headers = nullptr;
    EXPECT_EQ(text(h.pai), "<sip:x@y>");
    EXPECT_NE(text(h.from), "");
}
