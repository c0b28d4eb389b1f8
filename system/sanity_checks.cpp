/*
 * Brings the stored tables into a consistent shape: fills empty columns with defaults, converts
 * values that older data versions stored differently, and deletes rows whose owner or partner row
 * is gone. database_sanity_checks runs the steps in a fixed order, reading the data version before
 * a step can change it. Rows that refer to each other are judged in both directions, and a row
 * that points at a quarantined one is kept, because its partner may come back. Work that belongs
 * to other modules goes through optional callbacks of database_services, which are tested before
 * they are called. Loops that may delete rows run over a list of ids taken beforehand.
 */
#include "system/sanity_checks.h"

#include <set>

#include "core/clock.h"
#include "core/decimal.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "core/split_join.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/database_services.h"
#include "system/builtin_certificates.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {
// Data versions below which the one-time upgrades run.
constexpr int32_t old_data_below = 204;
// Compared with the number from data_version: "1.9.9" gives 199 and is still a 1.x version,
// "2.0.0" gives 200 and is not.
constexpr int32_t version_1x_upto = 199;
// "4.9.9" gives 499 and is raised to "5.1.0"; "5.0.0" gives 500 and keeps the version it has.
constexpr int32_t version_51_upto = 499;


// Zero stands for "no domain", also when the callback is not installed; check_push_registrations
// relies on that value.
int32_t domain_of_account(int32_t account) {
    auto f = db_accounts().account_domain;
    return f ? f(account) : 0;
}
str name_of_account(int32_t account) {
    auto f = db_accounts().account_name;
    return f ? f(account) : str();
}
// Falls back to the account number, so that a log line still identifies the account when the
// callback is not installed.
str address_of_account(int32_t account) {
    auto f = database_services().account_address;
    return f ? f(account) : decimal(account);
}
// Does nothing when the callback is not installed, so callers must not take the account row for
// gone afterwards.
void delete_account(int32_t account) {
    if (auto f = database_services().delete_user) f(account);
}

db_table& table(table_id id) { return memory_table(id); }

// A row whose owner or partner row is missing is what a change cut short
// leaves (a kill between the files of one change, which was therefore
// never acknowledged): a routine repair, said as such.
constexpr const char* half_done = ", left half-done by a change that was cut short before it was acknowledged";
// The log level of the repairs whose text ends in half_done; most repairs that need a closer look
// use 0 instead.
constexpr int half_done_level = 2;

// Rows whose file is damaged are quarantined: they are not in their table,
// but repairing the file brings them back.  A row that points at one cannot
// be judged, so it stays, with a log line.
bool points_at_quarantined(const char* what, const str& name, table_id target, int32_t target_id) {
    // False only means "not quarantined": the target may exist or be missing, and the caller has
    // to find out which. True has already written the log line, so the caller just keeps its row.
    if (!table(target).quarantined(target_id)) return false;
    log_message(log_category::general, 0,
                "Database sanity check: Keeping %s %s: it points at row %d of %s, whose file is damaged",
                format_arg_cstr(what), format_arg_str(name), format_arg_int(target_id),
                format_arg_str(table_name(target)));
    return true;
}

// A row that no account row names may belong to a quarantined one: while
// "users" has any, such rows stay too.
bool may_belong_to_quarantined_user(const char* what, int32_t id) {
    // One damaged account row is enough to keep all rows of this kind, since a damaged row cannot
    // tell which partner it named. With none damaged, the caller may treat the row as an orphan.
    const id_set& damaged = table(table_id::users).quarantined_rows();
    if (damaged.empty()) return false;
    log_message(log_category::general, 0,
                "Database sanity check: Keeping %s %d: no account names it, but %d account rows are damaged",
                format_arg_cstr(what), format_arg_int(id), format_arg_int(static_cast<int32_t>(damaged.size())));
    return true;
}

void remove_incomplete_registrations() {
    db_table& regs = table(table_id::registrations);
    // The ids are collected first and deleted in a second loop, so that next() never has to
    // continue from a row that has just gone.
    id_set doomed;
    for (int id = regs.first(); id != 0; id = regs.next(id))
        if (regs.get(id, str("from")).empty() || regs.get(id, str("to")).empty()) doomed.insert(id);
    for (int id : doomed) {
        log_message(log_category::general, half_done_level,
                    "Database sanity check: Deleting registration %d (from %s to %s)%s", format_arg_int(id),
                    format_arg_str(regs.get(id, str("from"))), format_arg_str(regs.get(id, str("to"))),
                    format_arg_cstr(half_done));
        regs.delete_row(id);
    }
}

