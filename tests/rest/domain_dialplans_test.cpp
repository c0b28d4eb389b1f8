// The dial-plan resources of a domain, called as the dispatcher calls them
// on the world of rest_fixture.h: the area list, the plan list with its
// flags, creation by name, deletion only of plans nothing uses, reading a
// plan with its defaults, replacing its entries, and what one domain's
// administrator may not do with another domain's plans and trunks.
#include "rest/domain_dialplans.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "accounts/account_names.h"
#include "calls/call_supervision.h"
#include "core/decimal.h"
#include "db/schema.h"
#include "rest_fixture.h"
#include "system/database_services.h"
#include "system/registry.h"
#include "trunks/area_code_groups.h"

namespace {

class domain_dialplans : public rest_world {
protected:
    void TearDown() override {
        // The empty value is the state in which a domain administrator may create and delete
        // plans; a "false" left behind would turn those calls into 403 in later tests.
        ctrl_write_registry(setting_dp_dom_admin, str(), false);
        rest_world::TearDown();
    }
    // The domain in the path is passed separately from the domain of the session, so a test can
    // set the two against each other.
    std::string plans_call(int32_t in, const char* method, const std::string& body = "",
                           const std::string& query = "") {
        rest_domain_dialplans(*c, in, str(method), str(body.data(), static_cast<int>(body.size())),
                              str(query.data(), static_cast<int>(query.size())));
        return queued_answer();
    }
    std::string edit(int32_t in, const char* method, int32_t plan, const std::string& body = "") {
        // The plan is named in the query, not in the body: plan 12 becomes "dialplan=12".
        std::string query = "dialplan=" + std::to_string(plan);
        rest_domain_edit_dialplan(*c, in, str(method), str(body.data(), static_cast<int>(body.size())),
                                  str(query.data(), static_cast<int>(query.size())));
        return queued_answer();
    }
    // Fills a new row past the REST checks and returns its id, which other rows then refer to as
    // decimal text. Columns that are not listed stay empty, and the tests use that to see the
    // defaults.
    static int32_t row(table_id t, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& table = memory_table(t);
        int32_t id = table.new_row(false);
        for (const auto& [column, value] : cells)
            table.set(id, str(column), str(value.data(), static_cast<int>(value.size())), db_write::silent);
        return id;
    }
    static std::string cell(table_id t, int32_t id, const char* column) {
        return std::string(memory_table(t).get(id, str(column)).view());
    }
    // Reads the number after the last space: "200 application/json 7" gives 7. A refusal such as
    // "404  " leaves an empty text, on which std::stoi throws, so the test fails at the creation
    // and not later with a wrong id.
    static int32_t answered_id(const std::string& answer) { return std::stoi(answer.substr(answer.rfind(' ') + 1)); }
};

// Areas sorted by name; plans of the domain and global ones with their
// flags; names unique within a domain only.
TEST_F(domain_dialplans, lists_and_creation) {
    // The areas are loaded with "zz" first, so the order of the answer comes from sorting and not
    // from the file.
    load_area_codes(str(
        R"(<codes><area name="zz" description="Last">9</area><area name="aa" description="First">1</area></codes>)"));
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(plans_call(domain, "GET", "", "area=true"),
              R"(200 application/json [{"name":"aa","description":"First"},{"name":"zz","description":"Last"}])");

    int32_t own = answered_id(plans_call(domain, "POST", R"({"name":"Office"})"));
    // A name already taken in the domain, an empty name and an unknown method all give the same
    // 404.
    EXPECT_EQ(plans_call(domain, "POST", R"({"name":"Office"})"), "404  ");
    EXPECT_EQ(plans_call(domain, "POST", R"({"name":""})"), "404  ");
    EXPECT_EQ(plans_call(domain, "PUT", "{}"), "404  ");
    bind_session(session_level_domain_admin, 0, other);
    int32_t theirs = answered_id(plans_call(other, "POST", R"({"name":"Office"})"));
    int32_t shared = answered_id(plans_call(other, "POST", R"({"name":"Shared"})"));
    // The flag is written straight into the table. The other domain then takes this plan as its
    // default, which is the one use that makes it show as in use below.
    memory_table(table_id::dial_plan).set(shared, str("global"), str("true"), db_write::silent);
    memory_table(table_id::domains).set(other, str("default_dialplan"), decimal(shared), db_write::silent);
    EXPECT_GT(theirs, own);

    bind_session(session_level_domain_admin, 0, domain);
    // The other domain's "Office" is missing from the list because it is not global. "Shared" is
    // listed as global but not local.
    EXPECT_EQ(plans_call(domain, "GET"),
              "200 application/json [{\"name\":\"Office\",\"value\":\"" + std::to_string(own) +
                  "\",\"global\":false,\"local\":true,\"indomain\":false,\"inuse\":false},{\"name\":\"Shared\","
                  "\"value\":\"" +
                  std::to_string(shared) + "\",\"global\":true,\"local\":false,\"indomain\":true,\"inuse\":true}]");
}

// What uses a plan, in the order it is looked for.
TEST_F(domain_dialplans, usage_texts) {
    // The text for a user contains the account's address, which is obtained through this service.
    // It is set back to null at the end because the services outlive the test.
    database_services_to_install().account_address = account_address;
    int32_t plan = row(table_id::dial_plan, {{"name", "P"}});
    std::string id = std::to_string(plan);
    EXPECT_EQ(std::string(dial_plan_users(plan).view()), "");
    // Each step below adds one more use and leaves the earlier ones in place. The text therefore
    // changes only because the new use is looked for earlier: the default plan of a domain, then
    // rooms, then users, then trunks. Only the first use found is reported.
    int32_t trunk = row(table_id::trunks, {{"name", "T1"}, {"dialplan", id}});
    EXPECT_EQ(std::string(dial_plan_users(plan).view()), "trunk T1");
    memory_table(table_id::users).set(a41, str("dial_plan"), str(id.c_str()), db_write::silent);
    EXPECT_EQ(std::string(dial_plan_users(plan).view()), "user 41@pbx.example");
    memory_table(table_id::domains).set(other, str("roomdp1"), str(id.c_str()), db_write::silent);
    EXPECT_EQ(std::string(dial_plan_users(plan).view()), "rooms other.example");
    memory_table(table_id::domains).set(domain, str("default_dialplan"), str(id.c_str()), db_write::silent);
    EXPECT_EQ(std::string(dial_plan_users(plan).view()), "domain pbx.example");
    (void)trunk;
    database_services_to_install().account_address = nullptr;
}

// Deleting: a plan in use stays with a log line; an unused one goes; a
// global plan of another domain only for a system administrator; with
// plan administration kept for the system, a domain administrator only
// reads.
TEST_F(domain_dialplans, deletion_and_rights) {
    // The capture has to exist before the deletion is refused, since the reason goes to the log
    // and not into the answer.
    log_capture logs(log_category::webserver, 1);
    int32_t used = row(table_id::dial_plan, {{"name", "Default"}, {"domain", std::to_string(domain)}});
    memory_table(table_id::domains).set(domain, str("default_dialplan"), decimal(used), db_write::silent);
    int32_t unused = row(table_id::dial_plan, {{"name", "Spare"}, {"domain", std::to_string(domain)}});
    int32_t global = row(table_id::dial_plan, {{"name", "G"}, {"domain", std::to_string(other)}, {"global", "true"}});
    bind_session(session_level_domain_admin, 0, domain);
    // A plan in use is no error for the client: the status is 200 and the body is false.
    EXPECT_EQ(plans_call(domain, "DELETE", "", "id=" + std::to_string(used)), "200 application/json false");
    EXPECT_NE(logs.text().find("REST: Cannot delete dial plan because it is still in use: domain pbx.example"),
              std::string::npos);
    EXPECT_EQ(plans_call(domain, "DELETE", "", "id=" + std::to_string(unused)), "200 application/json true");
    EXPECT_FALSE(memory_table(table_id::dial_plan).exists(unused));
    // A domain administrator sees a foreign global plan in the list, but deleting or opening it is
    // answered as if it did not exist.
    EXPECT_EQ(plans_call(domain, "DELETE", "", "id=" + std::to_string(global)), "404  ");
    EXPECT_EQ(edit(domain, "GET", global), "404  ");
    bind_session(session_level_system_admin, 0, 0);
    // The same request now works although the plan belongs to another domain than the one in the
    // path.
    EXPECT_EQ(plans_call(domain, "DELETE", "", "id=" + std::to_string(global)), "200 application/json true");

    ctrl_write_registry(setting_dp_dom_admin, str("false"), false);
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(plans_call(domain, "GET").substr(0, 3), "200");
    EXPECT_EQ(plans_call(domain, "POST", R"({"name":"New"})"), "403  ");
    // This plan is in use and would otherwise give 200 with false, so the 403 shows that the right
    // is checked before the use.
    EXPECT_EQ(plans_call(domain, "DELETE", "", "id=" + std::to_string(used)), "403  ");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(plans_call(domain, "GET"), "403  ");
    EXPECT_EQ(edit(domain, "GET", used), "403  ");
}

// Reading shows empty flags as their defaults; replacing keeps the entry
// named by id, creates the new one and deletes the rest; an entry on
// another domain's trunk refuses the whole request.
TEST_F(domain_dialplans, read_and_replace) {
    std::string d = std::to_string(domain);
    int32_t plan = row(table_id::dial_plan, {{"name", "P"}, {"domain", d}});
    std::string p = std::to_string(plan);
    // Three kinds of trunk: one of the domain, one of another domain, and one of another domain
    // that is global and therefore open to this domain too.
    int32_t own_trunk = row(table_id::trunks, {{"name", "Own"}, {"domain", d}});
    int32_t their_trunk = row(table_id::trunks, {{"name", "Theirs"}, {"domain", std::to_string(other)}});
    int32_t global_trunk =
        row(table_id::trunks, {{"name", "G"}, {"domain", std::to_string(other)}, {"global", "true"}});
    // The "id" column of an entry holds the id of its plan, not its own. The entry itself is known
    // by its row id, which is what the JSON shows as "id".
    int32_t kept = row(table_id::dial_plan_entry, {{"id", p}, {"preference", "100"}, {"pattern", "*"}});
    int32_t dropped = row(table_id::dial_plan_entry, {{"id", p}, {"preference", "200"}});
    bind_session(session_level_domain_admin, 0, domain);
    // Nothing was stored for the flags: an empty "dnc" and "internal" read as true, an empty
    // "global" as false.
    EXPECT_EQ(edit(domain, "GET", plan),
              "200 application/json {\"name\":\"P\",\"global\":false,\"glob\":\"\",\"dnc\":true,\"starcodes\":\"\","
              "\"internal\":true,\"dps\":[{\"id\":\"" +
                  std::to_string(kept) +
                  "\",\"preference\":\"100\",\"trunk\":\"\",\"pattern\":\"*\",\"replacement\":\"\",\"cmc\":\"\","
                  "\"sf\":\"\",\"dis\":\"\"},{\"id\":\"" +
                  std::to_string(dropped) +
                  "\",\"preference\":\"200\",\"trunk\":\"\",\"pattern\":\"\",\"replacement\":\"\",\"cmc\":\"\","
                  "\"sf\":\"\",\"dis\":\"\"}]}");

    // The permitted trunk comes first on purpose: if entries were written while they are checked,
    // the first would already be stored when the second is refused.
    std::string refused = R"({"name":"Changed","dps":[{"trunk":")" + std::to_string(own_trunk) + R"("},{"trunk":")" +
                          std::to_string(their_trunk) + R"("}]})";
    EXPECT_EQ(edit(domain, "POST", plan, refused), "403  ");
    // The name and both entries are as before, so all trunks are checked before the first write.
    EXPECT_EQ(cell(table_id::dial_plan, plan, "name"), "P");
    EXPECT_EQ(memory_table(table_id::dial_plan_entry).count(str("id"), str(p.c_str())), 2);

    // The first entry carries an id and is changed in place, the second has none and becomes a new
    // row, and the dropped one is not named and goes. Two entries less one plus one leaves two.
    std::string body = R"({"name":"Changed","dnc":false,"global":true,"starcodes":7,"dps":[{"id":")" +
                       std::to_string(kept) + R"(","preference":"50","pattern":"0#","trunk":")" +
                       std::to_string(own_trunk) + R"("},{"preference":"60","pattern":"00#","trunk":")" +
                       std::to_string(global_trunk) + R"("}]})";
    EXPECT_EQ(edit(domain, "POST", plan, body), "200 application/json true");
    EXPECT_EQ(cell(table_id::dial_plan, plan, "name"), "Changed");
    EXPECT_EQ(cell(table_id::dial_plan, plan, "dnc"), "false");
    // The request asked for a global plan, but a domain administrator cannot make one; the flag is
    // passed over without an error.
    EXPECT_EQ(cell(table_id::dial_plan, plan, "global"), "");
    // The star codes were sent as the number 7, and the cell stays empty.
    EXPECT_EQ(cell(table_id::dial_plan, plan, "starcodes"), "");
    EXPECT_EQ(cell(table_id::dial_plan_entry, kept, "pattern"), "0#");
    EXPECT_EQ(cell(table_id::dial_plan_entry, kept, "preference"), "50");
    EXPECT_FALSE(memory_table(table_id::dial_plan_entry).exists(dropped));
    EXPECT_EQ(memory_table(table_id::dial_plan_entry).count(str("id"), str(p.c_str())), 2);
    // The new entry was created last, so the last row of the table is the one to look at.
    EXPECT_EQ(cell(table_id::dial_plan_entry, memory_table(table_id::dial_plan_entry).last(), "pattern"), "00#");

    bind_session(session_level_system_admin, 0, 0);
    // The body that was refused above passes for a system administrator, so the trunk check
    // depends on the session. Neither entry has an id, so both old rows are replaced by two new
    // ones.
    EXPECT_EQ(edit(domain, "POST", plan, refused), "200 application/json true");
    EXPECT_EQ(memory_table(table_id::dial_plan_entry).count(str("id"), str(p.c_str())), 2);
    // A body without "dps" counts as an empty list and deletes all entries of the plan, so a
    // client has to send the entries along even when it changes something else.
    EXPECT_EQ(edit(domain, "POST", plan, "{}"), "200 application/json true");
    EXPECT_EQ(memory_table(table_id::dial_plan_entry).count(str("id"), str(p.c_str())), 0);
}

