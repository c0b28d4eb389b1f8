// The classic forms on a captured connection: the selector table (first
// match, image buttons, rights that let the search go on or end it,
// requests of other sites, no session), and the domain, dial-plan, trunk,
// account and registration forms on the account world's two domains.
#include "web/classic/form_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../log_capture.h"
#include "../tier_names.h"
#include "form_world.h"
#include "provisioning/installs.h"
#include "web/classic/multipart_form.h"

namespace {

enum class who { none, super, domain_admin, user };

class form_processing_test : public form_world {
protected:
    void SetUp() override {
        form_world::SetUp();
        web_page("dom_index.htm", "<html>domain page</html>");
        web_page("reg_index.htm", "<html>system page</html>");
    }
    // Binds a session of that kind in the domain (none: unbinds).
    void as(who kind, int32_t in = 0) {
        c->set_session(str());
        if (kind == who::none) return;
        const int32_t level = kind == who::super          ? session_level_super_admin
                              : kind == who::domain_admin ? session_level_domain_admin
                                                          : session_level_user;
        bind_session(level, in).properties[str("reg_link")] =
            str(kind == who::super ? "reg_index.htm" : "dom_index.htm");
    }
    // The request's parameters ("name=value&..."; a name without "=" has
    // the value "1") and its header block.
    void request(const std::string& params, const std::string& headers = "") {
        c->params.clear();
        size_t at = 0;
        while (at < params.size()) {
            size_t end = params.find('&', at);
            if (end == std::string::npos) end = params.size();
            std::string pair = params.substr(at, end - at);
            size_t eq = pair.find('=');
            std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "1" : pair.substr(eq + 1);
            c->params[str(name.c_str())] = str(value.c_str());
            at = end + 1;
        }
        c->request = str(("POST /dom_index.htm HTTP/1.1\r\nHost: pbx.example\r\n" + headers + "\r\n").c_str());
    }
    std::string selected(const std::string& params, const std::string& headers = "") {
        request(params, headers);
        return std::string(selected_form_action(*c).view());
    }
    // post_file for the page; what was sent.
    std::string post(const std::string& params, const char* page = "dom_index.htm", const std::string& headers = "") {
        request(params, headers);
        sent().clear();
        post_file(*c, str(page));
        return sent();
    }
    std::string property(const char* name) { return std::string(c->get_session().properties[str(name)].view()); }
    static std::string cell_of(table_id t, int32_t row, const char* column) {
        return std::string(memory_table(t).get(row, str(column)).view());
    }
    int32_t plan(int32_t in, const char* name) {
        return row(table_id::dial_plan, {{"domain", std::to_string(in)}, {"name", name}});
    }
    int32_t trunk(int32_t in, const char* name, const char* global) {
        return row(table_id::trunks, {{"domain", std::to_string(in)}, {"name", name}, {"global", global}});
    }
    int32_t rule(int32_t of_plan, const char* pattern) {
        return row(table_id::dial_plan_entry, {{"id", std::to_string(of_plan)}, {"pattern", pattern},
                                               {"preference", "1"}, {"trunk", "*"}});
    }
    static size_t rules_of(int32_t of_plan) {
        return memory_table(table_id::dial_plan_entry).select(str("id"), str(of_plan, 0)).size();
    }
};

}  // namespace

