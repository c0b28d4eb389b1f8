// Creating, saving and deleting trunks as the web form and SOAP do: the
// name rule and duplicates per domain, the columns a form writes (absent
// against empty fields, the header defaults of a new trunk), the default
// dial plan of a domain's first trunk, one save with notification per
// creation, and a deletion that takes the rules and inbound numbers along.
#include "trunks/trunk_creation.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "../accounts/account_fixture.h"
#include "../log_capture.h"
#include "tests/test_util.h"
#include "trunks/trunk_co_line_services.h"

namespace {

// Saves with notification of table "trunks", by row.
std::map<int, int> notified;
// Installed as the table's change hook. Writes made with db_write::none do not reach it, so tests
// can plant cells directly without disturbing the counts.
void count_notification(const str&, int id) { ++notified[id]; }

// The session is both input and output of the code under test: its "domain" says whose trunks are
// edited, and refusals come back in it as properties. The change hook counts the saves beside it.
struct trunk_creation : account_world {
    std::map<str, str> session;  // the administrator's session properties

    void SetUp() override {
        account_world::SetUp();
        notified.clear();
        memory_table(table_id::trunks).set_hook(count_notification);
        session[str("domain")] = str(domain, 0);
    }
    void TearDown() override {
        // The hook and the CO-line services outlive a test, so both are taken back here; the
        // deletion test relies on this for the recorder it installs.
        memory_table(table_id::trunks).set_hook(nullptr);
        trunk_co_line_services_to_install() = trunk_co_line_services();
        account_world::TearDown();
    }
    // A field that is not listed is missing from the map, which is not the same as one listed with
    // an empty value; several tests depend on that difference.
    static std::map<str, str> form(std::initializer_list<std::pair<const char*, const char*>> fields) {
        std::map<str, str> m;
        for (const auto& [k, v] : fields) m[str(k)] = str(v);
        return m;
    }
    // Creates a trunk through the form; its id, 0 when refused.
    int32_t create(std::initializer_list<std::pair<const char*, const char*>> fields) {
        // Has to be a named map, since create_trunk writes the new id back into its "trunk" entry.
        // Tests that save an existing trunk pass "trunk" themselves and therefore judge by the
        // cells, not by the returned id.
        std::map<str, str> params = form(fields);
        create_trunk(session, params);
        return params[str("trunk")].to_int();
    }
    static std::string cell(int32_t trunk, const char* column) {
        return text(memory_table(table_id::trunks).get(trunk, str(column)));
    }
    // Looks up with find, because session[...] would create the property it asks for. "<absent>"
    // keeps a missing property apart from an empty one.
    std::string property(const char* name) const {
        auto it = session.find(str(name));
        return it == session.end() ? "<absent>" : text(it->second);
    }
};

}  // namespace