// A domain administrator's entry takes one of the actions "-" (not
// allowed), "+" (an extension) and "*" (an account of this system), or a
// trunk the domain may use; anything else refuses the request.
TEST_F(domain_dialplans, the_actions_and_the_trunks_an_entry_may_name) {
    std::string d = std::to_string(domain);
    int32_t plan = row(table_id::dial_plan, {{"name", "P"}, {"domain", d}});
    std::string own = std::to_string(row(table_id::trunks, {{"name", "Own"}, {"domain", d}}));
    std::string theirs = std::to_string(row(table_id::trunks, {{"name", "T"}, {"domain", std::to_string(other)}}));
    bind_session(session_level_domain_admin, 0, domain);
    // An action has to match as a whole: "*" passes but "*1" does not, and "-" passes but "--"
    // does not. An empty trunk is accepted as well. The trunk is a std::string because two of the
    // values are ids known only at run time.
    const struct {
        std::string trunk;
        const char* answer;
    } cases[] = {
        {"-", "200 application/json true"}, {"+", "200 application/json true"}, {"*", "200 application/json true"},
        {own, "200 application/json true"}, {"", "200 application/json true"},  {theirs, "403  "},
        {"0", "403  "},                     {"--", "403  "},                    {"*1", "403  "},
    };
    for (const auto& k : cases) {
        // The entry has no id, so each accepted request replaces the one before and the plan never
        // holds more than one entry.
        EXPECT_EQ(edit(domain, "POST", plan, R"({"dps":[{"pattern":"0*","trunk":")" + k.trunk + R"("}]})"), k.answer)
            << k.trunk;
        if (std::string(k.answer).substr(0, 3) == "200") {
            // With a single entry in the plan, finding the first row by the plan's id is enough.
            // Refused cases are skipped because the entry of the last accepted case is still
            // there.
            int32_t entry = memory_table(table_id::dial_plan_entry).find(str("id"), str(plan, 0));
            EXPECT_EQ(cell(table_id::dial_plan_entry, entry, "trunk"), k.trunk) << k.trunk;
        }
    }
}

}  // namespace