// The table's first match and its rights.  "next row" rows let the search
// go on when refused; "no action" rows end it.  Domain administrators
// change trunks, dial plans and accounts only while the settings allow;
// users never do.
TEST_F(form_processing_test, the_selector_table) {
    const struct {
        who kind;
        const char* dp_setting;
        const char* params;
        const char* selected;
    } cases[] = {
        {who::super, "true", "save&restart", "save"},
        {who::super, "true", "restart.x=12&restart.y=3", "restart"},
        {who::super, "true", "editmoh.x=12", ""},
        {who::super, "true", "save=", ""},
        {who::super, "true", "unknown=1", ""},
        {who::user, "true", "addtrunk", ""},
        {who::user, "true", "adddialplan&addtrunk&addreg", "addreg"},
        {who::domain_admin, "true", "adddialplan&addtrunk", "adddialplan"},
        {who::domain_admin, "false", "adddialplan&addtrunk", "addtrunk"},
        {who::domain_admin, "false", "dialplandel=3&dialentrydel=4", ""},
        {who::domain_admin, "true", "gotodomain=2", ""},
        {who::domain_admin, "true", "domainedit=2", ""},
        {who::super, "true", "gotodomain=2&domainedit=2", "gotodomain"},
        {who::domain_admin, "true", "templates&adddialplan", "templates"},
        {who::user, "true", "templates&addreg", "templates"},
        {who::user, "true", "addacc&sendim", "addacc"},
        {who::user, "true", "editdomain&addreg", "editdomain"},
        {who::user, "true", "savetrunk&addreg", "addreg"},
        {who::user, "true", "trunkreg=3&send_cdr=1", "trunkreg"},
        {who::none, "true", "addreg", ""},
        {who::user, "true", "acc_action=disable", ""},
        {who::domain_admin, "true", "acc_action=disable", "acc_action"},
        {who::user, "true", "addob", "addob"},
    };
    for (const auto& k : cases) {
        setting(setting_dp_dom_admin, k.dp_setting);
        as(k.kind);
        EXPECT_EQ(selected(k.params), k.selected) << k.params << " as " << static_cast<int>(k.kind);
    }
}

// The selector table walked as each tier of session: every row carries
// out its action for its own tier and every tier above (with the settings
// that let a domain's administrators change its trunks, dial plans and
// accounts), for none below; the whole configuration's restore is the
// super administrator's alone.
TEST_F(form_processing_test, every_form_action_serves_its_tier_and_none_below) {
    const int32_t levels[] = {session_level_super_admin, session_level_system_admin, session_level_domain_admin,
                              session_level_user};
    int walked = 0;
    for (const form_action_policy& policy : form_action_policies()) {
        for (int32_t level : levels) {
            bind_session(level);
            request(std::string(policy.selector) + "=1");
            const bool carried_out = text_of(form_action_to_carry_out(*c)) == policy.selector;
            EXPECT_EQ(carried_out, tier_reaches(tier_of_level(level), policy.tier))
                << policy.selector << " at level " << level << ", its tier " << tier_name(policy.tier);
            ++walked;
        }
    }
    EXPECT_EQ(walked, 69 * 4);
    const std::vector<form_action_policy> policies = form_action_policies();
    const auto restore = std::find_if(policies.begin(), policies.end(),
                                      [](const form_action_policy& p) { return std::string(p.selector) == "savetar"; });
    ASSERT_NE(restore, policies.end());
    EXPECT_EQ(restore->tier, access_tier::super_admin);
    // No session, no action.
    c->set_session(str());
    request("addreg=1");
    EXPECT_EQ(text_of(form_action_to_carry_out(*c)), "");
}

// A form of another site takes no action; the same form of the own site,
// or without the header, does.
TEST_F(form_processing_test, forms_of_other_sites_take_no_action) {
    log_capture log(log_category::webserver, 3);
    as(who::domain_admin);
    const int32_t p = plan(domain, "A");
    const std::string target = "dialplandel=" + std::to_string(p);
    for (const char* site : {"cross-site", "same-site"}) {
        EXPECT_NE(post(target, "dom_index.htm", std::string("Sec-Fetch-Site: ") + site + "\r\n").find("domain page"),
                  std::string::npos);
        EXPECT_TRUE(memory_table(table_id::dial_plan).exists(p)) << site;
    }
    EXPECT_NE(log.text().find("Form action from another site ignored (dom_index.htm)"), std::string::npos)
        << log.text();
    post(target, "dom_index.htm", "Sec-Fetch-Site: same-origin\r\n");
    EXPECT_FALSE(memory_table(table_id::dial_plan).exists(p));
    const int32_t q = plan(domain, "B");
    post("dialplandel=" + std::to_string(q));
    EXPECT_FALSE(memory_table(table_id::dial_plan).exists(q));
}

