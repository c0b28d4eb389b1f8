/*
 * Turns the permission lists and flags stored in account rows into permission groups, and gives a
 * domain its default group under the "add" policy. The start-up function converts every domain
 * while no group exists at all, then sees to the default groups. For one domain, each account's
 * lists become groups of their own, the flags of all extensions are gathered into shared groups,
 * and at the end groups are merged and the nameless ones numbered. List matching, translation and
 * the domain's language come from services that others install, so these have to be in place
 * before the conversion runs.
 */
#include "accounts/permission_groups.h"

#include "accounts/account_names.h"
#include "accounts/group_rows.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/number_pattern.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Each pointer is tested before use, so a missing one does not crash but changes the result:
// without account_in_list no extension is ever found in a list, and a permission list other than
// "*" converts to no group.
group_services pg_services;

bool in_list(int32_t account, const str& list) {
    return pg_services.account_in_list && pg_services.account_in_list(account, list, false);
}

// A missing translation leaves the item's own text.
str translated(const char* page, const char* item, const str& language) {
    str text = pg_services.translate_text ? pg_services.translate_text(str(page), str(item), language) : str();
    return text.empty() ? str(item) : text;
}

str domain_language(int32_t domain) {
    return pg_services.domain_language ? pg_services.domain_language(domain) : str();
}

db_table& pg_users() { return memory_table(table_id::users); }

// The extensions of the domain whose names the list names.
id_set listed_extensions(int32_t domain, const str& list) {
    // Only accounts of type "extensions" are asked about; an account of another type becomes
    // neither target nor holder, even if the list names it.
    id_set out;
    for (int account : pg_users().select2(str("domain"), decimal(domain), str("type"), str("extensions")))
        if (in_list(account, list)) out.insert(account);
    return out;
}

// "<permission> (<account name>)".
str holder_name(const str& name, int32_t account) {
    return str("%s (%s)", format_arg_str(name), format_arg_str(account_name(account)));
}

// Which rows of a legacy list convert, by the extension's "all_recs".
enum class recs_condition : uint8_t { always, all_recs_true, all_recs_other };

// One legacy list column of an account row: the permission it grants, the
// page and item of the translated group name, and whether it lists the
// holders' targets (holder list) or those who hold the permission towards
// the account (target list).
struct legacy_list {
    const char* column;
    const char* permission;
    const char* page;
    const char* item;
    bool target_list;
    recs_condition condition;
};

// The column "playrec" stands here twice under conditions that exclude each other: with all_recs
// "true" its list grants "manrec", with another non-empty value "playrec", and with an empty one
// it is not converted.
constexpr legacy_list extension_lists[] = {
    {"teach", "teach", "usr_core_feature_codes", "36", false, recs_condition::always},
    {"barge", "barge", "usr_core_feature_codes", "34", false, recs_condition::always},
    {"listen", "listen", "usr_core_feature_codes", "35", false, recs_condition::always},
    {"mixin", "mixin", "usr_core_feature_codes", "mixin", false, recs_condition::always},
    {"disturb", "disturb", "usr_core_feature_codes", "disturb", false, recs_condition::always},
    {"picom", "intercom", "usr_core_feature_codes", "intercom", false, recs_condition::always},
    {"cleanup", "cleanup", "usr_core_feature_codes", "cleanup", false, recs_condition::always},
    {"predir", "redir", "usr_core_feature_codes", "redir", false, recs_condition::always},
    {"playrec", "manrec", "dom_groups", "manrec", false, recs_condition::all_recs_true},
    {"playrec", "playrec", "dom_groups", "playrec", false, recs_condition::all_recs_other},
    {"pcall", "call", "dom_groups", "call", true, recs_condition::always},
    {"pcc", "cell", "dom_groups", "cell", true, recs_condition::always},
};

// The holder list of the other account types, by the account's type (its
// table).
struct typed_list {
    const char* type;
    const char* column;
    const char* permission;
    const char* page;
    const char* item;
};

// The type is compared with the account's type and also names the table from which the column is
// read, so it has to be right for both.
constexpr typed_list typed_lists[] = {
    {"hoots", "perm", "page", "dom_ptt", "8"},
    {"acds", "admin", "manivr", "dom_acd", "15"},
    {"ivrnodes", "admin", "manivr", "dom_ivrnode", "9"},
    {"attendants", "admin", "manivr", "dom_att", "19"},
};

bool applies(recs_condition condition, const str& all_recs) {
    switch (condition) {
        case recs_condition::always:
            return true;
        case recs_condition::all_recs_true:
            return all_recs == "true";
        case recs_condition::all_recs_other:
            return !all_recs.empty() && all_recs != "true";
    }
    return false;
}

