// The selector table of the classic forms (see the header).
#include "web/classic/form_processing.h"

#include "core/format.h"
#include "core/log.h"
#include "core/str_pool.h"
#include "provisioning/rps_registration.h"
#include "system/automatic_reboot.h"
#include "web/classic/account_actions.h"
#include "web/classic/admin_settings.h"
#include "web/classic/adrbook_forms.h"
#include "web/classic/conference_forms.h"
#include "web/classic/dial_plan_forms.h"
#include "web/classic/domain_forms.h"
#include "web/classic/form_permissions.h"
#include "web/classic/list_actions.h"
#include "web/classic/maintenance_forms.h"
#include "web/classic/reboot_system.h"
#include "web/classic/system_admin_forms.h"
#include "web/classic/text_editing_forms.h"
#include "web/classic/user_forms.h"
#include "web/http/own_origins.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

enum class selector_test { button, value };
// What a row asks beyond its tier: an administrator of the connection's
// domain, or the setting that lets domain administrators change trunks,
// dial plans and accounts (web/classic/form_permissions.h).
enum class form_rule { none, own_domain, dial_plans, trunks, account_actions };
enum class when_refused { next_row, no_action };
using form_action = void (*)(http_request& connection);
// A download in place of the page: true when it answered the request.
using form_answer = bool (*)(http_request& connection);

struct form_row {
    const char* selector;
    selector_test test;
    access_tier tier;  // the lowest tier of session the action serves
    form_rule rule;
    when_refused refused;
    form_action action;  // nullptr: a row that only answers (a download)
    form_answer answer = nullptr;
};

void save_dial_plan(http_request& c) { save_dial_plan_form(c.get_session(), c.params, is_system_admin_request(c)); }
void save_trunk(http_request& c) { save_trunk_form(c.get_session(), c.params); }
// The session's own registration; a web contact subscribes to "dialog".
void add_registration(http_request& c) {
    const str contact = form_value(c.params, "contact");
    if (contact.empty()) return;
    const str scheme = contact.find_char(':') < 0 ? str() : contact.field(0, ':');
    add_static_registration(c.get_session(), contact,
                            scheme == "http" || scheme == "https" ? str("dialog") : str());
}

// The session's own account; 0 for none.
int32_t session_account(http_request& c) { return form_value(c.get_session().properties, "id").to_int(); }

// The account list's actions and the actions menu, on the connection's
// domain.
template <const char* word>
void named_account_action(http_request& c) {
    account_action_by_name(c, c.domain_id, str(word));
}
constexpr char reboot_word[] = "reboot_selected";
constexpr char clear_reg_word[] = "clear_reg";
constexpr char remove_cellphone_word[] = "remove_cellphone";
constexpr char remove_email_word[] = "remove_email";
constexpr char remove_mac_word[] = "remove_mac";

// An administrator of the domain marks any of its entries, a user only
// his own.
void mark_entries(http_request& c, const char* type) {
    set_adrbook_entry_type(c.params, c.domain_id, is_domain_admin_request(c) ? 0 : session_account(c), str(type));
}

constexpr selector_test button = selector_test::button;
constexpr selector_test value = selector_test::value;
using tier = access_tier;
constexpr form_rule none = form_rule::none;
constexpr form_rule own_domain = form_rule::own_domain;
constexpr form_rule dial_plans = form_rule::dial_plans;
constexpr form_rule trunks = form_rule::trunks;
constexpr form_rule account_actions = form_rule::account_actions;
constexpr when_refused next_row = when_refused::next_row;
constexpr when_refused no_action = when_refused::no_action;