// A phone row without domain: the rows of the same address merge into the
// lowest one, which takes the union of their accounts and the domain of the
// first account.  A row that has itself gone as a duplicate is not written
// again (a write would bring it back).
void repair_mac(int id) {
    // Example: rows 3 and 7 share an address, with users "12" and "15 12". The set becomes {12,
    // 15}, row 7 is deleted, and row 3 is written with both accounts and the domain of account 12.
    // The set drops the duplicate 12, and its ordering, not that of the rows, decides which
    // account counts as the first.
    db_table& macs = table(table_id::macs);
    str address = macs.get(id, str("adr"));
    std::set<str> accounts;
    bool first = true;
    for (int other : macs.select(str("adr"), address)) {
        // The accounts are taken before the row is deleted below; afterwards its "user" column
        // could not be read any more.
        for (const str& word : split_words(macs.get(other, str("user")), ' ')) accounts.insert(word);
        if (!first && macs.exists(other)) {
            log_message(log_category::general, 0, "Database sanity check: Deleting MAC row %d, a duplicate of %s",
                        format_arg_int(other), format_arg_str(address));
            macs.delete_row(other);
        }
        first = false;
    }
    // Without an account there is nothing to derive a domain from, so the row goes instead of
    // being repaired.
    if (accounts.empty()) {
        log_message(log_category::general, 0, "Delete MAC %s because there is no user linked to it",
                    format_arg_str(address));
        macs.delete_row(id);
        return;
    }
    if (!macs.exists(id)) return;
    log_message(log_category::general, 0, "Fix domain for MAC %s", format_arg_str(address));
    // Both columns change in memory only, and write_row then stores them together, so the file
    // never holds the new users with the old domain.
    macs.set(id, str("user"), join_set_blank(accounts), db_write::none);
    macs.set(id, str("domain"), decimal(domain_of_account(accounts.begin()->to_int())), db_write::none);
    macs.write_row(id, true);
}

void repair_macs() {
    db_table& macs = table(table_id::macs);
    // The exists test is needed because repair_mac for one row may delete others that are still
    // ahead in this list.
    for (int id : macs.all_rows())
        if (macs.exists(id) && macs.get(id, str("domain")).empty()) repair_mac(id);
}

// Pairs a column of the domains table with the code it gets when it is empty; a code that a domain
// already has is left alone.
struct star_code {
    const char* column;
    const char* code;
};
constexpr star_code default_star_codes[] = {
    {"code_connect", "*601"}, {"code_seize", "*602"},        {"code_unseize", "*603"},
    {"code_readvm", "*604"},  {"code_agent_toggle", "*605"}, {"code_dndt", "*606"},
    {"code_c3", "*608"},      {"code_cfat", "*607"},         {"code_cm", "*54"},
};

// A provisioning credential carries "a:" (made here) or "m:" (set by hand).
str prefixed_credential(const str& value, str (*fresh)()) {
    // Examples: an empty value becomes "a:" and a fresh random one, "secret" becomes "m:secret",
    // and "a:xyz" stays as it is. Because a prefixed value is returned unchanged, running this at
    // every start neither adds a second prefix nor replaces a generated credential.
    if (value.empty()) return str("a:") + fresh();
    str prefix = value.left(2);
    if (prefix == "a:" || prefix == "m:") return value;
    return str("m:") + value;
}

void check_domains() {
    db_table& domains = table(table_id::domains);
    const database_start_services& services = database_services();
    for (int id : domains.all_rows()) {
        for (const star_code& code : default_star_codes)
            if (domains.get(id, str(code.column)).empty())
                domains.set(id, str(code.column), str(code.code), db_write::none);
        if (domains.get(id, str("prov_user")).empty()) domains.set(id, str("prov_user"), str("admin"), db_write::none);
        domains.set(id, str("prov_pass"), prefixed_credential(domains.get(id, str("prov_pass")), random_token16), db_write::none);
        domains.set(id, str("prov_pin"), prefixed_credential(domains.get(id, str("prov_pin")), random_digits10), db_write::none);
        // The columns above were set in memory only; this is the one write per domain. It comes
        // before the callbacks, which are given just the id or a single value.
        domains.write_row(id, true);
        if (services.normalize_domain_numbers) services.normalize_domain_numbers(id, false);
        if (services.apply_log_levels) services.apply_log_levels(id, domains.get(id, str("log_level")), true);
    }
}