// The subscription list of an account: "*" lets it pick up every call of
// the domain, "*:np" watch every account; otherwise each item is a name
// pattern with an optional ":np" (watch, no pickup), matched against every
// other account of the domain.
void convert_subscribe_list(int32_t domain, int32_t account, const str& list, const id_set& domain_accounts) {
    if (list.empty()) return;
    // Only the whole list has this meaning; a "*" among other items is treated as a pattern below.
    if (list == "*" || list == "*:np") {
        new_public_group(domain, str(), str(list == "*" ? "pickup" : "blf"), id_set(account));
        return;
    }
    std::list<str> items = split_words(list, ' ');
    id_set pickup, blf;
    for (int other : domain_accounts) {
        if (other == account) continue;
        str name = account_name(other);
        // Of several items that match one account the most generous wins: "41 41:np" puts account
        // 41 into pickup, "41:np" alone puts it into blf. A suffix other than "np" counts as
        // pickup.
        bool matched = false, may_pick_up = false;
        for (const str& item : items) {
            int colon = item.find(str(":"));
            str pattern = colon < 0 ? item : item.left(colon);
            // An item such as ":np" leaves an empty pattern and is passed over.
            if (pattern.empty() || !match_number_pattern(name, pattern)) continue;
            matched = true;
            if (colon < 0 || item.mid(colon + 1) != "np") may_pick_up = true;
        }
        if (may_pick_up)
            pickup.insert(other);
        else if (matched)
            blf.insert(other);
    }
    // An account is in one of the two sets at most, and an empty set makes no group. The groups
    // start without a name; name_unnamed_groups supplies it at the end of the conversion.
    for (const auto& [kind, targets] : {std::pair{"pickup", &pickup}, std::pair{"blf", &blf}}) {
        if (targets->empty()) continue;
        int32_t group = new_group(domain, str());
        add_group_permission(group, str(kind));
        add_group_members(group, id_set(account));
        set_group_access(group, *targets);
    }
}

// "acd_manager": "true" manages every queue; otherwise the ids after the
// first ":" name the accounts whose queues it manages.
void convert_acd_managers(int32_t domain, int32_t account, const str& value, const str& language) {
    if (value.empty() || value == "false") return;
    str name = translated("dom_groups", "manageacd", language);
    if (value == "true") {
        convert_permission_list(domain, account, name, str("acd"), str("*"));
        return;
    }
    // For "x:12:15" the part before the first ":" is skipped and accounts 12 and 15 are looked up.
    // Their names are passed on, not their ids, because convert_permission_list takes a list of
    // names. An id without a name is dropped; if none is left, the list is empty and no group is
    // made.
    std::vector<str> parts = split(value, ':');
    std::list<str> names;
    for (size_t i = 1; i < parts.size(); ++i) {
        str managed = account_name(parts[i].to_int());
        if (!managed.empty()) names.push_back(managed);
    }
    convert_permission_list(domain, account, name, str("acd"), join_list(names, ' '));
}

}  // namespace

group_services& group_services_to_install() { return pg_services; }

// The account becomes the only member and the listed extensions its targets: account 40 with the
// list "41 42" gives a group with member 40 and an access list of 41 and 42. A "*" needs no access
// list, as a public group reaches everybody. A list that matches no extension of the domain makes
// no group.
void convert_permission_list(int32_t domain, int32_t account, const str& name, const str& permission, const str& list) {
    if (list.empty()) return;
    if (list == "*") {
        new_public_group(domain, name, permission, id_set(account));
        return;
    }
    id_set targets = listed_extensions(domain, list);
    if (targets.empty()) return;
    int32_t group = new_group(domain, holder_name(name, account));
    add_group_permission(group, permission);
    add_group_members(group, id_set(account));
    set_group_access(group, targets);
}

// The roles are swapped against convert_permission_list: account 40 with the list "41 42" gives a
// group with members 41 and 42 and only 40 in its access list. A "*" restricts nobody, so it makes
// no group and leaves the name to the policy for names without a grant.
void convert_reverse_permission_list(int32_t domain, int32_t account, const str& name, const str& permission,
                                     const str& list) {
    if (list.empty() || list == "*") return;
    id_set holders = listed_extensions(domain, list);
    if (holders.empty()) return;
    int32_t group = new_group(domain, holder_name(name, account));
    add_group_permission(group, permission);
    add_group_members(group, holders);
    set_group_access(group, id_set(account));
}