// clang-format off
constexpr form_row form_rows[] = {
    {"save",             button, tier::system_admin, none,            next_row,
     [](http_request& c) { save_admin_settings(c.params, c.get_session()); }},
    {"savetar",          button, tier::super_admin,  none,            next_row,  restore_configuration},
    {"savepnp",          button, tier::system_admin, none,            next_row,  save_pnp_parameters},
    {"syncmacs",         button, tier::system_admin, none,            next_row,  [](http_request&) { rps_resync_macs(); }},
    {"importcert",       button, tier::system_admin, none,            next_row,  import_certificate},
    {"newmoh",           button, tier::system_admin, none,            next_row,  [](http_request& c) { open_moh_entry(c, 0); }},
    {"editmoh",          value,  tier::system_admin, none,            next_row,
     [](http_request& c) { open_moh_entry(c, form_value(c.params, "editmoh").to_int()); }},
    {"restart",          button, tier::system_admin, none,            next_row,  [](http_request&) { reboot_system(); }},
    {"dump",             button, tier::system_admin, none,            next_row,  [](http_request&) { dump_everything(); }},
    {"quickdump",        button, tier::system_admin, none,            next_row,  [](http_request&) { quick_dump(); }},
    {"templates",        button, tier::domain_admin, own_domain,      no_action, save_page_template},
    {"translation",      button, tier::super_admin,  none,            no_action, save_translation_lines},
    {"adddialplan",      button, tier::domain_admin, dial_plans,      next_row,  add_dial_plan},
    {"addtrunk",         button, tier::domain_admin, trunks,          next_row,  add_trunk},
    {"addconf",          button, tier::user,         none,            next_row,
     [](http_request& c) { schedule_conference(c.params, form_value(c.get_session().properties, "id")); }},
    {"searchadrbook",    button, tier::user,         none,            next_row,
     [](http_request& c) { keep_address_book_search(c.get_session().properties, c.params); }},
    {"activesync",       button, tier::user,         none,            next_row,  start_activesync},
    {"loadadrbook",      button, tier::user,         none,            next_row,  import_address_book},
    {"clear_callport",   button, tier::system_admin, none,            next_row,
     [](http_request& c) { clear_call_port(form_value(c.params, "port")); }},
    {"deletecert",       button, tier::system_admin, none,            next_row,  delete_certificate},
    {"addacc",           button, tier::domain_admin, account_actions, no_action, add_accounts},
    {"editdomain",       button, tier::domain_admin, own_domain,      no_action, edit_domain_settings},
    {"savedial",         button, tier::domain_admin, dial_plans,      next_row,  save_dial_plan},
    {"savetrunk",        button, tier::domain_admin, trunks,          next_row,  save_trunk},
    {"addreg",           button, tier::user,         none,            next_row,  add_registration},
    {"sendim",           button, tier::user,         none,            next_row,  send_instant_messages},
    {"clearlog",         value,  tier::system_admin, none,            next_row,  clear_in_memory_log},
    {"clearreg",         value,  tier::user,         none,            next_row,  clear_own_registrations},
    {"welcome",          value,  tier::user,         none,            next_row,  send_own_welcome_email},
    {"testemail",        value,  tier::system_admin, none,            next_row,  send_test_email},
    {"checksync",        value,  tier::user,         none,            next_row,  check_sync_own_phone},
    {"trunkreg",         value,  tier::domain_admin, trunks,          no_action, reregister_trunk},
    {"domaindel",        value,  tier::system_admin, none,            next_row,  delete_domain_name},
    {"gotodomain",       value,  tier::system_admin, none,            next_row,  switch_to_domain},
    {"domainedit",       value,  tier::system_admin, none,            next_row,  open_domain_for_editing},
    {"dialplanedit",     value,  tier::domain_admin, dial_plans,      next_row,  open_dial_plan},
    {"dialplandel",      value,  tier::domain_admin, dial_plans,      next_row,  delete_dial_plan},
    {"dialentrydel",     value,  tier::domain_admin, dial_plans,      next_row,  delete_dial_plan_rule},
    {"send_cdr",         value,  tier::user,         none,            next_row,  send_domain_cdr_report},
    {"midnight_event",   value,  tier::system_admin, none,            next_row,
     [](http_request&) { system_midnight_duties(); }},
    {"sq",               value,  tier::user,         none,            next_row,  choose_agent_group},
    {"msgdel",           value,  tier::user,         none,            next_row,  delete_own_message},
    {"pagedel",          value,  tier::user,         none,            next_row,
     [](http_request& c) { delete_paging_message(session_account(c), form_value(c.params, "pagedel").to_int()); }},
    {"delete_conf",      value,  tier::user,         none,            next_row,  delete_own_conference},
    {"sched_conf",       value,  tier::user,         none,            next_row,  nullptr, send_conference_calendar},
    {"load_conf",        value,  tier::user,         none,            next_row,  nullptr, send_conference_recording},
    {"delete_call",      value,  tier::user,         none,            next_row,  delete_call_from_list},
    {"delete_selected",  button, tier::domain_admin, account_actions, next_row,
     [](http_request& c) { delete_selected_accounts(c.domain_id, c.params); }},
    {"reboot_selected",  button, tier::domain_admin, account_actions, next_row,  named_account_action<reboot_word>},
    {"disable_selected", button, tier::domain_admin, account_actions, next_row,
     [](http_request& c) { disable_selected_accounts(c.domain_id, c.params); }},
    {"enable_selected",  button, tier::domain_admin, account_actions, next_row,
     [](http_request& c) { enable_selected_accounts(c.domain_id, c.params); }},
    {"disable_trunks",   button, tier::domain_admin, trunks,          next_row,
     [](http_request& c) { disable_selected_trunks(c.domain_id, c.params); }},
    {"enable_trunks",    button, tier::domain_admin, trunks,          next_row,
     [](http_request& c) { enable_selected_trunks(c.domain_id, c.params); }},
    {"white_list",       button, tier::user,         none,            next_row,  [](http_request& c) { mark_entries(c, "white"); }},
    {"black_list",       button, tier::user,         none,            next_row,  [](http_request& c) { mark_entries(c, "black"); }},
    {"clear_reg",        button, tier::domain_admin, own_domain,      no_action, named_account_action<clear_reg_word>},
    {"remove_cellphone", button, tier::domain_admin, own_domain,      no_action, named_account_action<remove_cellphone_word>},
    {"remove_email",     button, tier::domain_admin, own_domain,      no_action, named_account_action<remove_email_word>},
    {"remove_mac",       button, tier::domain_admin, own_domain,      no_action, named_account_action<remove_mac_word>},
    {"delete_voicemail", button, tier::user,         none,            next_row,
     [](http_request& c) { delete_voicemail_messages(c.params, session_account(c)); }},
    {"delete_outbound",  button, tier::domain_admin, account_actions, next_row,
     [](http_request& c) { delete_outbound_entries(c.params, session_account(c)); }},
    {"reset_outbound",   button, tier::domain_admin, account_actions, next_row,
     [](http_request& c) { reset_outbound_entries(c.params, session_account(c)); }},
    {"edit_texts",       button, tier::system_admin, none,            next_row,  switch_edit_mode},
    {"delete_dialplan",  button, tier::domain_admin, account_actions, next_row,
     [](http_request& c) { delete_selected_dial_plans(c.params, c.domain_id); }},
    {"delete_domain",    button, tier::system_admin, none,            next_row,  [](http_request& c) { delete_selected_domains(c.params); }},
    {"domain_log_level", button, tier::domain_admin, none,            next_row,
     [](http_request& c) { save_domain_log_levels(c.params, c.get_session()); }},
    {"acc_action",       value,  tier::domain_admin, account_actions, next_row,
     [](http_request& c) { account_action_by_name(c, c.domain_id, form_value(c.params, "acc_action")); }},
    {"addob",            button, tier::domain_admin, account_actions, no_action, add_outbound_numbers},
    {"setloc",           button, tier::user,         none,            next_row,  set_emergency_location},
};
// clang-format on
static_assert(std::size(form_rows) == 69, "one row per selector of the classic forms");

