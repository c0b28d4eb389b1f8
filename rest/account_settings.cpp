/*
 * Reads and changes an account found by one of its alias names. An account is spread over a users
 * row and a row in the table of its kind; a `target` ties the two together and is passed to all
 * steps. Reading merges both rows into one JSON object. A change first checks the whole body, then
 * applies it member by member, then writes the rows and finally does the work that had to wait for
 * the last member, so a refused request stores nothing.
 */
#include "rest/account_settings.h"

#include <map>
#include <set>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "accounts/mac_account_index.h"
#include "accounts/mac_binding.h"
#include "accounts/password_rules.h"
#include "accounts/permission_checks.h"
#include "accounts/user_creation.h"
#include "accounts/value_checks.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_login.h"
#include "apps/address_maps.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/service_flags/service_flag_switching.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/json.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "presence/dialog_recalc.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "system/registry.h"
#include "web/http/access_tiers.h"
#include "web/http/request_author.h"
#include "web/http_request.h"

namespace {

// "users" columns that tie the account to its rows.
constexpr const char* bound_columns[] = {"alias", "domain", "type", "id", "disabled", "user"};

// `change_member` ignores these names, since posting one could cut the account off from its
// domain, its kind or its row. "alias" has its own handling before that test.
bool bound_column(const str& name) {
    for (const char* n : bound_columns)
        if (name == n) return true;
    return false;
}

// The account being changed, with its kind table and row there.
struct target {
    int32_t domain, account;
    str kind;
    // The users row's "type" is the name of this table and its "id" the row in it: type
    // "extensions" with id 12 means row 12 of "extensions".
    db_table& table;
    int32_t row;
};

str quoted_pair(const str& name, const str& value) {
    return str("\"%s\":%j", format_arg_str(name), format_arg_str(value));
}

void add_row(std::vector<str>& members, db_table& table, int32_t row, bool show_secrets,
             std::initializer_list<const char*> skipped) {
    std::map<str, str> values;
    table.get_row(row, values);
    for (const auto& [name, value] : values) {
        // Password history is left out even when secrets are shown; encrypted columns are left out
        // only when they are not.
        bool skip = (!show_secrets && table.is_encrypted(name)) || is_password_history(name);
        for (const char* s : skipped) skip = skip || name == s;
        if (!skip) members.push_back(quoted_pair(name, value));
    }
}

str settings_answer(http_request& c, const target& t) {
    db_table& users = memory_table(table_id::users);
    db_table& aliases = memory_table(table_id::user_alias);
    // Both the system setting and the caller's administrator rank are needed.
    bool show_secrets = ctrl_read_registry(setting_rest_show_passwords) == "true" && rest_caller_is_admin(c, 0);
    std::vector<str> members;
    add_row(members, t.table, t.row, show_secrets, {});
    add_row(members, users, t.account, true, {"alias", "domain", "type", "id"});
    // The primary alias leads the array and is skipped in the loop below, so it appears once and a
    // client can rely on the first name being the primary one.
    int32_t primary = users.get(t.account, str("alias")).to_int();
    std::vector<str> names;
    if (aliases.exists(primary)) names.push_back(str("%j", format_arg_str(aliases.get(primary, str("name")))));
    for (int32_t a : aliases.select(str("user"), str(t.account, 0)))
        if (a != primary) names.push_back(str("%j", format_arg_str(aliases.get(a, str("name")))));
    members.push_back(str("\"alias\":[%s]", format_arg_str(join(names, ','))));
    if (t.kind == "extensions") {
        std::vector<str> macs;
        // Joined by blanks, the same form in which a change request's "mac" is split, so the value
        // can be posted back as it was read.
        for (int32_t m : macs_of_account(t.account)) macs.push_back(memory_table(table_id::macs).get(m, str("adr")));
        members.push_back(quoted_pair(str("mac"), join(macs, ' ')));
    } else if (t.kind == "srvflags") {
        uint32_t now = static_cast<uint32_t>(now_ms() / 1000);
        members.push_back(quoted_pair(str("time"), format_local_time(now, account_timezone(t.account))));
    }
    return str("{%s}", format_arg_str(join(members, ',')));
}

// Removes whitespace inside the text as well as at its ends: " +1 555 " becomes "+1555".
str without_whitespace(const str& text) {
    str out;
    for (int i = 0; i < text.length(); ++i) {
        int ch = text.at(i);
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') out += static_cast<char>(ch);
    }
    return out;
}

// The list is the complete set of names wanted: missing ones are created, and the account's
// aliases not named in it are deleted.
void change_aliases(http_request& c, const target& t, const json_value& list) {
    db_table& users = memory_table(table_id::users);
    db_table& aliases = memory_table(table_id::user_alias);
    int32_t primary = users.get(t.account, str("alias")).to_int();
    // Starts with all the account's aliases and loses each one found in the list, so what is left
    // after the loop is what must be deleted.
    id_set owned = aliases.select(str("user"), str(t.account, 0));
    std::vector<str> names;
    for (const json_value& item : list.items()) {
        str name = without_whitespace(item.type() == json_type::string ? item.string_ref() : str()).to_lower();
        if (name.empty()) continue;
        int32_t row = find_alias(t.domain, name);
        // A name held by another account is dropped without an error, and the remaining names
        // still apply.
        if (row > 0 && !owned.contains(row)) continue;
        names.push_back(name);
    }
    // Without a usable name nothing changes; otherwise an empty list would delete every alias of
    // the account.
    if (names.empty()) return;
    // Must be taken before the first edit, as it is compared with the numbers afterwards.
    std::set<str> global_before = domain_global_numbers(t.domain);
    bool changed = false;
    for (const str& name : names) {
        // Looked up again rather than remembered from the first loop, because an earlier pass may
        // have added the same name.
        int32_t row = find_alias(t.domain, name);
        if (row > 0) {
            owned.erase(row);
            continue;
        }
        row = aliases.new_row(false);
        aliases.set(row, str("domain"), str(t.domain, 0), db_write::none);
        aliases.set(row, str("name"), name, db_write::none);
        aliases.set(row, str("display"), name, db_write::none);
        // "12345" becomes "acc", while "123456" and anything starting with "+" become "did".
        aliases.set(row, str("type"), str(name.left(1) == "+" || name.length() > 5 ? "did" : "acc"), db_write::none);
        aliases.set(row, str("user"), str(t.account, 0), db_write::none);
        aliases.write_row(row, true);
        changed = true;
    }
    if (!owned.empty()) {
        aliases.delete_rows(owned);
        changed = true;
    }
    // The primary alias may have been among those deleted. The first name of the list then takes
    // its place, so the account does not point to a row that is gone.
    if (!aliases.exists(primary)) {
        changed = true;
        int32_t first = aliases.find2(str("domain"), str(t.domain, 0), str("name"), names[0]);
        users.set(t.account, str("alias"), str(first, 0), db_write::notify);
    }
    // Compared as sets, so a mere change of order or of local names does not set up the trunks
    // again.
    if (domain_global_numbers(t.domain) != global_before) {
        changed = true;
        setup_domain_trunks(t.domain);
    }
    if (changed)
        add_extlog_entry(t.account, request_author(c), str("Change alias: %s", format_arg_str(join(names, ' '))));
}

// Logs in the newcomers and logs out those no longer listed. With members 41 and 42 and a list
// naming 42 and 43, 43 is logged in, 42 is taken out of `old`, and 41 remains there to be logged
// out. Words that are no extension are not logged in, yet the list is stored as it was posted.
void change_agents(const target& t, const str& list) {
    id_set old = resolve_member_list(t.domain, t.table.get(t.row, str("all_agents")));
    for (const str& word : split_words(list, ' ')) {
        int32_t agent = find_account(t.domain, word);
        if (account_is_extension(agent) && !old.contains(agent))
            acd_agent_login(agent, t.account, false);
        else
            old.erase(agent);
    }
    for (int32_t agent : old) acd_agent_logout(agent, t.account, false);
    t.table.set(t.row, str("all_agents"), list, db_write::notify);
}

void change_log(http_request& c, const target& t, db_table& table, const str& name, const str& value) {
    // The value of an encrypted column is masked, so that the change log does not hold it in the
    // clear.
    add_extlog_entry(
        t.account, request_author(c),
        str("Change %s: %s", format_arg_str(name), format_arg_str(table.is_encrypted(name) ? str("********") : value)));
}

// What a change request leaves for after its last member.
struct pending_work {
    // Held back because the reason may come after the switch in the body, and both are needed in
    // one call.
    str dnd, dnd_reason;
    bool state_posted = false;
};

// Applies the first rule that matches the member.
void change_member(http_request& c, const target& t, const json_value& body, const str& name, const str& value,
                   pending_work& work) {
    bool extension = t.kind == "extensions";
    db_table& users = memory_table(table_id::users);
    // Has to come before the column tests: "alias" is also a users column, and its value is an
    // array, which `value` cannot carry.
    if (name == "alias") return change_aliases(c, t, body.get_array(str("alias")));
    if (extension && name == "mac") {
        // A set, so an address given twice counts once.
        std::set<str> words = split_words_to_set(value, ' ');
        if (set_user_mac_addresses(t.account, account_domain(t.account), words))
            add_extlog_entry(t.account, request_author(c),
                             str("Change MAC: %s", format_arg_str(join_set_blank(words))));
        return;
    }
    if (extension && name == "dnd") {
        work.dnd = value;
        return;
    }
    if (extension && name == "dnd_reason") {
        work.dnd_reason = value;
        return;
    }
    if (t.kind == "srvflags" && name == "state") {
        srvflag_set_state(t.account, value);
        work.state_posted = true;
        return;
    }
    if (t.kind == "acds" && name == "all_agents") return change_agents(t, value);
    // The kind's table comes before users, so a name found in both is stored only here. An
    // extension's "dial_plan" is the exception and goes on to the users row.
    if (t.table.column_index(name) >= 0 && !(extension && name == "dial_plan")) {
        if (!extension) {
            t.table.set(t.row, name, value, db_write::notify);
            return;
        }
        // Compared before the value is stored, since afterwards the two would be equal and no
        // change would be logged.
        if (!(get_account_setting(t.account, name) == value)) change_log(c, t, t.table, name, value);
        set_account_settings(t.account, name, value);
        // The callback may be unset, hence the test before the call.
        auto emit = rest_dispatch_services().js_emit_callback;
        if ((name == "counterpath" || name == "zoiper") && emit) emit(name, t.account, t.domain, value);
        return;
    }
    // Names that are a column of neither table are ignored without an error.
    if (users.column_index(name) < 0 || bound_column(name)) return;
    if (extension && !(users.get(t.account, name) == value)) change_log(c, t, users, name, value);
    users.set(t.account, name, value, db_write::notify);
    auto eani_change = account_change_services_to_install().js_eani_change;
    if (extension && name == "ani" && eani_change) eani_change(t.domain, t.account, value, false);
    // Comes after the value has been set, so that the rebuilt map can include it.
    if (name == "sani") rebuild_sms_number_map();
}

// The first member naming a column of the account's rows whose value is
// neither a JSON string nor null: "not_text".  The alias list is an array.
value_refusal member_not_text(const target& t, const json_value& request) {
    // A body that is no object passes here, but no member of it is applied either.
    if (request.type() != json_type::object) return {};
    for (const auto& [name, member] : request.members()) {
        if (name == "alias" || member.type() == json_type::string || member.type() == json_type::null) continue;
        if (t.table.column_index(name) >= 0 || memory_table(table_id::users).column_index(name) >= 0)
            return {"not_text", name};
    }
    return {};
}

void change_settings(http_request& c, const target& t, const str& body) {
    json_value request(body);
    pending_work work;
    // A weak password or PIN of an extension refuses the whole request:
    // nothing of it is stored, and the answer names the setting.
    if (request.type() == json_type::object && t.kind == "extensions")
        for (const auto& [name, member] : request.members()) {
            const str value = member.type() == json_type::string ? member.string_ref() : str();
            const char* word = weak_secret(name, value);
            // A weak value equal to the stored one is let through, so a client that posts all
            // settings back is not refused over a password it did not change.
            if (*word && !(get_account_setting(t.account, name) == value))
                return rest_answer_weak_secret(c, str(word), name);
        }
    // So does a value of the wrong form for its column, and a number, a
    // switch, a list or an object for a column (it would be stored as the
    // empty text; null clears the column).
    if (const value_refusal refused =
            refused_account_members(t.kind, request, {caller_tier(c, 0) == access_tier::super_admin, t.account});
        refused.refused())
        return rest_answer_refused(c, refused);
    // The last check before anything is stored; from here on the request is no longer refused.
    if (const value_refusal refused = member_not_text(t, request); refused.refused())
        return rest_answer_refused(c, refused);
    if (request.type() == json_type::object)
        for (const auto& [name, member] : request.members())
            change_member(c, t, request, name, member.type() == json_type::string ? member.string_ref() : str(), work);
    // Both rows are written after the last member and before the follow-up work below.
    memory_table(table_id::users).write_row(t.account, true);
    t.table.write_row(t.row, true);
    // Runs after any change to a service flag, while the dialog state is scheduled only when
    // "state" itself was posted.
    if (t.kind == "srvflags") srvflag_check(now_ms(), t.account);
    if (t.kind == "srvflags" && work.state_posted) schedule_dialog_state(t.account);
    // A "dnd_reason" without a "dnd" value has no effect.
    if (!work.dnd.empty()) set_extension_dnd(t.account, work.dnd, work.dnd_reason, str());
    rest_answer_json(c, str("{}"));
}

// An agent group's manager who is not an administrator of the domain.
bool group_manager(http_request& c, int32_t account) {
    int32_t user = c.has_session() ? c.user_id : 0;
    // Besides the permission on this group, the user must belong to the same domain as the group.
    return user != 0 && account_is_acd(account) && has_permission_on(user, account, str(permission_word::acd)) &&
           account_domain(user) == account_domain(account);
}

}  // namespace

void rest_domain_user_settings(http_request& c, int32_t domain, const str& method, const str& body, const str& name) {
    db_table& aliases = memory_table(table_id::user_alias);
    // Lowered because `change_aliases` stores names in lower case. The lookup precedes the access
    // check, as the manager rule needs the account.
    int32_t alias = aliases.find2(str("domain"), str(domain, 0), str("name"), name.to_lower());
    int32_t account = alias > 0 ? aliases.get(alias, str("user")).to_int() : 0;
    if (!rest_is_domain_admin(c, domain) && !group_manager(c, account)) return rest_answer_denied(c);
    // Reached only by callers who passed the access check, so others are denied whatever the
    // method.
    if (account == 0 || !(method == "GET" || method == "POST" || method == "PUT")) return rest_answer_not_found(c);
    db_table& users = memory_table(table_id::users);
    str kind = users.get(account, str("type"));
    target t{domain, account, kind, table_by_name(kind), users.get(account, str("id")).to_int()};
    // The answer may hold the account's secrets (`rest_show_passwords`).
    if (method == "GET") return rest_answer_secret_json(c, settings_answer(c, t));
    change_settings(c, t, body);
}