TEST_F(trunk_creation, names_are_trimmed_checked_and_unique_per_domain) {
    log_capture log(log_category::trunk, 7);
    // The order matters, as all cases share one table: the second is a duplicate only because the
    // first was stored, and the third shows that a difference in case makes another name.
    const struct {
        const char* name;
        bool created;
        const char* flag;   // the property set "true"
        const char* shown;  // the property that holds the tested name
        // The name the row must hold after trimming; null for the refused cases, which never read
        // it.
        const char* stored;
    } cases[] = {
        {"  Carrier One \t\r\n", true, nullptr, nullptr, "Carrier One"},
        {"Carrier One", false, "dom_exists", "name", nullptr},
        {"carrier one", true, nullptr, nullptr, "carrier one"},  // exact comparison
        {"bad;name", false, "dom_name", "tname", nullptr},
        {"Gr\xC3\xBC"
         "n",
         false, "dom_name", "tname", nullptr},
        {" \t ", false, "dom_name", "tname", nullptr},
        {"A-Z_0+9./&", true, nullptr, nullptr, "A-Z_0+9./&"},
    };
    for (const auto& c : cases) {
        // Only the two name properties are removed between rounds. The flags stay, so the round
        // after a refusal also checks that create_trunk takes back the old flag: "dom_exists" from
        // the second case must be gone in the third.
        session.erase(str("name"));
        session.erase(str("tname"));
        // Taken before the attempt, so that a refusal can be shown to have added no row.
        const size_t rows = memory_table(table_id::trunks).row_count();
        int32_t id = create({{"name", c.name}, {"type", "register"}});
        EXPECT_EQ(id != 0, c.created) << c.name;
        // c.flag is tested first because building a std::string from a null pointer is undefined.
        EXPECT_EQ(property("dom_exists"), c.flag && std::string(c.flag) == "dom_exists" ? "true" : "<absent>")
            << c.name;
        EXPECT_EQ(property("dom_name"), c.flag && std::string(c.flag) == "dom_name" ? "true" : "<absent>") << c.name;
        if (c.created) {
            EXPECT_EQ(cell(id, "name"), c.stored);
            EXPECT_EQ(property("name"), "<absent>") << "a success removes the name";
        } else {
            EXPECT_EQ(memory_table(table_id::trunks).row_count(), rows) << "a refusal writes nothing: " << c.name;
            // The refused name comes back trimmed, under "name" for a duplicate and under "tname"
            // for a bad name; for the blank case that is the empty text.
            EXPECT_EQ(text(session[str(c.shown)]), text(str(c.name).trim_set(str(" \t\r\n"))));
        }
    }
    EXPECT_NE(log.text().find("Trunk Carrier One in domain pbx.example already exists"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Adding new trunk carrier one (id="), std::string::npos) << log.text();

    // The same name in another domain is no duplicate.
    session[str("domain")] = str(other, 0);
    EXPECT_NE(create({{"name", "Carrier One"}}), 0);
}

TEST_F(trunk_creation, saving_an_existing_trunk_checks_its_name_and_domain) {
    // The password and the prefix are given values so that later saves can show which columns are
    // kept and which are overwritten.
    int32_t five = create({{"name", "five"}, {"reg_pass", "secret"}, {"prefix", "0"}});
    int32_t seven = create({{"name", "seven"}});
    ASSERT_NE(five, 0);
    ASSERT_NE(seven, 0);
    const std::string five_id = std::to_string(five);
    // Remembered before any further save, to be compared after one.
    const std::string uuid = cell(five, "uuid");

    // Under trunk 7's name: refused, nothing written.
    create({{"trunk", five_id.c_str()}, {"name", "seven"}, {"prefix", "9"}});
    EXPECT_EQ(property("dom_exists"), "true");
    EXPECT_EQ(cell(five, "prefix"), "0");
    // Under its own name: saved; no "reg_pass" keeps the password, "hf"
    // absent takes the default again.
    notified.clear();
    // A value that is neither empty nor the default, so finding "{trunk}" afterwards proves that
    // the save wrote the column. The write skips the hook and leaves the count at 0.
    memory_table(table_id::trunks).set(five, str("hf"), str("x"), db_write::none);
    create({{"trunk", five_id.c_str()}, {"name", "five"}, {"prefix", "9"}});
    EXPECT_EQ(property("dom_exists"), "<absent>");
    EXPECT_EQ(cell(five, "prefix"), "9");
    EXPECT_EQ(cell(five, "reg_pass"), "secret");
    EXPECT_EQ(cell(five, "hf"), "{trunk}");
    EXPECT_EQ(cell(five, "uuid"), uuid) << "the id and the UUID never change";
    EXPECT_EQ(notified[five], 1) << "one save with notification";
    // An empty "reg_pass" clears the password.
    create({{"trunk", five_id.c_str()}, {"name", "five"}, {"reg_pass", ""}});
    EXPECT_EQ(cell(five, "reg_pass"), "");
    // A session of another domain, or an id without a row, writes nothing.
    notified.clear();
    // The name "five" is free in the other domain, so the name check cannot be what stops this
    // save; that is why neither flag may be set at the end.
    session[str("domain")] = str(other, 0);
    create({{"trunk", five_id.c_str()}, {"name", "five"}, {"prefix", "7"}});
    create({{"trunk", "999"}, {"name", "five"}, {"prefix", "7"}});
    EXPECT_EQ(cell(five, "prefix"), "9");
    EXPECT_FALSE(memory_table(table_id::trunks).exists(999));
    // Works only because nothing has indexed the map since it was cleared: reading notified[five]
    // would itself add an entry.
    EXPECT_TRUE(notified.empty());
    EXPECT_EQ(property("dom_exists"), "<absent>");
    EXPECT_EQ(property("dom_name"), "<absent>");
}

TEST_F(trunk_creation, a_new_trunk_gets_its_uuid_domain_columns_and_header_defaults) {
    // Sends no header fields at all, so the three header columns must be filled with their
    // defaults.
    int32_t bare = create({{"name", "bare"}, {"type", "gateway"}});
    EXPECT_EQ(cell(bare, "hf"), "{trunk}");
    EXPECT_EQ(cell(bare, "hru"), "{request-uri}");
    EXPECT_EQ(cell(bare, "ht"), "{request-uri}");
    EXPECT_EQ(cell(bare, "domain"), std::to_string(domain));
    EXPECT_EQ(cell(bare, "type"), "gateway");
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
    EXPECT_TRUE(std::regex_match(cell(bare, "uuid"),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << cell(bare, "uuid");
    // Name, type, domain, UUID and defaults are several cells, yet the hook may fire only once for
    // the row.
    EXPECT_EQ(notified[bare], 1);

    // Some form fields have other names than their columns: "reg_global" goes to "global",
    // "regular_ani_rules" to "ani_regular" and "emergency_ani_rules" to "ani_emergency". SOAP uses
    // the column names directly.
    int32_t full = create({{"name", "full"},
                           {"hf", ""},
                           {"reg_global", "true"},
                           {"regular_ani_rules", "r"},
                           {"emergency_ani_rules", "e"},
                           {"codest", "dest"},
                           {"reg_pass", "pw"}});
    EXPECT_EQ(cell(full, "hf"), "") << "a field sent empty stays empty";
    EXPECT_EQ(cell(full, "global"), "true");
    EXPECT_EQ(cell(full, "ani_regular"), "r");
    EXPECT_EQ(cell(full, "ani_emergency"), "e");
    EXPECT_EQ(cell(full, "codest"), "dest");
    EXPECT_EQ(cell(full, "reg_pass"), "pw");
    EXPECT_NE(cell(full, "uuid"), cell(bare, "uuid"));
}

TEST_F(trunk_creation, the_first_trunk_of_a_domain_creates_the_default_dial_plan) {
    db_table& plans = memory_table(table_id::dial_plan);
    db_table& rules = memory_table(table_id::dial_plan_entry);
    int32_t first = create({{"name", "first"}});
    int32_t plan = plans.find(str("domain"), str(domain, 0));
    // find gives 0 when no row matches; the checks below need a real plan.
    ASSERT_NE(plan, 0);
    EXPECT_EQ(text(plans.get(plan, str("name"))), "Default");
    EXPECT_EQ(text(memory_table(table_id::domains).get(domain, str("default_dialplan"))), std::to_string(plan));
    // The "id" cell of a rule holds the row of its plan, not the rule's own row number.
    id_set plan_rules = rules.select(str("id"), str(plan, 0));
    ASSERT_EQ(plan_rules.size(), 1u);
    // Dereferencing begin() is valid only because the size was asserted just before.
    int rule = *plan_rules.begin();
    EXPECT_EQ(text(rules.get(rule, str("preference"))), "100");
    EXPECT_EQ(text(rules.get(rule, str("pattern"))), "*");
    EXPECT_EQ(text(rules.get(rule, str("trunk"))), std::to_string(first));

    // The second trunk adds neither a plan nor a rule, so the default rule goes on pointing to the
    // first one.
    create({{"name", "second"}});
    EXPECT_EQ(plans.row_count(), 1u);
    EXPECT_EQ(rules.row_count(), 1u);

    // A default plan of the domain counts even when it carries no domain.
    int32_t shared = plans.new_row(false);
    memory_table(table_id::domains).set(other, str("default_dialplan"), str(shared, 0), db_write::none);
    ensure_default_dial_plan(other, first);
    // The two rows are the "Default" plan from above and the shared one; a third would mean that
    // the link was overlooked.
    EXPECT_EQ(plans.row_count(), 2u);
}

TEST_F(trunk_creation, soap_writes_every_column_and_keeps_first_words) {
    // Row 1 is planted by hand, without name or UUID. "use_epid" and "prefix" get values so that
    // the save can show which of them it leaves alone and which it empties.
    memory_table(table_id::trunks).set(1, str("use_epid"), str("kept"), db_write::none);
    memory_table(table_id::trunks).set(1, str("domain"), str(domain, 0), db_write::none);
    memory_table(table_id::trunks).set(1, str("prefix"), str("0"), db_write::none);
    // "reg_user" has leading blanks and a second word, and "outbound_proxy" has a line break
    // followed by more text; of both, only the first word may arrive in the column.
    const std::map<str, str> params = form({{"trunk", "1"},
                                            {"name", " soap "},
                                            {"reg_user", "  alice bob"},
                                            {"outbound_proxy", "proxy.example\r\nX: y"},
                                            {"global", "true"},
                                            {"ani_regular", "r"},
                                            {"use_epid", "new"}});
    EXPECT_EQ(create_trunk_from_soap(session, params), 1);
    EXPECT_EQ(cell(1, "name"), "soap");
    EXPECT_EQ(cell(1, "reg_user"), "alice");
    EXPECT_EQ(cell(1, "outbound_proxy"), "proxy.example");
    EXPECT_EQ(cell(1, "global"), "true");
    EXPECT_EQ(cell(1, "ani_regular"), "r");
    EXPECT_EQ(cell(1, "prefix"), "") << "an absent parameter writes the empty text";
    EXPECT_EQ(cell(1, "hf"), "") << "no defaults";
    // Sent as "new" above and still not written: this column is not one that the SOAP call sets.
    EXPECT_EQ(cell(1, "use_epid"), "kept");
    EXPECT_EQ(cell(1, "uuid"), "") << "an existing trunk keeps its UUID";
    EXPECT_EQ(notified[1], 1);

    // Without "trunk" this is a creation; it is refused with 0 because row 1 now holds the name
    // "soap".
    EXPECT_EQ(create_trunk_from_soap(session, form({{"name", "soap"}})), 0);
    EXPECT_EQ(property("dom_exists"), "true");
    EXPECT_EQ(create_trunk_from_soap(session, form({{"name", "a;b"}})), 0);
    EXPECT_EQ(property("dom_name"), "true");
    // The web form reports a bad name under "tname" instead, so the two ways differ here.
    EXPECT_EQ(property("name"), "a;b") << "SOAP names the refused name in \"name\"";
    int32_t created = create_trunk_from_soap(session, form({{"name", "new"}}));
    EXPECT_GT(created, 1);
    // 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(cell(created, "uuid").size(), 36u);
    EXPECT_EQ(cell(created, "domain"), std::to_string(domain));
}

namespace {
// The CO-line synchronisation the deletion asks for, recorded.
std::vector<std::pair<int32_t, std::string>> synchronised;
// Notes the trunk and the list of lines it is to keep; the session is ignored, which lets the test
// delete with a null one.
void record_sync(int32_t trunk, const str& list, http_session*) { synchronised.emplace_back(trunk, text(list)); }
}  // namespace

TEST_F(trunk_creation, deleting_a_trunk_takes_its_rules_and_inbound_numbers) {
    synchronised.clear();
    trunk_co_line_services_to_install().sync_trunk_colines = record_sync;
    // Created first on purpose: the domain's default plan and its rule are made for this trunk, so
    // the deletion has a rule to take along.
    int32_t gone = create({{"name", "gone"}});
    int32_t stays = create({{"name", "stays"}});
    db_table& rules = memory_table(table_id::dial_plan_entry);
    int32_t plan = memory_table(table_id::dial_plan).find(str("domain"), str(domain, 0));
    // A rule in the same plan for the trunk that stays. It shows that rules go by their trunk and
    // not by their plan.
    int32_t other_rule = rules.new_row(false);
    rules.set(other_rule, str("id"), str(plan, 0), db_write::none);
    rules.set(other_rule, str("trunk"), str(stays, 0), db_write::none);
    // Inbound numbers: 41's second alias, and the only alias of a new
    // account, which goes with it.
    db_table& aliases = memory_table(table_id::user_alias);
    // An account whose only alias is the inbound number, so losing the alias must remove the
    // account too.
    int32_t did = create_user(domain, 0, {str("4930123")}, str("extensions"), true, false).to_int();
    int32_t did_alias = aliases.find(str("user"), str(did, 0));
    aliases.set(did_alias, str("trunk"), str(gone, 0), db_write::none);
    // Account 41 keeps its own alias beside this one and must therefore survive the deletion.
    int32_t second = aliases.new_row(false);
    for (const auto& [c, v] : {std::pair{"user", str(a41, 0)},
                               {"domain", str(domain, 0)},
                               {"name", str("4930124")},
                               {"trunk", str(gone, 0)}})
        aliases.set(second, str(c), v, db_write::none);
    drain();
    // Drops the counts of the two creations, so the 1 expected at the end belongs to the deletion
    // alone.
    notified.clear();

    EXPECT_TRUE(delete_trunk(nullptr, gone));
    // Has to hold before synchronised[0] is read.
    ASSERT_EQ(synchronised.size(), 1u);
    EXPECT_EQ(synchronised[0], std::make_pair(gone, std::string())) << "every CO line goes";
    EXPECT_FALSE(memory_table(table_id::trunks).exists(gone));
    EXPECT_TRUE(memory_table(table_id::trunks).exists(stays));
    EXPECT_EQ(rules.select(str("trunk"), str(gone, 0)).size(), 0u);
    EXPECT_TRUE(rules.exists(other_rule));
    EXPECT_TRUE(memory_table(table_id::dial_plan).exists(plan)) << "the plan itself stays";
    EXPECT_FALSE(aliases.exists(did_alias));
    EXPECT_FALSE(aliases.exists(second));
    EXPECT_FALSE(memory_table(table_id::users).exists(did)) << "the account goes with its last alias";
    EXPECT_TRUE(memory_table(table_id::users).exists(a41));
    EXPECT_EQ(notified[gone], 1) << "the deletion reaches the server half through the change hook";
    drain();
}