// Judges one alias in stages: quarantined partners end the check at once, then a missing user or
// domain marks the alias for removal, and only an alias that stays gets its name and display text
// adjusted.
void check_alias(int id) {
    db_table& aliases = table(table_id::user_alias);
    db_table& users = table(table_id::users);
    db_table& domains = table(table_id::domains);
    str name = aliases.get(id, str("name"));
    // A leading '+' or more than five characters makes a "did": "+4930" and "123456" do, while
    // "12345" becomes "acc". A type that is already set is not judged again.
    if (aliases.get(id, str("type")).empty())
        aliases.set(id, str("type"), str(name.at(0) == '+' || name.length() > 5 ? "did" : "acc"), db_write::notify);
    int32_t user = aliases.get(id, str("user")).to_int();
    int32_t domain = aliases.get(id, str("domain")).to_int();
    // An alias of a trunk need not have a user or a domain, so neither missing row condemns it.
    bool trunk_alias = !aliases.get(id, str("trunk")).empty();
    // Must come before the existence tests below: a quarantined row is not in its table and would
    // look like a missing one, which would delete the alias.
    if (points_at_quarantined("user alias", name, table_id::users, user) ||
        points_at_quarantined("user alias", name, table_id::domains, domain))
        return;
    bool remove = false;
    if (!users.exists(user) && !trunk_alias) {
        log_message(log_category::general, 0, "User alias %s points to non-existing user %d: Removing alias.",
                    format_arg_str(name), format_arg_int(user));
        remove = true;
    }
    if (!domains.exists(domain) && !trunk_alias) {
        // The alias can be saved if its user has a valid domain: it then takes over that one. Only
        // when this domain is missing too, and not merely quarantined, is the alias removed.
        int32_t users_domain = users.get(user, str("domain")).to_int();
        if (domains.exists(users_domain)) {
            log_message(log_category::general, 0, "User %s had an alias without domain, fixing it",
                        format_arg_str(name_of_account(user)));
            aliases.set(id, str("domain"), decimal(users_domain), db_write::notify);
            // The local copy has to follow, since the display text below is formatted for this
            // domain.
            domain = users_domain;
        } else if (points_at_quarantined("user alias", name, table_id::domains, users_domain)) {
            return;
        } else {
            log_message(log_category::general, 0, "User alias %s points to non-existing domain %d: Removing alias.",
                        format_arg_str(name), format_arg_int(domain));
            remove = true;
        }
    }
    const database_start_services& services = database_services();
    if (remove) {
        if (services.delete_user_alias) services.delete_user_alias(id);
        return;
    }
    // "tel:49301234" becomes "+49301234". The new name is stored only if no alias has it yet,
    // which keeps names from being doubled; the display text is made from the "+" form in either
    // case.
    if (name.left(4) == "tel:") {
        name = str("+") + name.mid(4);
        if (aliases.find(str("name"), name) == 0) aliases.set(id, str("name"), name, db_write::notify);
    }
    if (aliases.get(id, str("display")).empty() && services.format_number_display) {
        str display = services.format_number_display(domain, name);
        if (!display.empty()) aliases.set(id, str("display"), display, db_write::notify);
    }
}

void check_aliases() {
    db_table& aliases = table(table_id::user_alias);
    for (int id : aliases.all_rows())
        if (aliases.exists(id)) check_alias(id);
}

// The value names a row that is neither there nor quarantined.
bool names_missing_row(const str& value, table_id id, const char* what, int32_t row) {
    // An empty value names no row and so is never missing: a web page without a user or a domain
    // is kept.
    if (value.empty() || table(id).exists(value.to_int())) return false;
    return !points_at_quarantined(what, str(row, 0), id, value.to_int());
}

void check_webpages() {
    db_table& pages = table(table_id::webpages);
    // One missing owner is enough, the domain or the user. As with the registrations, deletion
    // waits until the walk by next() is over.
    id_set doomed;
    for (int id = pages.first(); id != 0; id = pages.next(id))
        if (names_missing_row(pages.get(id, str("domain")), table_id::domains, "web page", id) ||
            names_missing_row(pages.get(id, str("user")), table_id::users, "web page", id))
            doomed.insert(id);
    for (int id : doomed) {
        log_message(log_category::general, half_done_level,
                    "Database sanity check: Deleting web page %d (%s) of a missing owner%s", format_arg_int(id),
                    format_arg_str(pages.get(id, str("name"))), format_arg_cstr(half_done));
        pages.delete_row(id);
    }
}

