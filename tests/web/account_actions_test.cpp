// Actions on selected accounts and list rows, on the account world's two
// domains: the actions menu's words, the account list's buttons through
// the form table, check boxes under their list's own word only, rows of
// other domains and accounts left alone.
#include "web/classic/account_actions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../log_capture.h"
#include "accounts/account_enabling.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/click_to_dial_links.h"
#include "core/clock.h"
#include "core/format.h"
#include "form_world.h"
#include "net/ip_adr.h"
#include "system/email_services.h"
#include "web/classic/list_actions.h"

namespace {

class account_actions_test : public form_world {
protected:
    void SetUp() override {
        form_world::SetUp();
        web_page("dom_index.htm", "<html>domain page</html>");
    }
    void as(int32_t level) { bind_session(level); }
    void params(std::initializer_list<std::pair<const char*, std::string>> pairs) {
        c->params.clear();
        for (const auto& [name, value] : pairs) c->params[str(name)] = cell(value);
    }
    void post(std::initializer_list<std::pair<const char*, std::string>> pairs) { post_params("dom_index.htm", pairs); }
    static std::string setting_of(int32_t account, const char* column) {
        return std::string(get_account_setting(account, str(column)).view());
    }
    static std::string extlog_of(int32_t account) {
        disk_table& log = disk_table_of(table_id::extlog);
        std::string out;
        for (int32_t row : log.select(str("u"), str(account, 0)))
            out += std::string(log.get(row, str("m")).view()) + "|";
        return out;
    }
    static bool disabled(int32_t account) {
        return memory_table(table_id::users).get(account, str("disabled")) == "true";
    }
};

}  // namespace

// Every word of the actions menu names an action; another word none.
TEST_F(account_actions_test, the_words_of_the_actions_menu) {
    as(session_level_super_admin);
    params({{"accounts", ""}});
    for (const char* word :
         {"reboot_selected", "open_pnp",         "resync_selected", "remove_cellphone", "remove_email",
          "remove_mac",      "clear_reg",        "reset_dnd",       "adrbook_on",       "adrbook_off",
          "turnoff_vpa",     "secure_extension", "welcome_email",   "cleanup_ext",      "delete_vmail",
          "ext_type_hotel",  "ext_type_class",   "ext_type_none",   "set_dialplan",     "reset_web_pass",
          "reset_sip_pass",  "reset_pin",        "reset_name",      "reset_mailbox",    "clear_history",
          "clear_picture",   "reset_mac_pass",   "reset_buttons"})
        EXPECT_TRUE(account_action_by_name(*c, domain, str(word))) << word;
    for (const char* word : {"", "delete_selected", "Reset_pin", "reset_pin "})
        EXPECT_FALSE(account_action_by_name(*c, domain, str(word))) << word;
}

// The selection: blanks around and between names, names of the other
// domain and unknown names; each account gets its own random password.
TEST_F(account_actions_test, the_selected_accounts) {
    as(session_level_super_admin);
    const std::string o40_password = ext(o40, "password");
    params({{"accounts", "  40   41 nobody "}});
    account_action_by_name(*c, domain, str("reset_sip_pass"));
    EXPECT_EQ(ext(a40, "password").size(), 16u);
    EXPECT_EQ(ext(a41, "password").size(), 16u);
    EXPECT_NE(ext(a40, "password"), ext(a41, "password"));
    EXPECT_EQ(ext(o40, "password"), o40_password);
    // A disabled account is deleted or enabled by name, but not found by
    // the other actions.
    set_ext(a41, "mb_pin", "1234");
    disable_user(a41);
    params({{"accounts", "41"}});
    account_action_by_name(*c, domain, str("reset_pin"));
    EXPECT_EQ(ext(a41, "mb_pin"), "1234");
    enable_selected_accounts(domain, c->params);
    EXPECT_FALSE(disabled(a41));
    disable_selected_accounts(domain, c->params);
    EXPECT_TRUE(disabled(a41));
    delete_selected_accounts(domain, c->params);
    EXPECT_EQ(find_account(domain, str("41")), 0);
    EXPECT_FALSE(memory_table(table_id::users).exists(a41));
}