bool rule_holds(const http_request& c, form_rule rule) {
    switch (rule) {
        case form_rule::none:
            return true;
        case form_rule::own_domain:
            return is_domain_admin_request(c);
        case form_rule::dial_plans:
            return may_change_dial_plans(c);
        case form_rule::trunks:
            return may_change_trunks(c);
        case form_rule::account_actions:
            return may_run_account_actions(c);
    }
    return false;
}

// The row's tier and rule let the connection's session in.
bool holds(const http_request& c, const form_row& row) {
    return tier_reaches(session_tier(c), row.tier) && rule_holds(c, row.rule);
}

bool pressed(const http_request& c, const form_row& row) {
    return row.test == selector_test::button ? button_pressed(c.params, row.selector)
                                             : has_parameter_value(c.params, row.selector);
}

// The first matching row; nullptr for none.
const form_row* matching_row(const http_request& c) {
    for (const form_row& row : form_rows) {
        if (!pressed(c, row)) continue;
        if (row.refused == when_refused::next_row && !holds(c, row)) continue;
        return &row;
    }
    return nullptr;
}

// The selected row when the session holds it; nullptr for none.
const form_row* row_to_carry_out(const http_request& c) {
    if (!c.has_session() || !from_own_site(c)) return nullptr;
    const form_row* row = matching_row(c);
    return row != nullptr && holds(c, *row) ? row : nullptr;
}

}  // namespace

str selected_form_action(const http_request& c) {
    if (!c.has_session() || !from_own_site(c)) return str();
    const form_row* row = matching_row(c);
    return row == nullptr ? str() : str(row->selector);
}

str form_action_to_carry_out(const http_request& c) {
    const form_row* row = row_to_carry_out(c);
    return row == nullptr ? str() : str(row->selector);
}

std::vector<form_action_policy> form_action_policies() {
    std::vector<form_action_policy> out;
    for (const form_row& row : form_rows) out.push_back({row.selector, row.tier});
    return out;
}

void post_file(http_request& c, const str& page) {
    if (c.has_session() && !from_own_site(c)) {
        log_domain_message(log_category::webserver, 3, c.domain_id, "Form action from another site ignored (%s)",
                           format_arg_str(page));
    } else if (const form_row* row = row_to_carry_out(c)) {
        if (row->action != nullptr) row->action(c);
        if (row->answer != nullptr && row->answer(c)) return;
    }
    str file = page;
    if (file.empty() && c.has_session()) file = form_value(c.get_session().properties, "reg_link");
    c.serve_file(file, str(), 0, 0);
}