// The settings of an extension account that older versions stored
// differently, and secrets that cannot be used.
void upgrade_extension(int32_t id, bool old_data) {
    // Calls get_account_setting and set_account_setting without testing them; check_account makes
    // sure that both are installed before it comes here.
    const database_start_services& services = database_services();
    auto get = [&](const char* name) { return services.get_account_setting(id, str(name)); };
    auto put = [&](const char* name, const str& value) { services.set_account_setting(id, str(name), value); };
    put("active_calls", str());
    // A pairing window's end is a time of the scheduler clock, which starts
    // again with the process: carried over by the clocks that a stop by
    // signal left, closed after any other stop.
    const str window = get("pnp_open");
    // Zero means a closed window, whether the setting was empty or its time could not be carried
    // over, and is stored as an empty value.
    const uint64_t window_end = window.empty() ? 0 : carried_clock_time(hex_to_u64(window));
    put("pnp_open", window_end == 0 ? str() : u64_to_hex(window_end));
    str dial_plan = get("dial_plan");
    if (!dial_plan.empty()) {
        // The account writer would store "dial_plan" in the account row,
        // which both tables declare: the extension row is emptied itself.
        table(table_id::users).set(id, str("dial_plan"), dial_plan, db_write::notify);
        // The extension row is found through the account's "id" column, because account ids and
        // extension row ids are numbered separately. The plan is in the account row by now, so
        // emptying this one loses nothing, and the next run finds it empty and skips the move.
        table(table_id::extensions)
            .set(table(table_id::users).get(id, str("id")).to_int(), str("dial_plan"), str(), db_write::notify);
    }
    // An empty "bob" marks an account that has not been converted. Both branches fill it, so the
    // conversion happens once, and a later "busy" in "cfb" is not touched.
    if (get("bob").empty()) {
        if (get("cfb").to_lower() == "busy") {
            put("bob", str("true"));
            put("cfb", str());
        } else {
            put("bob", str("false"));
        }
    }
    // An account without cell phone rows keeps the inherited values itself.
    if (table(table_id::cells).find(str("user"), decimal(id)) == 0)
        for (const char* name : {"cell_dis", "cell_in"}) {
            str value = get(name);
            if (!value.empty()) put(name, value);
        }
    // Stands before the loop over the secrets, so that an unusable password copied here is
    // replaced there as well.
    if (old_data && get("web_pass").empty()) put("web_pass", get("password"));
    for (const char* name : {"web_pass", "password", "mb_pin", "ldap_pass", "app_pass"}) {
        str value = get(name);
        // A "*" or bytes that are not valid UTF-8 cannot serve as a secret and are replaced by a
        // random value, made of digits for "mb_pin" and a token for the others.
        if (value == "*" || !value.is_valid_utf8())
            put(name, str(name) == "mb_pin" ? random_digits10() : random_token16());
    }
    if (get("name_use") == "personal") {
        log_message(log_category::general, 5, "Upgrade personal greeting for user %s",
                    format_arg_str(address_of_account(id)));
        str old_file = str("recordings/personal") + decimal(id) + str(".wav");
        str content = read_file(old_file, true);
        // An empty or absent recording leaves the greeting settings as they are; "name_use" is
        // still converted below.
        if (!content.empty() && services.personal_greeting_file) {
            put("personal_greetings", str("1"));
            put("personal", str("1"));
            // The old recording is removed only after the new file has been written, so a failed
            // write does not lose the greeting.
            if (write_file(content, services.personal_greeting_file(id, str("1")))) remove_file(old_file, false);
        }
        // "name_use" becomes "true" or "false" depending on whether a recorded name exists. Since
        // it is no longer "personal", this block does not run again for the account.
        bool name_recorded = !read_file(str("recordings/name") + decimal(id) + str(".wav"), true).empty();
        put("name_use", str(name_recorded ? "true" : "false"));
    }
    str personal = get("personal");
    // Replaces a stored file name by its number: a value equal to the file name of greeting 3
    // becomes "3". Values of one character are taken as already converted, and a name that matches
    // none of the five stays.
    if (personal.length() > 1 && services.personal_greeting_file)
        for (int k = 1; k <= 5; ++k)
            if (personal == services.personal_greeting_file(id, decimal(k))) {
                put("personal", decimal(k));
                break;
            }
}

