// Who is calling: loopback, trunks with and without associated addresses,
// local phones, the caller header a trunk names, cell-phone and Teams
// association, and the address-book name of a caller.
#include <gtest/gtest.h>

#include "calls/call_account_services.h"
#include "calls/caller_identification.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Domain 1 "example.com": extensions 100 (10), 200 (20, a Teams user), the
// auto attendant 300 (30), the cell-phone owner 50.  Domain 2
// "other.com": extension 40 with the alias +3312345.
int32_t ident_domain(const str& host) { return host == "example.com" ? 1 : host == "other.com" ? 2 : 0; }
// Names match in any case, and 0 means not found. Account 50 has no name here, so it can only be
// reached through its row in the cells table.
int32_t ident_find(int32_t domain, const str& name) {
    str n = name.to_lower();
    if (domain == 1) return n == "100" ? 10 : n == "200" ? 20 : n == "300" ? 30 : 0;
    return domain == 2 && n == "400" ? 40 : 0;
}
// The one number known across domains: account 40 under the alias id 41. Its domain is 2, so a
// lookup that ends here moves a call out of domain 1.
found_account ident_global(const str& name) { return name == "+3312345" ? found_account{40, 41} : found_account{}; }
int32_t ident_account_domain(int32_t account) { return account == 40 ? 2 : account == 0 ? 0 : 1; }
// The auto attendant 30 is left out, which is what keeps it from being taken for a calling phone
// or given an address-book name.
bool ident_extension(int32_t account) { return account == 10 || account == 20 || account == 40 || account == 50; }
// Only account 20 is marked for Teams; extension 100 has an empty "euse" and serves as the
// counterexample.
str ident_setting(int32_t account, const str& column) {
    return account == 20 && column == "euse" ? str("teams") : str();
}
// The inverse of ident_local for German numbers: "01709999" becomes "+491709999" and back. Numbers
// without a leading 0 are returned as they are.
str ident_global_number(int32_t, const str& number) {
    return number.at(0) == '0' ? "+49" + number.mid(1) : number;
}
str ident_local(int32_t, const str& number) { return number.left(3) == "+49" ? "0" + number.mid(3) : number; }
// The entry exists for account 10 and the global form only, so a lookup with "030777" would find
// nothing.
int32_t ident_book(int32_t, int32_t account, const str& number) { return account == 10 && number == "+4930777" ? 5 : 0; }
str ident_book_name(int32_t entry) { return entry == 5 ? str("Dora Book") : str(); }

struct caller_identification_fixture : testing::Test {
    int32_t plain_trunk = 0, aadr_trunk = 0, global_trunk = 0, teams_trunk = 0;

    // The tables must exist before the rows below are added, and the registry is reset so that a
    // setting written by another test cannot steer the classification.
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        call_account_services& a = call_account_services_to_install();
        a.find_domain = ident_domain;
        a.find_account_global = ident_global;
        a.account_is_extension = ident_extension;
        a.account_setting = ident_setting;
        a.find_address_book_entry = ident_book;
        a.address_book_display_name = ident_book_name;
        call_number_services& n = call_number_services_to_install();
        n.to_global_number = ident_global_number;
        n.to_local_number = ident_local;
        db_account_services& d = db_account_services_to_install();
        d.find_account = ident_find;
        d.account_domain = ident_account_domain;