// The page: the one asked for, else the session's "reg_link"; without a
// session the parameters change nothing.
TEST_F(form_processing_test, the_answer_is_the_page) {
    as(who::super);
    EXPECT_NE(post("x=1", "").find("system page"), std::string::npos);
    EXPECT_NE(post("x=1", "dom_index.htm").find("domain page"), std::string::npos);
    as(who::none);
    const int32_t p = plan(domain, "A");
    c->domain_id = domain;
    post("dialplandel=" + std::to_string(p));
    EXPECT_TRUE(memory_table(table_id::dial_plan).exists(p));
}

// A multipart body without its closing delimiter gets 400 and no action.
TEST_F(form_processing_test, a_refused_multipart_body_gets_400) {
    as(who::domain_admin);
    request("");
    const std::string body = "--B\r\nContent-Disposition: form-data; name=\"adddialplan\"\r\n\r\n1\r\n--B\r\n"
                             "Content-Disposition: form-data; name=\"name\"\r\n\r\nPlan\r\n--B";
    parse_multipart_form(*c, str("dom_index.htm"), str(body.c_str()), str("B"));
    EXPECT_NE(sent().find(" 400 Bad Request\r\n"), std::string::npos) << sent();
    EXPECT_TRUE(c->params.empty());
    EXPECT_EQ(memory_table(table_id::dial_plan).find(str("name"), str("Plan")), 0);
    sent().clear();
    parse_multipart_form(*c, str("dom_index.htm"), str((body + "--\r\n").c_str()), str("B"));
    EXPECT_NE(sent().find("domain page"), std::string::npos) << sent();
    EXPECT_NE(memory_table(table_id::dial_plan).find(str("name"), str("Plan")), 0);
}

// Domain settings: the limits are never written, whatever the prefix; a
// domain administrator leaves "ani" (unless `ani_dom_admin` is "true") and
// the system administrator's columns; a changed country code renormalises
// the stored numbers once.
TEST_F(form_processing_test, domain_settings) {
    install_provisioning();
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("max_calls"), str("5"), db_write::none);
    domains.set(domain, str("ani"), str("100"), db_write::none);
    const int32_t entry = row(table_id::adrbook, {{"domain", std::to_string(domain)}, {"display_number", "0301234"}});
    setting(setting_ani_dom_admin, "false");
    as(who::domain_admin);
    post("editdomain&max_calls=9&x:max_calls=9&ani=200&x:ani=200&max_acds=7&x:country_code=49&area_code=30");
    EXPECT_EQ(cell_of(table_id::domains, domain, "max_calls"), "5");
    EXPECT_EQ(cell_of(table_id::domains, domain, "ani"), "100");
    EXPECT_EQ(cell_of(table_id::domains, domain, "max_acds"), "");
    EXPECT_EQ(cell_of(table_id::domains, domain, "country_code"), "49");
    EXPECT_EQ(cell_of(table_id::domains, domain, "area_code"), "30");
    EXPECT_EQ(cell_of(table_id::adrbook, entry, "number"), "+49301234");
    // The stored country code again: no renormalising.
    memory_table(table_id::adrbook).set(entry, str("number"), str("kept"), db_write::none);
    post("editdomain&x:country_code=49");
    EXPECT_EQ(cell_of(table_id::adrbook, entry, "number"), "kept");
    // The system administrator writes "ani" and its own columns; the
    // limits stay.
    as(who::super);
    post("editdomain&ani=200&max_acds=7&max_calls=9");
    EXPECT_EQ(cell_of(table_id::domains, domain, "ani"), "200");
    EXPECT_EQ(cell_of(table_id::domains, domain, "max_acds"), "7");
    EXPECT_EQ(cell_of(table_id::domains, domain, "max_calls"), "5");
    // A user stores nothing.
    as(who::user);
    post("editdomain&area_code=40");
    EXPECT_EQ(cell_of(table_id::domains, domain, "area_code"), "30");
}