// "speed_limit" of older agent groups held "limit/delay".
void upgrade_acd(int32_t id) {
    db_table& acds = table(table_id::acds);
    int32_t row = table(table_id::users).get(id, str("id")).to_int();
    str limit = acds.get(row, str("speed_limit"));
    int slash = limit.find(str("/"));
    // "10/5" is split into speed_limit "10" and delay "5". "10" and "10/" are left alone, so a
    // delay set separately is not overwritten with an empty one.
    if (slash >= 0 && !limit.mid(slash + 1).empty()) {
        acds.set(row, str("speed_limit"), limit.left(slash), db_write::none);
        acds.set(row, str("delay"), limit.mid(slash + 1), db_write::none);
        acds.write_row(row, true);
    }
    if (auto f = database_services().upgrade_acd_agents) f(domain_of_account(id), id);
}

// Upgrades the account according to its type, then deletes it if its alias row is missing, or its
// extension or coline row for these two types. Rows of the other types are matched later by
// check_account_table.
void check_account(int32_t id, bool old_data) {
    db_table& users = table(table_id::users);
    const database_start_services& services = database_services();
    str type = users.get(id, str("type"));
    if (type == "extensions" && services.get_account_setting && services.set_account_setting)
        upgrade_extension(id, old_data);
    else if (type == "acds")
        upgrade_acd(id);
    str alias = users.get(id, str("alias"));
    int32_t row = users.get(id, str("id")).to_int();
    // Missing means neither in the table nor quarantined; the quarantined case writes its log line
    // here and keeps the account.
    auto missing = [&](table_id target, int32_t target_id) {
        return !table(target).exists(target_id) && !points_at_quarantined("user", decimal(id), target, target_id);
    };
    bool condemned = missing(table_id::user_alias, alias.to_int()) ||
                     (type == "extensions" && missing(table_id::extensions, row)) ||
                     (type == "colines" && missing(table_id::colines, row));
    if (!condemned) return;
    log_message(log_category::general, half_done_level, "Database sanity check: Deleting user %d (%s)%s",
                format_arg_int(id), format_arg_str(alias), format_arg_cstr(half_done));
    // Removes all aliases of the account, not just the one its "alias" column names; otherwise
    // they would be left pointing at a missing user.
    table(table_id::user_alias).delete_where(str("user"), decimal(id));
    delete_account(id);
}

void check_accounts(bool old_data) {
    db_table& users = table(table_id::users);
    for (int id : users.all_rows())
        if (users.exists(id)) check_account(id, old_data);
}

// The name of each table is also the "type" of its accounts, which is why the caller passes it
// twice. "colines" is not listed: those rows depend on a trunk as well and have check_colines.
constexpr table_id account_tables[] = {
    table_id::extensions, table_id::attendants,  table_id::callingcards, table_id::hunts,
    table_id::hoots,      table_id::srvflags,    table_id::ivrnodes,     table_id::alerts,
    table_id::acds,       table_id::conferences, table_id::orbits,
};

void check_colines() {
    db_table& colines = table(table_id::colines);
    db_table& users = table(table_id::users);
    for (int id : colines.all_rows()) {
        // These columns are emptied for every coline, whether it is kept or not, and stored with a
        // single write.
        for (const char* column : {"user", "ts", "leg"}) colines.set(id, str(column), str(), db_write::none);
        colines.write_row(id, true);
        int32_t account = users.find2(str("id"), decimal(id), str("type"), str("colines"));
        int32_t trunk_id = colines.get(id, str("trunk")).to_int();
        bool trunk = table(table_id::trunks).exists(trunk_id) ||
                     points_at_quarantined("coline", decimal(id), table_id::trunks, trunk_id);
        // A coline needs both an owner and a trunk. A possibly quarantined owner counts as
        // present, but does not save a coline whose trunk is missing.
        if ((account != 0 || may_belong_to_quarantined_user("coline", id)) && trunk) continue;
        log_message(log_category::general, half_done_level, "Database sanity check: Deleting coline %d%s",
                    format_arg_int(id), format_arg_cstr(half_done));
        // With the trunk gone the account has no use either, so both go; zero means that no
        // account was found.
        if (account != 0) delete_account(account);
        colines.delete_row(id);
    }
}