// Plug-and-play: 10 minutes for a duration of 0 or below, the change log,
// an attendant left alone; the window reads back from its hex form.
TEST_F(account_actions_test, plug_and_play_windows) {
    as(session_level_domain_admin);
    for (const char* duration : {"0", "-5"}) {
        setting(setting_pnp_duration, duration);
        params({{"accounts", "40 60"}});
        const uint64_t before = clock_ns();
        account_action_by_name(*c, domain, str("open_pnp"));
        const uint64_t end = hex_to_u64(get_account_setting(a40, str("pnp_open")));
        EXPECT_GE(end, before + 600ull * 1000000000ull) << duration;
        EXPECT_LE(end, clock_ns() + 600ull * 1000000000ull) << duration;
        EXPECT_EQ(setting_of(attendant, "pnp_open"), "") << duration;
    }
    EXPECT_EQ(extlog_of(a40), "Open for plug and play|Open for plug and play|");
    open_plug_and_play(a40, 0, extlog_author{});
    EXPECT_EQ(setting_of(a40, "pnp_open"), "");
    EXPECT_EQ(extlog_of(a40), "Open for plug and play|Open for plug and play|Stop plug and play|");
}

// The account list's buttons through the form table: a user clears no
// registrations and removes no e-mail address; the domain administrator
// does, with the change log.
TEST_F(account_actions_test, buttons_for_administrators_only) {
    set_account_settings(a41, str("email_address"), str("41@example.com"));
    as(session_level_user);
    post({{"remove_email", "1"}, {"accounts", "41"}});
    post({{"acc_action", "remove_email"}, {"accounts", "41"}});
    post({{"delete_selected", "1"}, {"accounts", "41"}});
    EXPECT_EQ(setting_of(a41, "email_address"), "41@example.com");
    EXPECT_TRUE(memory_table(table_id::users).exists(a41));
    as(session_level_domain_admin);
    post({{"remove_email", "1"}, {"accounts", "41"}});
    EXPECT_EQ(setting_of(a41, "email_address"), "");
    EXPECT_EQ(extlog_of(a41), "Remove email address|");
    post({{"disable_selected", "1"}, {"accounts", "41 60"}});
    EXPECT_TRUE(disabled(a41));
    EXPECT_TRUE(disabled(attendant));
}

// Lists: trunks and address-book entries of the domain only, check boxes
// only under their own word, a user's marks on his own entries only.
TEST_F(account_actions_test, list_rows_of_the_domain) {
    const int32_t own = row(table_id::trunks, {{"domain", std::to_string(domain)}, {"dis", "false"}});
    const int32_t theirs = row(table_id::trunks, {{"domain", std::to_string(other)}, {"dis", "false"}});
    disable_selected_trunks(domain,
                            {{str("trunk"), str((std::to_string(own) + " " + std::to_string(theirs)).c_str())}});
    EXPECT_EQ(memory_table(table_id::trunks).get(own, str("dis")), "true");
    EXPECT_EQ(memory_table(table_id::trunks).get(theirs, str("dis")), "false");

    const int32_t shared = row(table_id::adrbook, {{"domain", std::to_string(domain)}});
    const int32_t mine = row(table_id::adrbook, {{"domain", std::to_string(domain)}, {"user", std::to_string(a40)}});
    const int32_t foreign = row(table_id::adrbook, {{"domain", std::to_string(other)}});
    as(session_level_user);
    post({{"white_list", "1"},
          {("adrbook_" + std::to_string(shared)).c_str(), "on"},
          {("adrbook_" + std::to_string(mine)).c_str(), "on"},
          {("page_" + std::to_string(foreign)).c_str(), "on"}});
    db_table& book = memory_table(table_id::adrbook);
    EXPECT_EQ(book.get(mine, str("type")), "white");
    EXPECT_EQ(book.get(shared, str("type")), "") << "a user marks only his own entries";
    as(session_level_domain_admin);
    post({{"black_list", "1"},
          {"adrbook", std::to_string(shared) + " " + std::to_string(foreign)},
          {("adrbook_" + std::to_string(mine)).c_str(), "on"}});
    EXPECT_EQ(book.get(shared, str("type")), "black");
    EXPECT_EQ(book.get(foreign, str("type")), "");
    EXPECT_EQ(book.get(mine, str("type")), "white") << "\"adrbook\" is the selection when present";
    EXPECT_TRUE(checked_rows({{str("page_2"), str("on")}, {str("adrbook_x"), str("on")}}, "adrbook").empty());
}