void convert_flags_to_permissions(int32_t domain) {
    str language = domain_language(domain);
    db_table& extensions = memory_table(table_id::extensions);
    // The number of extensions, compared after the loop with the sizes of the app and web sets:
    // with 10 extensions of which one has use_app "false", 9 < 10 makes a group of nine, while 10
    // of 10 makes none.
    int count = 0;
    id_set app, web, adrbook;
    id_set accounts = pg_users().select(str("domain"), decimal(domain));
    for (int account : accounts) {
        convert_subscribe_list(domain, account, pg_users().read_stored_column(account, str("dialog_subscribe")),
                               accounts);
        str type = pg_users().get(account, str("type"));
        // The "id" column is the row in the table of the account's type, not the account's own id.
        // The list columns are read by this row, while groups are filled with account ids.
        int row = pg_users().get(account, str("id")).to_int();
        if (type == "extensions") {
            ++count;
            // An empty flag counts as allowed for the app and the web interface, but as not
            // allowed for the address book, which needs an explicit "true".
            if (extensions.read_stored_column(row, str("use_app")) != "false") app.insert(account);
            if (extensions.read_stored_column(row, str("use_web")) != "false") web.insert(account);
            if (extensions.read_stored_column(row, str("adrbook_manager")) == "true") adrbook.insert(account);
            str all_recs = extensions.read_stored_column(row, str("all_recs"));
            for (const legacy_list& l : extension_lists) {
                if (!applies(l.condition, all_recs)) continue;
                str list = extensions.read_stored_column(row, str(l.column));
                // The translation is looked up only for a list with content; both converters
                // return on an empty list before they use the name.
                str name = list.empty() ? str() : translated(l.page, l.item, language);
                if (l.target_list)
                    convert_reverse_permission_list(domain, account, name, str(l.permission), list);
                else
                    convert_permission_list(domain, account, name, str(l.permission), list);
            }
            convert_acd_managers(domain, account, extensions.read_stored_column(row, str("acd_manager")), language);
            continue;
        }
        // Each type occurs once in the table, so at most one entry applies; an account of a type
        // not listed there has only its subscription list converted.
        for (const typed_list& l : typed_lists) {
            if (type != l.type) continue;
            str list = table_by_name(str(l.type)).read_stored_column(row, str(l.column));
            if (!list.empty())
                convert_permission_list(domain, account, translated(l.page, l.item, language), str(l.permission), list);
        }
    }
    // Only the extensions that lost the app or the web interface make a group
    // necessary: without one every extension may use them.
    if (app.size() < count) new_public_group(domain, translated("dom_groups", "app", language), str("app"), app);
    // If every extension has lost the web interface, the set is empty and the group gets no
    // members. It is still needed: because it holds the name, has_permission no longer falls back
    // to the default.
    if (web.size() < count) new_public_group(domain, translated("dom_groups", "web", language), str("web"), web);
    if (!adrbook.empty())
        new_public_group(domain, translated("dom_groups", "manageadrbook", language), str("adrbook"), adrbook);
    // Merging comes before naming, so that the running numbers go only to groups that remain.
    merge_domain_groups(domain);
    name_unnamed_groups(domain);
}

void merge_domain_groups(int32_t domain) {
    db_table& groups = memory_table(table_id::groups);
    // The ids are a snapshot, and a merge can remove a group that is still in it, hence the test
    // of both rows before every call. The loops hand over each pair in both orders, and a group
    // with itself.
    id_set ids = groups.select(str("domain"), decimal(domain));
    for (int a : ids)
        for (int b : ids)
            if (groups.exists(a) && groups.exists(b)) merge_groups(a, b);
}

void name_unnamed_groups(int32_t domain) {
    db_table& groups = memory_table(table_id::groups);
    str word = translated("usr_im", "group", domain_language(domain));
    int counter = 1;
    // The counter advances only for groups without a name: if group 3 has one and 4 and 7 have
    // none, and the word is "Group", then 4 becomes "Group 1" and 7 "Group 2".
    for (int group : groups.select(str("domain"), decimal(domain))) {
        if (!groups.get(group, str("name")).empty()) continue;
        groups.set(group, str("name"), str("%s %d", format_arg_str(word), format_arg_int(counter++)), db_write::silent);
    }
}

void ensure_default_group(int32_t domain) {
    str grpdef;
    ctrl_read_registry(setting_grpdef, grpdef);
    if (grpdef != "add") return;
    str d = decimal(domain);
    // Any public group of the domain is enough to stop here, whatever it grants. The group made
    // below is public itself, so a later start does not add a second one.
    if (memory_table(table_id::groups).find2(str("scope"), str("public"), str("domain"), d) != 0) return;
    constexpr const char* everyday[] = {"call", "cell", "blf", "pickup", "web", "app", "ahrec", "page"};
    int32_t group =
        new_public_group(domain, translated("g", "default", domain_language(domain)), str(everyday[0]), id_set());
    add_every_extension_member(group);
    // Starts at 1 because new_public_group has already given the group the first name, "call".
    for (size_t i = 1; i < std::size(everyday); ++i) add_group_permission(group, str(everyday[i]));
}

void init_permission_groups() {
    db_table& domains = memory_table(table_id::domains);
    // The rows of all domains are counted once, before the loop, so the groups made for the first
    // domain do not keep the next one from being converted. With any group in the table, a later
    // start leaves the old lists alone. Default groups come second, since a public group from the
    // conversion makes one unnecessary.
    if (memory_table(table_id::groups).row_count() == 0)
        for (int domain : domains.all_rows()) convert_flags_to_permissions(domain);
    for (int domain : domains.all_rows()) ensure_default_group(domain);
}