        // The account functions above answer with domains 1 and 2, so rows are added until both
        // ids exist.
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(2)) domains.new_row(false);
        domains.set(1, str("trust_callerid"), str("true"), db_write::none);
        db_table& cells = memory_table(table_id::cells);
        // Two rows share one number. The first belongs to account 40 of domain 2 and must be
        // passed over, so a search that stops at the first matching number would miss account 50.
        int c1 = cells.new_row(false), c2 = cells.new_row(false);
        cells.set(c1, str("number"), str("+491709999"), db_write::none);
        cells.set(c1, str("user"), str("40"), db_write::none);  // another domain's user
        cells.set(c2, str("number"), str("+491709999"), db_write::none);
        cells.set(c2, str("user"), str("50"), db_write::none);
        // The four trunks all belong to domain 1 and differ in one column at most, so a differing
        // result can be put down to that column.
        plain_trunk = trunk({});
        aadr_trunk = trunk({{"aadr", "10.0.0.1"}});
        global_trunk = trunk({{"global", "true"}});
        // Upper case on purpose: the flag has to count as set whatever its case.
        teams_trunk = trunk({{"teams", "TRUE"}});
    }
    // The call hooks are replaced whole, while of the db hooks only the two set here are cleared
    // and the rest are left as they were.
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        call_number_services_to_install() = call_number_services{};
        db_account_services_to_install().find_account = nullptr;
        db_account_services_to_install().account_domain = nullptr;
    }
    // Adds a trunk row of domain 1 with the given extra columns and returns its id, which is also
    // how a call record names its trunk.
    static int32_t trunk(std::initializer_list<std::pair<const char*, const char*>> cells) {
        db_table& trunks = memory_table(table_id::trunks);
        int id = trunks.new_row(false);
        trunks.set(id, str("domain"), str("1"), db_write::none);
        for (auto& [c, v] : cells) trunks.set(id, str(c), str(v), db_write::none);
        return id;
    }
};

TEST_F(caller_identification_fixture, calls_are_classified_by_route_and_caller) {
    struct ident_case {
        const char* name;
        const char* trunk;  // "lo", "plain", "aadr", "global" or ""
        const char* from;
        const char* to;
        const char* called;
        const char* ppi;
        const char* ext_field;
        int32_t domain;
        int32_t account;
        // Whether the result should carry the trunk's id. It is false for a local phone that came
        // in over the plain trunk, because the call then counts as the extension's own.
        bool trunk_set;
        bool loopback;
        // Which header the caller was taken from, or "extension" when a local phone was
        // recognised; empty when nobody was identified.
        const char* source;
        const char* caller_user;
    };
    // Pairs of cases differ in one point. With associated addresses a From of extension 100
    // remains a trunk call with account 0; without them a PPI naming 100 makes it account 10. The
    // cell phone lies between: "01709999" leads to account 50, yet the trunk stays set. On the
    // global trunk the domain comes from the dialled number, 2 for +3312345 and 0 for an unknown
    // one, not from the trunk's own domain 1.
    const ident_case cases[] = {
        {"loopback to a global number of another domain", "lo", "<sip:100@example.com>", "<sip:+3312345@pbx>",
         "sip:+3312345@pbx", "", "", 2, 0, false, true, "from", "100"},
        {"loopback to an unknown host", "lo", "<sip:100@example.com>", "<sip:100@pbx>", "sip:100@nowhere", "", "", 0,
         0, false, false, "", ""},
        {"loopback into a domain", "lo", "<sip:100@example.com>", "<sip:200@x>", "sip:200@Example.COM", "", "", 1, 0,
         false, true, "from", "100"},
        {"associated addresses: an extension's From is still a trunk call", "aadr", "<sip:100@example.com>",
         "<sip:200@x>", "sip:200@x", "", "", 1, 0, true, false, "from", "100"},
        {"no associated addresses: a local caller is the extension", "plain", "<sip:0301234@gw>", "<sip:200@x>",
         "sip:200@x", "<sip:100@example.com>", "", 1, 10, false, false, "extension", "100"},
        {"ext_field from: the PPI of another extension is ignored", "", "<sip:100@example.com>", "<sip:300@x>",
         "sip:300@x", "<sip:200@example.com>", "from", 1, 10, false, false, "extension", "100"},
        {"the PPI names the phone's extension", "", "<sip:100@example.com>", "<sip:300@x>", "sip:300@x",
         "<sip:200@example.com>", "", 1, 20, false, false, "extension", "200"},
        {"an auto attendant is no calling phone", "", "<sip:300@example.com>", "<sip:100@x>", "sip:100@x", "", "", 0,
         0, false, false, "", ""},
        {"a trunk call from an unknown caller", "plain", "<sip:0301234@gw>", "<sip:100@x>", "sip:100@x", "", "", 1, 0,
         true, false, "from", "0301234"},
        {"a cell phone of the domain's user", "plain", "<sip:01709999@gw>", "<sip:100@x>", "sip:100@x", "", "", 1, 50,
         true, false, "from", "01709999"},
        {"a global trunk takes the destination's domain", "global", "<sip:0301234@gw>", "<sip:+3312345@x>",
         "sip:+3312345@x", "", "", 2, 0, true, false, "from", "0301234"},
        {"a global trunk without destination", "global", "<sip:0301234@gw>", "<sip:+4930666@x>", "sip:+4930666@x", "",
         "", 0, 0, true, false, "from", "0301234"},
    };
    for (const ident_case& c : cases) {
        // Written for each case, the empty value too, so that "from" does not stay in force after
        // the one case that uses it.
        ctrl_write_registry(setting_ext_field, str(c.ext_field), false);
        incoming_call_record r;
        str kind(c.trunk);
        // Only real trunks get an id; "lo" and "" both give 0 and are told apart on the next line,
        // where "lo" is passed as text.
        int32_t id = kind == "plain" ? plain_trunk : kind == "aadr" ? aadr_trunk : kind == "global" ? global_trunk : 0;
        r.trunk = kind == "lo" ? str("lo") : id ? str(id, 0) : str();
        r.from = c.from;
        r.to = c.to;
        r.called_uri = c.called;
        r.ppi = c.ppi;
        identified_caller out;
        identify_caller(r, out);
        EXPECT_EQ(out.domain, c.domain) << c.name;
        EXPECT_EQ(out.account, c.account) << c.name;
        // Compares with 0 where the trunk must not be reported, even if the call came in on one.
        EXPECT_EQ(out.trunk, c.trunk_set ? id : 0) << c.name;
        EXPECT_EQ(out.loopback, c.loopback) << c.name;
        EXPECT_EQ(out.source, c.source) << c.name;
        // The user part stays as the phone or trunk sent it: "0301234" is not turned into its
        // global form here.
        EXPECT_EQ(out.caller.uri().get_user(), c.caller_user) << c.name;
    }
}