// Switching domains by id, name or alias; opening one for editing.
TEST_F(form_processing_test, switching_and_opening_domains) {
    as(who::super);
    post("gotodomain=other.example");
    EXPECT_EQ(property("domain"), std::to_string(other));
    EXPECT_EQ(c->domain_id, other);
    post("gotodomain=" + std::to_string(domain));
    EXPECT_EQ(property("domain"), std::to_string(domain));
    post("gotodomain=nowhere.example");
    EXPECT_EQ(property("domain"), std::to_string(domain));
    row(table_id::domain_alias, {{"domain", std::to_string(domain)}, {"name", "alias.example"}});
    post("domainedit=" + std::to_string(domain));
    EXPECT_EQ(property("primary_name"), "pbx.example");
    EXPECT_EQ(property("alias_name"), "alias.example");
    EXPECT_EQ(property("id"), "");
    // A domain name goes by its row id; a name given instead deletes
    // nothing.
    post("domaindel=alias.example");
    EXPECT_EQ(find_domain_exact(str("alias.example")), domain);
    const int32_t alias = memory_table(table_id::domain_alias).find(str("name"), str("alias.example"));
    post("domaindel=" + std::to_string(alias));
    EXPECT_EQ(find_domain_exact(str("alias.example")), 0);
    EXPECT_EQ(find_domain_exact(str("pbx.example")), domain);
}

// Dial plans: a refused name, a new plan, deleting a rule of another
// domain's plan (logged, nothing deleted) and of the own.
TEST_F(form_processing_test, dial_plans) {
    log_capture log(log_category::webserver, 5);
    as(who::domain_admin);
    post("adddialplan=Add&name=bad;name");
    EXPECT_EQ(property("dom_name"), "true");
    EXPECT_EQ(memory_table(table_id::dial_plan).select(str("domain"), str(domain, 0)).size(), 0u);
    post("adddialplan=Add&name=Good");
    EXPECT_NE(memory_table(table_id::dial_plan).find2(str("domain"), str(domain, 0), str("name"), str("Good")), 0);
    EXPECT_EQ(property("dom_name"), "");
    const int32_t foreign = rule(plan(other, "B"), "0");
    post("dialentrydel=" + std::to_string(foreign));
    EXPECT_TRUE(memory_table(table_id::dial_plan_entry).exists(foreign));
    EXPECT_NE(log.text().find("Wrong domain: Trying to delete the dialplan entry"), std::string::npos) << log.text();
    const int32_t own = rule(plan(domain, "C"), "0");
    post("dialentrydel=" + std::to_string(own));
    EXPECT_FALSE(memory_table(table_id::dial_plan_entry).exists(own));
}