// An empty "hf" marks a trunk without header settings. One that has it keeps all of its header
// columns, including those that are empty on purpose.
void check_trunks() {
    db_table& trunks = table(table_id::trunks);
    for (int id = trunks.first(); id != 0; id = trunks.next(id))
        if (trunks.get(id, str("hf")).empty()) set_default_trunk_headers(id);
}

// A message whose audio file is gone goes, with its MP3 copy.  The names
// come from the stored row: like those of recordings and wipers they must
// stay below the working directory, or no file is touched.
void check_messages() {
    db_table& messages = table(table_id::messages);
    for (int id : messages.all_rows()) {
        str file = messages.get(id, str("filename"));
        // A message that names no file is kept; only a named file that is absent condemns the row.
        if (file.empty() || file_exists(file)) continue;
        str mp3 = safe_join_path(str(), messages.get(id, str("mp3")));
        if (!mp3.empty()) remove_file(mp3, true);
        log_message(log_category::general, 2, "Deleting message %d because the associated file %s is not present",
                    format_arg_int(id), format_arg_str(file));
        messages.delete_row(id);
    }
}

// Older settings files held the recording window and the mailbox call of
// every domain; they move into the domains and the file is rewritten
// without them.
void move_legacy_settings() {
    // The old values replace those of every domain, so this must happen only once. That holds
    // because save_settings drops them from the file.
    db_table& domains = table(table_id::domains);
    bool moved = false;
    if (legacy_record_settings_read) {
        for (int id = domains.first(); id != 0; id = domains.next(id)) {
            domains.set(id, str("record_start"), legacy_record_start, db_write::none);
            domains.set(id, str("record_end"), legacy_record_end, db_write::none);
            domains.write_row(id, true);
        }
        moved = true;
    }
    if (!legacy_mailbox_call.empty()) {
        for (int id = domains.first(); id != 0; id = domains.next(id))
            domains.set(id, str("mailbox_call"), legacy_mailbox_call, db_write::notify);
        moved = true;
    }
    // Comes after the domains have been changed: if the process ends before this point, the
    // settings file still has the old values and the next start moves them again.
    if (moved) save_settings();
}

// Version 1.x kept the whole name in "display_name".
void upgrade_from_1x() {
    db_table& extensions = table(table_id::extensions);
    if (extensions.row_count() > 0) log_message(log_category::general, 0, "Upgrading from 1.x to 2.0");
    for (int id = extensions.first(); id != 0; id = extensions.next(id)) {
        // A row that has a first name is taken as split already, so a repeated run does not split
        // the rest a second time.
        if (!extensions.get(id, str("first_name")).empty()) continue;
        str display = extensions.get(id, str("display_name"));
        // "Front Desk West" becomes first name "Front" and display name "Desk West".
        extensions.set(id, str("first_name"), display.field(0, ' '), db_write::none);
        extensions.set(id, str("display_name"), display.from_field(1, ' '), db_write::none);
        extensions.write_row(id, true);
    }
    // Written even when the table is empty. The caller goes on with the number it read earlier, so
    // its step to "5.1.0" still follows.
    ctrl_write_registry(setting_version, str("2.0.4"), true);
}

void check_cdr_dates() {
    disk_table& cdre = disk_table_of(table_id::cdre);
    // Only records with an empty "sd" are filled in, so the cost falls on the first run after they
    // were stored without it.
    if (auto local_date = database_services().cdr_start_date)
        for (int id : cdre.select(str("sd"), str()))
            cdre.set(id, str("sd"), local_date(cdre.get(id, str("u")).to_int(), cdre.get(id, str("s"))), true);
    int32_t rows = static_cast<int32_t>(cdre.size());
    // The index is rebuilt when more than half of at least nine records have an empty "f": with 10
    // records, 6 cause it and 5 do not. Below nine rows it is left alone.
    if (rows >= 9 && cdre.count(str("f"), str()) > rows / 2) cdre.rebuild_index();
}

void check_push_registrations() {
    db_table& regs = table(table_id::fcmregs);
    // Only rows without a domain are looked at. They get the domain of their account, stay if that
    // account is quarantined, and go otherwise.
    for (int id : regs.select(str("domain"), str())) {
        int32_t user = regs.get(id, str("user")).to_int();
        int32_t domain = domain_of_account(user);
        if (domain != 0) {
            regs.set(id, str("domain"), decimal(domain), db_write::notify);
            continue;
        }
        if (points_at_quarantined("push registration", decimal(id), table_id::users, user)) continue;
        log_message(log_category::general, half_done_level,
                    "Database sanity check: Deleting push registration %d of missing account %s%s", format_arg_int(id),
                    format_arg_str(regs.get(id, str("user"))), format_arg_cstr(half_done));
        regs.delete_row(id);
    }
}
}  // namespace