TEST_F(caller_identification_fixture, trunk_caller_header_by_from_source) {
    // One trunk is used throughout and only its "from_source" changes. Each header carries a
    // different user, 1 to 4, so the user alone shows which header was chosen.
    struct source_case {
        const char* from_source;
        bool with_identities;
        const char* script_name;
        const char* source;
        const char* user;
        const char* display;
    };
    const source_case cases[] = {
        {"pai", false, "", "from", "1", "F"},  // no PAI: From
        {"pai", true, "", "pai", "2", "A"},
        {"ppi", true, "", "ppi", "3", "P"},
        {"rpi", true, "", "rpi", "4", "R"},
        {"other", true, "", "from", "1", "F"},
        {"pai", true, "Script Name", "pai", "2", "Script Name"},
    };
    db_table& trunks = memory_table(table_id::trunks);
    for (const source_case& c : cases) {
        trunks.set(plain_trunk, str("from_source"), str(c.from_source), db_write::none);
        incoming_call_record r;
        r.from = "\"F\" <sip:1@gw>;tag=f";
        // Without these headers a trunk set to "pai" has to fall back to From, as it does for a
        // value it does not know.
        if (c.with_identities) {
            r.pai = "\"A\" <sip:2@gw>";
            r.ppi = "\"P\" <sip:3@gw>";
            // The extra parameters belong to this header only and must not travel on with the
            // caller, which the check on "party" below confirms.
            r.rpi = "\"R\" <sip:4@gw>;party=calling;privacy=off";
        }
        // A name set by a script replaces the display name alone; the user still comes from the
        // chosen header.
        r.caller_display_name = c.script_name;
        name_addr caller;
        str source;
        trunk_caller_address(plain_trunk, r, caller, source);
        EXPECT_EQ(source, c.source) << c.from_source;
        EXPECT_EQ(caller.uri().get_user(), c.user) << c.from_source;
        EXPECT_EQ(caller.display_name(), c.display) << c.from_source;
        EXPECT_EQ(caller.get_parameter(str("party")), "") << c.from_source;
    }
}