// Saving a dial plan from the form's row groups and from a CSV upload.
TEST_F(form_processing_test, saving_a_dial_plan) {
    log_capture log(log_category::webserver, 2);
    as(who::domain_admin);
    const int32_t p = plan(domain, "Plan");
    const int32_t t = trunk(domain, "Own", "");
    const int32_t shared = trunk(other, "Shared", "true");
    trunk(other, "Kept", "false");
    const int32_t kept = rule(p, "1");
    const int32_t emptied = rule(p, "2");
    const int32_t foreign = rule(plan(other, "B"), "3");
    c->get_session().properties[str("dialplan")] = str(p, 0);
    // Groups: a new rule, an edited one, one emptied, one of another plan.
    post("savedial&name=Renamed&global=true&dpz0=&dpa0=5&dpb0=" + std::to_string(t) + "&dpc0=9&dpe0=on&dpg0=" +
         std::to_string(o40) + "&dpz1=" + std::to_string(kept) + "&dpa1=2&dpb1=*&dpc1=1x&dpz2=" +
         std::to_string(emptied) + "&dpa2=1&dpb2=*&dpz3=" + std::to_string(foreign) + "&dpa3=1&dpb3=*&dpc3=7");
    EXPECT_EQ(cell_of(table_id::dial_plan, p, "name"), "Renamed");
    EXPECT_EQ(cell_of(table_id::dial_plan, p, "global"), "") << "a domain administrator never sets global";
    EXPECT_EQ(rules_of(p), 2u);
    EXPECT_EQ(cell_of(table_id::dial_plan_entry, kept, "pattern"), "1x");
    EXPECT_FALSE(memory_table(table_id::dial_plan_entry).exists(emptied));
    EXPECT_EQ(cell_of(table_id::dial_plan_entry, foreign, "pattern"), "3");
    EXPECT_NE(log.text().find("Received inconsistent input for dial plan, not writing it"), std::string::npos);
    const int32_t added = memory_table(table_id::dial_plan_entry).find2(str("id"), str(p, 0), str("pattern"), str("9"));
    ASSERT_NE(added, 0);
    EXPECT_EQ(cell_of(table_id::dial_plan_entry, added, "cmc"), "c");
    EXPECT_EQ(cell_of(table_id::dial_plan_entry, added, "sf"), "") << "an account of another domain";
    // The CSV replaces every rule: "*", the other domain's shared trunk,
    // and neither its kept trunk nor a record without a pattern.
    post("savedial&csv=" + std::string("1;*;;0;;;\n2;Shared;p;00;x;") + std::to_string(a41) +
         ";d\n3;Kept;;1;;;\n4;Own;;;;;\n");
    EXPECT_EQ(rules_of(p), 2u);
    const int32_t via = memory_table(table_id::dial_plan_entry).find2(str("id"), str(p, 0), str("pattern"), str("00"));
    ASSERT_NE(via, 0);
    EXPECT_EQ(cell_of(table_id::dial_plan_entry, via, "trunk"), std::to_string(shared));
    EXPECT_EQ(cell_of(table_id::dial_plan_entry, via, "sf"), std::to_string(a41));
    EXPECT_EQ(cell_of(table_id::dial_plan_entry, via, "dis"), "d");
    // Another domain's plan, named by the form or by the session.
    const int32_t theirs = plan(other, "Theirs");
    post("savedial&dialplan=" + std::to_string(theirs) + "&name=Mine");
    EXPECT_EQ(cell_of(table_id::dial_plan, theirs, "name"), "Theirs");
    c->get_session().properties[str("dialplan")] = str(theirs, 0);
    post("savedial&dialplan=" + std::to_string(p) + "&csv=1;*;;5;;;");
    EXPECT_EQ(rules_of(theirs), 0u);
    EXPECT_EQ(rules_of(p), 2u);
    EXPECT_NE(log.text().find("Could not save dial plan because it affects another domain"), std::string::npos);
}

// Trunks: another domain's trunk is neither saved nor re-registered.
TEST_F(form_processing_test, trunks_of_other_domains) {
    log_capture log(log_category::webserver, 2);
    as(who::domain_admin);
    const int32_t theirs = trunk(other, "Theirs", "");
    post("savetrunk&trunk=" + std::to_string(theirs) + "&text=tname: Mine");
    EXPECT_EQ(cell_of(table_id::trunks, theirs, "name"), "Theirs");
    EXPECT_NE(log.text().find("Could not save trunk because it affects another domain"), std::string::npos);
    post("trunkreg=" + std::to_string(theirs));
    EXPECT_EQ(log.text().find("Web interface triggered reregistration"), std::string::npos);
    const int32_t own = trunk(domain, "Own", "");
    post("trunkreg=" + std::to_string(own));
    EXPECT_NE(log.text().find("Web interface triggered reregistration of trunk " + std::to_string(own)),
              std::string::npos);
}