// "2.0.4" gives 204 and "5.1.0" gives 510. The numbers compare in the order of the versions as
// long as the second and third parts have one digit each.
int32_t data_version(const str& version) {
    return version.field(0, '.').to_int() * 100 + version.field(1, '.').to_int() * 10 + version.field(2, '.').to_int();
}

// Matches a table with the accounts of one type in both directions: first it deletes rows that no
// account names, then accounts whose row is missing. The "id" column of the account row is the
// link, and type tells apart equal row ids of different tables.
void check_account_table(const str& name, const str& type) {
    db_table& accounts = table_by_name(name);
    db_table& users = table(table_id::users);
    for (int id : accounts.all_rows()) {
        if (users.find2(str("id"), decimal(id), str("type"), type) != 0) continue;
        if (may_belong_to_quarantined_user("account", id)) continue;
        log_message(log_category::general, half_done_level, "Database sanity check: Deleting account %d (type %s)%s",
                    format_arg_int(id), format_arg_str(type), format_arg_cstr(half_done));
        accounts.delete_row(id);
    }
    for (int id : users.select(str("type"), type)) {
        int32_t row = users.get(id, str("id")).to_int();
        // Deleting one account may take others of this list with it, so each is tested again
        // before it is judged.
        if (!users.exists(id) || accounts.exists(row)) continue;
        // Looks at the quarantine directly because the table is known here by its name, while
        // points_at_quarantined needs a table_id.
        if (accounts.quarantined(row)) {
            log_message(log_category::general, 0,
                        "Database sanity check: Keeping user %d: it points at row %d of %s, whose file is damaged",
                        format_arg_int(id), format_arg_int(row), format_arg_str(name));
            continue;
        }
        log_message(log_category::general, half_done_level, "Database sanity check: Deleting account %d (%s)%s",
                    format_arg_int(id), format_arg_str(address_of_account(id)), format_arg_cstr(half_done));
        table(table_id::user_alias).delete_where(str("user"), decimal(id));
        delete_account(id);
    }
}

// Overwrites all header columns of the trunk, whatever they held, and stores the row once. The
// filled "hf" is what keeps check_trunks from doing this again at the next start.
void set_default_trunk_headers(int32_t trunk) {
    db_table& trunks = table(table_id::trunks);
    trunks.set(trunk, str("hru"), str("{request-uri}"), db_write::none);
    trunks.set(trunk, str("hf"), str("{from}"), db_write::none);
    trunks.set(trunk, str("ht"), str("{to}"), db_write::none);
    for (const char* column : {"hpai", "hppi", "hrpi", "hpr", "hcv", "user_defined_hdr"})
        trunks.set(trunk, str(column), str(), db_write::none);
    trunks.write_row(trunk, true);
}

void database_sanity_checks() {
    const database_start_services& services = database_services();
    write_file(str(" "), str("recordings/index.txt"));
    if (services.sweep_wipe_list) services.sweep_wipe_list();
    remove_incomplete_registrations();
    repair_macs();
    str version;
    ctrl_read_registry(setting_version, version);
    // Kept in a variable for the whole run, because the upgrades below overwrite the stored
    // version while later steps still compare with the one the data came with.
    int32_t v = data_version(version);
    check_domains();
    // Has to precede check_accounts: an account whose alias was removed here is recognised there
    // as incomplete and deleted in the same run.
    check_aliases();
    check_webpages();
    check_accounts(v < old_data_below);
    for (table_id id : account_tables) check_account_table(table_name(id), table_name(id));
    check_colines();
    check_trunks();
    default_moh_sources();
    check_messages();
    move_legacy_settings();
    // Data of 1.x passes through both steps and ends at "5.1.0"; data from 2.0.0 to 4.9.9 only has
    // its version raised.
    if (v <= version_1x_upto) upgrade_from_1x();
    if (v <= version_51_upto) ctrl_write_registry(setting_version, str("5.1.0"), true);
    check_cdr_dates();
    check_push_registrations();
}
