/*
 * Turns a list of entered names into one "users" row and its "user_alias" rows, with every refusal
 * coming before the first write. create_user normalizes the names, asks who holds each of them,
 * then removes the old aliases or makes a new account row, and writes the new aliases. The
 * domain's "+" names are read before and after the change, and a difference sends its trunks
 * through the installed setup_trunk service. create_user checks the kind but not the domain's
 * limit, so the limit holds only where the caller asks domain_has_room_for first.
 */
#include "accounts/user_creation.h"

#include <string_view>
#include <utility>

#include "accounts/account_lookup.h"
#include "accounts/number_form.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

user_creation_services uc_services;

db_table& users() { return memory_table(table_id::users); }
db_table& aliases() { return memory_table(table_id::user_alias); }

// A kind word that is absent here makes create_user answer "invalid_user_type". "orbits" is the
// one kind listed here that has no entry in kind_limits, so its number is not bounded.
constexpr std::string_view creatable_kinds[] = {"extensions", "attendants", "callingcards", "hunts",
                                                "hoots",      "srvflags",   "ivrnodes",     "alerts",
                                                "colines",    "acds",       "conferences",  "orbits"};

// The kinds whose number per domain a "domains" column limits.
constexpr std::pair<std::string_view, const char*> kind_limits[] = {
    {"extensions", "max_extensions"},
    {"attendants", "max_attendants"},
    {"callingcards", "max_callingcards"},
    {"hunts", "max_hunts"},
    {"hoots", "max_hoots"},
    {"srvflags", "max_srvflags"},
    {"ivrnodes", "max_ivrnodes"},
    {"alerts", "max_alerts"},
    {"acds", "max_acds"},
    {"conferences", "max_conferences"},
    {"colines", "max_colines"},
};

bool is_global(const str& name) { return name.at(0) == '+'; }

// The account that already holds the name: "+" names system-wide unless
// they need only be free in the domain.
int32_t name_owner(int32_t domain, const str& name, bool per_domain) {
    // With per_domain false, "+49301234" held by an account of another domain counts as taken;
    // with per_domain true only this domain is searched, as it is for a local name such as "204".
    int alias = is_global(name) && !per_domain ? aliases().find(str("name"), name)
                                               : aliases().find2(str("domain"), str(domain, 0), str("name"), name);
    return alias ? aliases().get(alias, str("user")).to_int() : 0;
}

void log_config(int level, int32_t domain, const char* text, const str& name) {
    log_domain_message(log_category::config, level, domain, text, format_arg_str(name));
}

}  // namespace

user_creation_services& user_creation_services_to_install() { return uc_services; }

bool is_creatable_kind(const str& kind) {
    for (std::string_view k : creatable_kinds)
        if (kind.view() == k) return true;
    return false;
}

bool domain_has_room_for(int32_t domain, const str& kind) {
    for (const auto& [word, column] : kind_limits) {
        if (kind.view() != word) continue;
        str limit = memory_table(table_id::domains).get(domain, str(column));
        // An empty limit and "0" differ: empty means unlimited, while "0" leaves no room at all.
        // With a limit of 10, nine existing accounts leave room and ten do not.
        return limit.empty() || users().count(str("type"), kind, str("domain"), str(domain, 0)) < limit.to_int();
    }
    return true;
}

int32_t find_alias(int32_t domain, const str& name) {
    if (name.left(1) == "+") return aliases().find(str("name"), name);
    return aliases().find2(str("name"), name, str("domain"), str(domain, 0));
}

std::set<str> domain_global_numbers(int32_t domain) {
    std::set<str> out;
    for (int alias : aliases().select(str("domain"), str(domain, 0))) {
        str name = aliases().get(alias, str("name"));
        if (is_global(name)) out.insert(name);
    }
    return out;
}

void setup_domain_trunks(int32_t domain) {
    if (!uc_services.setup_trunk) return;
    for (int trunk : memory_table(table_id::trunks).select(str("domain"), str(domain, 0)))
        uc_services.setup_trunk(trunk);
}