TEST_F(caller_identification_fixture, associated_extensions_by_cell_phone_and_teams) {
    struct assoc_case {
        const char* name;
        int32_t domain;
        const char* number;
        bool teams_trunk;
        const char* trust;
        std::vector<str> history;
        int32_t expected;
    };
    // A number is looked up without its plus, so "+200" finds account 20. "+100" finds account 10,
    // which is no Teams user, and the search ends with 0 although the history names 200. For
    // "+999" the history decides: 300 is no extension, 100 has index 1.1 and is not a first hop,
    // so the second entry with index 1 gives 20.
    const assoc_case cases[] = {
        {"cell phone of the domain", 1, "01709999", false, "true", {}, 50},
        {"no trust in caller ids", 1, "01709999", false, "", {}, 0},
        {"a Teams number", 1, "+200", true, "true", {}, 20},
        {"an extension of another use ends the search", 1, "+100", true, "true",
         {str("<sip:200@x>;index=1")}, 0},
        {"the first History-Info hop", 1, "+999", true, "true",
         {str("<sip:300@x>;index=1"), str("<sip:100@x>;index=1.1"), str("<sip:200@x>;index=1")}, 20},
        {"Teams numbers only on Teams trunks", 1, "+200", false, "true", {}, 0},
    };
    for (const assoc_case& c : cases) {
        // Set again for each case, because the one without trust leaves the column empty. The last
        // case leaves it "true", which the check after the loop relies on.
        memory_table(table_id::domains).set(1, str("trust_callerid"), str(c.trust), db_write::none);
        int32_t trunk = c.teams_trunk ? teams_trunk : plain_trunk;
        EXPECT_EQ(find_associated_extension(c.domain, str(c.number), trunk, c.history), c.expected) << c.name;
    }
    // The number and the trust are the ones that gave account 50 above, so the 0 comes from the
    // trunk id alone.
    EXPECT_EQ(find_associated_extension(1, str("01709999"), 0, {}), 0);  // no trunk
}

TEST_F(caller_identification_fixture, address_book_names_for_extensions_only) {
    // The display name only repeats the number. The entry's name replaces it, and the number
    // itself is turned from "+4930777" into the local "030777".
    name_addr caller(str("\"+4930777\" <sip:+4930777@gw>"));
    name_addr named = set_caller_name_from_address_book(1, 10, caller);
    EXPECT_EQ(named.uri().get_user(), "030777");
    EXPECT_EQ(named.display_name(), "Dora Book");
    // Account 30 is no extension, so the address comes back untouched, with the number still in
    // its global form.
    EXPECT_EQ(set_caller_name_from_address_book(1, 30, caller).to_string(), caller.to_string());
    // Without an entry the number is still made local; only the name stays empty.
    name_addr unknown = set_caller_name_from_address_book(1, 10, name_addr(str("<sip:+4930888@gw>")));
    EXPECT_EQ(unknown.uri().get_user(), "030888");
    EXPECT_EQ(unknown.display_name(), "");
}

TEST_F(caller_identification_fixture, websocket_connections_by_transport_reference) {
    // Connection 12 is the only websocket, so a true result shows that the id was read from the
    // text correctly.
    call_account_services_to_install().connection_is_websocket = [](int32_t id) { return id == 12; };
    struct transport_case {
        const char* text;
        bool websocket;
    };
    // The reference must be lower-case "tcp:" or "tls:" followed by a plain number. A sign, a
    // trailing letter or the zero-padded form of 12 is refused, not read as 12.
    const transport_case cases[] = {
        {"tcp:12", true}, {"tls:12", true}, {"tcp:13", false}, {"udp:12", false}, {"tcp:", false},
        {"tcp:12x", false}, {"tcp:-12", false}, {"tcp:0000000012", false}, {"", false}, {"TCP:12", false},
    };
    for (const transport_case& c : cases) EXPECT_EQ(is_websocket_connection(str(c.text)), c.websocket) << c.text;
    // With no hook installed the answer is false, even for the reference that was true a moment
    // ago.
    call_account_services_to_install().connection_is_websocket = nullptr;
    EXPECT_FALSE(is_websocket_connection(str("tcp:12")));
}

}  // namespace