// Accounts from the form get random passwords when none is given; a user
// creates none.
TEST_F(form_processing_test, accounts_from_the_form) {
    as(who::user);
    post("addacc=Add&type=extensions&account_ext=42");
    EXPECT_EQ(find_account(domain, str("42")), 0);
    as(who::domain_admin);
    post("addacc=Add&type=extensions&account_ext=42&first_name=Ann&last_name=Lee");
    const int32_t a42 = find_account(domain, str("42"));
    ASSERT_NE(a42, 0);
    EXPECT_EQ(ext(a42, "password").size(), 16u);
    EXPECT_EQ(ext(a42, "web_pass").size(), 16u);
    EXPECT_NE(ext(a42, "password"), ext(a42, "web_pass"));
    post("addacc=Add&type=extensions&account_ext=42");
    EXPECT_EQ(property("user_exists"), "true");
}

// A registration by hand: the session's account, "dialog" for a web
// contact, none for an account used by the app only.
TEST_F(form_processing_test, adding_a_registration) {
    as(who::user);
    db_table& regs = memory_table(table_id::registrations);
    post("addreg&contact=https://phone.example/notify");
    const int32_t reg = regs.find(str("contact"), str("https://phone.example/notify"));
    ASSERT_NE(reg, 0);
    EXPECT_EQ(cell_of(table_id::registrations, reg, "event"), "dialog");
    EXPECT_EQ(cell_of(table_id::registrations, reg, "tuser"), std::to_string(a40));
    EXPECT_EQ(cell_of(table_id::registrations, reg, "from"), "40");
    post("addreg&contact=sip:40@192.0.2.9");
    EXPECT_EQ(cell_of(table_id::registrations, regs.find(str("contact"), str("sip:40@192.0.2.9")), "event"), "");
    set_ext(a40, "euse", "app");
    post("addreg&contact=sip:40@192.0.2.10");
    EXPECT_EQ(regs.find(str("contact"), str("sip:40@192.0.2.10")), 0);
}

// The dial-plan save's edge cases, each on a plan with the rules 1 and 2:
// an empty "csv" keeps the rules and reads the rows, a CSV of invalid
// lines leaves none, no row 0 changes only the name, a session without a
// plan in its editor changes no rules, an empty row is ignored.
TEST_F(form_processing_test, dial_plan_saves_at_their_edges) {
    as(who::super);
    const struct {
        const char* what;
        bool editing;  // the session's editor holds the plan
        std::string params;
        size_t rules;
        const char* name;
    } cases[] = {
        {"empty csv", true, "csv=&dpz0=&dpa0=3&dpb0=*&dpc0=3", 3, "P"},
        {"invalid csv", true, "csv=x;;;;\n;*;;1;;;\n1;Nowhere;;1;;;", 0, "P"},
        {"no row 0", true, "name=Q&global=true", 2, "Q"},
        {"no plan in the editor", false, "name=Q&csv=1;*;;1;;;", 2, "Q"},
        {"an empty row", true, "dpz0=&dpa0=&dpb0=&dpc0=", 2, "P"},
    };
    for (const auto& k : cases) {
        const int32_t p = plan(domain, "P");
        rule(p, "1");
        rule(p, "2");
        std::map<str, str>& properties = c->get_session().properties;
        if (k.editing)
            properties[str("dialplan")] = str(p, 0);
        else
            properties.erase(str("dialplan"));
        post("savedial&dialplan=" + std::to_string(p) + "&" + k.params);
        EXPECT_EQ(rules_of(p), k.rules) << k.what;
        EXPECT_EQ(cell_of(table_id::dial_plan, p, "name"), k.name) << k.what;
    }
    // A system administrator sets "global".
    const int32_t p = plan(domain, "G");
    post("savedial&dialplan=" + std::to_string(p) + "&global=true");
    EXPECT_EQ(cell_of(table_id::dial_plan, p, "global"), "true");
}