str create_user(int32_t domain, int32_t account, const std::vector<str>& names, const str& kind,
                bool global_numbers_allowed, bool global_numbers_per_domain) {
    if (!is_creatable_kind(kind)) return str("invalid_user_type");
    // (stored name, name as entered)
    std::vector<std::pair<str, str>> pairs;
    for (const str& name : names) {
        str stored = normalize_number(domain, name);
        // A name that normalizes to nothing is dropped without a refusal; the call fails only when
        // no name is left. The entered text is kept beside the stored form for the log and the
        // "display" column.
        if (!stored.empty()) pairs.emplace_back(stored, name);
    }
    if (pairs.empty()) {
        log_domain_message(log_category::config, 5, domain, "No username provided");
        return str("no_username");
    }
    for (const auto& [stored, entered] : pairs) {
        if (!valid_account_name(stored)) log_config(5, domain, "Create user: Invalid username %s", entered);
        int32_t owner = name_owner(domain, stored, global_numbers_per_domain);
        // Names the account holds already are no conflict, so an edit may repeat them. For a new
        // account (0) any owner is a conflict.
        if (owner != 0 && owner != account) {
            log_config(5, domain, "Create user: The name %s is already in use", entered);
            return str("user_exists");
        }
        // An account may keep a "+" name it has without the permission asked below. The test for
        // account 0 matters because a free name has owner 0, which would otherwise look like the
        // new account's own.
        bool already_own = account != 0 && owner == account;
        if (is_global(stored) && !global_numbers_allowed && !already_own) {
            str allowed;
            ctrl_read_registry(setting_ani_dom_admin, allowed);
            if (allowed != "true") {
                log_config(5, domain, "No permission to setup %s", entered);
                // A missing permission gives the caller the same word as a name in use; the log
                // line tells the two apart.
                return str("user_exists");
            }
        }
    }
    // The domain's global numbers (its trunks' inbound numbers) change
    // only by a global name or by the names an existing account loses; a
    // restore of thousands of local names reads none of them.
    bool globals_may_change = account != 0;
    for (const auto& [stored, entered] : pairs) globals_may_change = globals_may_change || is_global(stored);
    // This has to be read before the aliases are deleted below, or the old set would be lost. When
    // it is skipped, the empty set is not compared either.
    const std::set<str> before = globals_may_change ? domain_global_numbers(domain) : std::set<str>();
    if (account != 0) {
        // All alias rows go, also those of names that stay, so a kept name ends up under a newly
        // made row. The account's "alias" column is pointed at the new primary row further down.
        for (int alias : aliases().select(str("user"), str(account, 0))) {
            log_domain_message(log_category::config, 5, domain, "Deleting existing alias %d of user %d",
                               format_arg_int(alias), format_arg_int(account));
            aliases().delete_row(alias);
        }
    } else {
        account = users().new_row(false);
        log_domain_message(log_category::config, 5, domain, "Creating new user with id %d", format_arg_int(account));
    }
    bool first = true;
    for (const auto& [stored, entered] : pairs) {
        int alias = aliases().new_row(false);
        log_domain_message(log_category::config, 5, domain, "Add user alias with id %d", format_arg_int(alias));
        // The first usable name becomes the primary one, so the order of `names` matters. Kind and
        // domain are written for an existing account too.
        if (first) {
            first = false;
            users().set(account, str("type"), kind, db_write::none);
            log_domain_message(log_category::config, 5, domain, "Set type %s for user id %d", format_arg_str(kind),
                               format_arg_int(account));
            users().set(account, str("alias"), str(alias, 0), db_write::none);
            users().set(account, str("domain"), str(domain, 0), db_write::notify);
        }
        aliases().set(alias, str("user"), str(account, 0), db_write::none);
        aliases().set(alias, str("domain"), str(domain, 0), db_write::none);
        aliases().set(alias, str("name"), stored, db_write::none);
        // "+4930" is a "did" because of its plus and "123456" because it has six characters;
        // "12345" is an "acc".
        aliases().set(alias, str("type"), str(is_global(stored) || stored.length() > 5 ? "did" : "acc"), db_write::none);
        // The notifying write comes last, when the row's other columns are already filled in.
        aliases().set(alias, str("display"), entered, db_write::notify);
    }
    // Sets are compared, so reordering the names or changing local ones alone does not configure
    // the trunks again.
    if (globals_may_change && domain_global_numbers(domain) != before) setup_domain_trunks(domain);
    return str(account, 0);
}