// The REST list actions: dial plans of the domain with their rules; the
// outbound list of the session's account; no account: the log line.
TEST_F(account_actions_test, list_actions_and_outbound_entries) {
    db_table& plans = memory_table(table_id::dial_plan);
    const int32_t p1 = row(table_id::dial_plan, {{"domain", std::to_string(domain)}});
    const int32_t p2 = row(table_id::dial_plan, {{"domain", std::to_string(domain)}});
    const int32_t p3 = row(table_id::dial_plan, {{"domain", std::to_string(other)}});
    const int32_t rule = row(table_id::dial_plan_entry, {{"id", std::to_string(p1)}});
    std::map<str, str> selection;
    for (int32_t p : {p1, p2, p3}) selection[str(("dialplan_" + std::to_string(p)).c_str())] = str("on");
    run_list_action(domain, str("dialplans"), str("enable_selected"), selection);
    EXPECT_TRUE(plans.exists(p1));
    run_list_action(domain, str("dialplans"), str("delete_selected"), selection);
    EXPECT_FALSE(plans.exists(p1));
    EXPECT_FALSE(plans.exists(p2));
    EXPECT_TRUE(plans.exists(p3));
    EXPECT_FALSE(memory_table(table_id::dial_plan_entry).exists(rule));

    log_capture log(log_category::webserver, 5);
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    const int32_t entry = disk_row(table_id::outbounds, {{"user", std::to_string(a40)}, {"status", "done"}});
    const int32_t theirs = disk_row(table_id::outbounds, {{"user", std::to_string(a41)}, {"status", "done"}});
    const std::map<str, str> boxes{{str(("outbound_" + std::to_string(entry)).c_str()), str("on")},
                                   {str(("outbound_" + std::to_string(theirs)).c_str()), str("on")}};
    delete_outbound_entries(boxes, 0);
    EXPECT_NE(log.text().find("Error: Trying to delete outbound, User not found"), std::string::npos);
    reset_outbound_entries(boxes, a40);
    EXPECT_EQ(outbounds.get(entry, str("status")), "");
    EXPECT_EQ(outbounds.get(theirs, str("status")), "done");
    delete_outbound_entries(boxes, a40);
    EXPECT_TRUE(outbounds.select(str("user"), str(a40, 0)).empty());
    EXPECT_EQ(outbounds.get(theirs, str("user")).to_int(), a41);
}

// The welcome e-mail's links start where the administrator works: the
// address the browser reached, or the domain's own web address when that
// is "localhost".
TEST_F(account_actions_test, welcome_links_start_where_the_administrator_works) {
    static str link;
    email_services& mail = email_services_to_install();
    const email_services kept = mail;
    mail.expand_template_file = [](const str&, int32_t, variable_map& v, email_header_list&) {
        link = v[str("link")];
        return str("<title>welcome</title>");
    };
    set_account_settings(a40, str("email_address"), str("40@example.com"));
    as(session_level_super_admin);
    const struct {
        const char* host_header;
        const char* host;
        bool tls;
        std::string link;
    } cases[] = {
        {"PBX.example:8443", "PBX.example", true, "https://pbx.example:8443"},
        {"pbx.example", "pbx.example", false, "http://pbx.example"},
        {"localhost:8080", "localhost", false, std::string(domain_base_url(domain).view())},
    };
    for (const auto& k : cases) {
        link = str();
        c->request = str("POST /dom_index.htm HTTP/1.1\r\nHost: %s\r\n", format_arg_cstr(k.host_header));
        c->host = str(k.host);
        c->host_port = split_host_port(str(k.host_header)).port;
        c->is_tls = k.tls;
        params({{"accounts", "40"}});
        account_action_by_name(*c, domain, str("welcome_email"));
        EXPECT_EQ(std::string(link.view()), k.link) << k.host_header;
    }
    mail = kept;
}
