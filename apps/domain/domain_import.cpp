// Domain import: the document's elements in order, then the references that
// name rows restored after them (trunks, dial plans, locations, paging
// audio) linked over the whole domain; in slices of the control timer
// queue when it is started, at once otherwise.
#include "apps/domain/domain_import.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/deletion_services.h"
#include "accounts/mac_account_index.h"
#include "accounts/value_checks.h"
#include "apps/domain/account_import.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "core/timer.h"
#include "core/value_forms.h"
#include "core/xml.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/control_loop.h"
#include "system/tar_archive.h"

namespace {

db_table& table(table_id id) { return memory_table(id); }

// The first row of the table with that name in the domain, else (when
// `global`) the first with that name marked global; 0 when none.
int32_t named_row(table_id id, const str& name, int32_t domain, bool global) {
    if (name.empty()) return 0;
    db_table& t = table(id);
    int32_t row = t.find2(str("name"), name, str("domain"), decimal(domain));
    if (row == 0 && global) row = t.find2(str("name"), name, str("global"), str("true"));
    return row;
}

// Replaces a name in the row's column by the id found; a name that finds
// nothing stays.
void link_column(table_id t, int32_t row, const char* column, int32_t found) {
    if (found != 0) table(t).set(row, str(column), decimal(found), db_write::notify);
}

struct importer {
    int32_t domain;
    bool system_admin;
    backup_members members;
    std::set<int32_t> colines;
    std::vector<int32_t> entries;
    // Where the restore stands: the document's children not read yet, then
    // the domain's accounts whose references are still to be linked.
    enum class stage { elements, accounts, done };
    stage at = stage::elements;
    str rest;
    std::vector<int32_t> accounts;
    size_t linked = 0;

    importer(int32_t d, bool admin, const str& archive) : domain(d), system_admin(admin) {
        tar_read_files(archive, members);
        str document = members[str("domain.xml")];
        members.erase(str("domain.xml"));
        xml_node root(document, 1);
        if (root.name() == "domain") rest = root.content();
    }

    // Restores step by step (one element, one account's links), at most
    // `steps` of them, until the scheduler clock passes `deadline` or, with
    // `yielding`, the main loop waits for the lock; true once the whole
    // archive is restored and linked.  Without `yielding` at least one step.
    bool run(uint64_t deadline, int32_t steps, bool yielding) {
        for (int32_t n = 0; n < steps && at != stage::done && !(yielding && control_loop_waits_for_lock()); ++n) {
            switch (at) {
                case stage::elements: {
                    backup_element e;
                    if (next_backup_element(rest, e)) {
                        element(e);
                        break;
                    }
                    rest = str();
                    link_rows();
                    for (int account : table(table_id::users).select(str("domain"), decimal(domain)))
                        accounts.push_back(account);
                    at = stage::accounts;
                    break;
                }
                case stage::accounts:
                    if (linked < accounts.size()) {
                        link_account(accounts[linked++]);
                        break;
                    }
                    link_domain();
                    at = stage::done;
                    break;
                case stage::done:
                    break;
            }
            if (ns_diff(clock_ns(), deadline) >= 0) break;
        }
        return at == stage::done;
    }

    void skipped(const str& what) {
        log_domain_message(log_category::config, 2, domain,
                           "Backup element %s restored only by a system administrator, skipped", format_arg_str(what));
    }

    // A global trunk or dial plan serves every domain: only a system
    // administrator's restore makes one.
    void keep_to_domain(backup_columns& c) {
        if (!system_admin && c.erase(str("global")) != 0) skipped(str("global"));
    }

    void domain_row(const str& content) {
        if (!system_admin) return skipped(str("domains"));
        backup_columns c;
        read_row_elements(content, c);
        c.erase(str("name"));
        drop_refused_columns(table_id::domains, c, domain);
        db_table& domains = table(table_id::domains);
        domains.set_row(domain, c, true);
        domains.write_row(domain, true);
    }

    void web_login(const str& content) {
        if (!system_admin) return skipped(str("weblogin"));
        backup_columns c;
        read_row_elements(content, c);
        c[str("domain")] = decimal(domain);
        disk_table& logins = disk_table_of(table_id::weblogin);
        int32_t row = logins.new_row(false);
        if (row == 0) return;
        logins.set_row(row, c);
        logins.write_row(row);
    }

    void button_template(const str& content) {
        backup_columns c;
        read_row_elements(content, c);
        int32_t row = store_backup_row(table_id::btmpl, c, domain);
        const domain_import_services& buttons = domain_import_services_to_install();
        if (buttons.load_button_profile) buttons.load_button_profile(row, c[str("buttons")]);
        if (buttons.set_model_button_defaults) buttons.set_model_button_defaults(domain, row, c[str("defaults")]);
    }

    void image(const str& content) {
        backup_columns c;
        read_row_elements(content, c);
        account_name_to_id(domain, c, str("user"));
        auto member = members.find(c[str("content")]);
        if (member != members.end()) c[str("content")] = member->second;
        store_backup_row(table_id::images, c, domain);
    }

    void audio_file(const str& content) {
        db_table& audio = table(table_id::audiofiles);
        int32_t row = audio.new_row(true);
        if (row == 0) return;
        backup_columns c;
        read_row_elements(content, c);
        str path = str("audio_upload/audio-%d.wav", format_arg_int(row));
        auto member = members.find(c[str("name")]);
        if (member != members.end()) write_file(member->second, path);
        c[str("domain")] = decimal(domain);
        c[str("name")] = path;
        audio.set_row(row, c, true);
        audio.write_row(row, true);
    }

    void phone(const str& content) {
        backup_columns c;
        read_row_elements(content, c);
        db_table& macs = table(table_id::macs);
        if (macs.find(str("adr"), c[str("adr")]) != 0) return;
        std::set<str> users;
        for (const str& name : split_words(c[str("user")], ' ')) {
            int32_t account = find_account(domain, name);
            if (account != 0) users.insert(decimal(account));
        }
        c[str("user")] = join_set_blank(users);
        int32_t templ = 0;
        db_table& templates = table(table_id::btmpl);
        for (int t : templates.select2(str("domain"), decimal(domain), str("name"), c[str("templ")])) templ = t;
        c[str("templ")] = templ == 0 || c[str("templ")].empty() ? str() : decimal(templ);
        int32_t row = store_backup_row(table_id::macs, c, domain);
        if (row == 0) return;
        if (auto rps = account_change_services_to_install().rps_register_macs) rps(domain, c[str("adr")], true);
        if (auto load = deletion_services().load_account_buttons) load(row, c[str("buttons")]);
        update_mac_account_index(row, str(), c[str("user")]);
    }

    void unassigned_number(const str& content) {
        backup_columns c;
        read_row_elements(content, c);
        // A number no phone or trunk can use is not restored.
        if (logged_refusal({did_number_problem(c[str("name")]), str("did")}, domain, "Domain import")) return;
        db_table& aliases = table(table_id::user_alias);
        int32_t row = aliases.new_row(false);
        if (row == 0) return;
        c[str("domain")] = decimal(domain);
        if (!c[str("wav")].empty()) {
            str target = str("recordings/alias%d.wav", format_arg_int(row));
            restore_file_column(str("wav"), c, members, target);
            c[str("wav")] = target;
        }
        aliases.set_row(row, c, true);
        aliases.write_row(row, true);
    }

    void dial_plan(const str& content) {
        backup_columns c;
        std::vector<str> rules;
        split_row_elements(content, c, {{"dial_plan_entry", &rules}});
        keep_to_domain(c);
        int32_t plan = store_backup_row(table_id::dial_plan, c, domain);
        if (plan == 0) return;
        for (const str& rule : rules) {
            read_row_elements(rule, c);
            c[str("id")] = decimal(plan);
            int32_t entry = store_backup_row(table_id::dial_plan_entry, c, domain);
            if (entry != 0) entries.push_back(entry);
        }
    }

    void group(const str& content) {
        backup_columns c;
        std::vector<str> members_of, permissions, access;
        split_row_elements(content, c,
                           {{"member", &members_of}, {"permission", &permissions}, {"access", &access}});
        account_name_to_id(domain, c, str("owner"));
        int32_t g = store_backup_row(table_id::groups, c, domain);
        if (g == 0) return;
        str ref = decimal(g);
        for (const str& m : members_of) {
            read_row_elements(m, c);
            if (c[str("user")] != "*") account_name_to_id(domain, c, str("user"));
            c[str("ref")] = ref;
            store_backup_row(table_id::group_members, c, domain);
        }
        for (const str& a : access) {
            read_row_elements(a, c);
            account_name_to_id(domain, c, str("user"));
            c[str("ref")] = ref;
            store_backup_row(table_id::group_access, c, domain);
        }
        for (const str& p : permissions) {
            read_row_elements(p, c);
            c[str("ref")] = ref;
            store_backup_row(table_id::group_permissions, c, domain);
        }
    }

    void element(const backup_element& e) {
        backup_columns c;
        if (e.tag == "domains") return domain_row(e.content);
        if (e.tag == "admins" && !system_admin) return skipped(e.tag);
        if (e.tag == "weblogin") return web_login(e.content);
        if (e.tag == "btmpl") return button_template(e.content);
        if (e.tag == "images") return image(e.content);
        if (e.tag == "audiofiles") return audio_file(e.content);
        if (e.tag == "macs") return phone(e.content);
        if (e.tag == "users") return import_domain_user(domain, e.content, members, colines);
        if (e.tag == "did") return unassigned_number(e.content);
        if (e.tag == "dial_plan") return dial_plan(e.content);
        if (e.tag == "group") return group(e.content);
        for (table_id t : {table_id::admins, table_id::locations, table_id::adrbook, table_id::webpages,
                           table_id::trunks})
            if (e.tag == table_name(t)) {
                read_row_elements(e.content, c);
                keep_to_domain(c);
                store_backup_row(t, c, domain);
            }
    }

    // The references the document carries as names of rows that may come
    // after them, linked once every row is in place: the trunks of dial
    // plan rules, DIDs and CO lines first, then each account's, then the
    // domain's own.
    void link_rows() {
        db_table& rules = table(table_id::dial_plan_entry);
        for (int32_t e : entries)
            link_column(table_id::dial_plan_entry, e, "trunk",
                        named_row(table_id::trunks, rules.get(e, str("trunk")), domain, true));
        db_table& aliases = table(table_id::user_alias);
        for (int a : aliases.select2(str("type"), str("did"), str("domain"), decimal(domain)))
            link_column(table_id::user_alias, a, "trunk",
                        named_row(table_id::trunks, aliases.get(a, str("trunk")), domain, true));
        link_colines();
    }

    // An account that a request deleted or moved meanwhile is passed over.
    void link_account(int32_t account) {
        db_table& users = table(table_id::users);
        if (!users.exists(account) || users.get(account, str("domain")).to_int() != domain) return;
        link_column(table_id::users, account, "dial_plan",
                    named_row(table_id::dial_plan, users.get(account, str("dial_plan")), domain, true));
        link_column(table_id::users, account, "location",
                    named_row(table_id::locations, users.get(account, str("location")), domain, false));
        if (account_is_extension(account)) {
            if (auto watch = account_change_services_to_install().update_watchers) watch(domain, account);
        } else if (account_is_hoot(account)) {
            db_table& audio = table(table_id::audiofiles);
            int32_t hoot = users.get(account, str("id")).to_int();
            for (const char* column : {"start_page_audio", "end_page_audio"}) {
                str desc = table(table_id::hoots).get(hoot, str(column));
                link_column(table_id::hoots, hoot, column,
                            desc.empty() ? 0 : audio.find2(str("domain"), decimal(domain), str("desc"), desc));
            }
        }
    }

    void link_domain() {
        db_table& domains = table(table_id::domains);
        link_column(table_id::domains, domain, "default_dialplan",
                    named_row(table_id::dial_plan, domains.get(domain, str("default_dialplan")), domain, true));
        str moh = domains.get(domain, str("moh"));
        link_column(table_id::domains, domain, "moh", moh.empty() ? 0 : table(table_id::mohs).find(str("name"), moh));
        link_column(table_id::domains, domain, "default_location",
                    named_row(table_id::locations, domains.get(domain, str("default_location")), domain, false));
        if (auto rebuild = account_change_services_to_install().rebuild_email_account_map) rebuild();
    }

    void link_colines() {
        db_table& lines = table(table_id::colines);
        for (int32_t line : colines) {
            str trunk = lines.get(line, str("trunk"));
            int32_t found = named_row(table_id::trunks, trunk, domain, false);
            if (found != 0) {
                link_column(table_id::colines, line, "trunk", found);
                continue;
            }
            int32_t owner = table(table_id::users).find2(str("type"), str("colines"), str("id"), decimal(line));
            log_domain_message(log_category::general, 3, domain, "Trunk %s not found, removing CO-line %s",
                               format_arg_str(trunk), format_arg_str(account_name(owner)));
            lines.delete_row(line);
        }
    }
};

// A restore running in slices: its importer, its timer, whom to tell how
// it goes, and its files, written by the batch's own thread and synced
// together at the end.
struct import_job {
    import_job(importer&& i, void (*r)(int32_t, domain_import_state), int32_t t)
        : in(std::move(i)), report(r), tag(t) {}
    importer in;
    void (*report)(int32_t tag, domain_import_state state);
    int32_t tag;
    timeout slice_timer;
    write_batch files;
};

std::map<int32_t, std::unique_ptr<import_job>>& import_jobs() {
    static no_destroy<std::map<int32_t, std::unique_ptr<import_job>>> jobs;
    return jobs.value;
}

// The rows whose files the batch could not write go back to what their
// files hold, as every row whose write failed does.
void undo_unwritten_rows(const std::vector<str>& files) {
    for (const str& file : files) restore_from_table_file(file);
}

// One step of the job of that id (control timer thread): a slice of the
// restore, unless its files wait for the disk, or, once every row is in, a
// look whether they are written and synced; the next step is armed, or
// the job ends and says how.
void import_slice(int32_t id) {
    auto it = import_jobs().find(id);
    if (it == import_jobs().end()) return;
    import_job& job = *it->second;
    const int32_t domain = job.in.domain;
    const bool gone = !table(table_id::domains).exists(domain);
    const bool rows_in = job.files.closed();
    if (gone && !rows_in)
        log_domain_message(log_category::config, 2, domain, "Domain %d was deleted while its backup was restored",
                           format_arg_int(domain));
    const bool behind = job.files.waiting() >= domain_import_files_waiting;
    if (!gone && !rows_in && !behind) {
        // The rows' files go to the batch's thread: on a busy disk a
        // rename takes up to seconds, and this thread carries every report
        // of the server half (each SIP answer to send).
        write_batch_scope batch(job.files);
        if (job.in.run(clock_ns() + ms_to_ns(domain_import_slice_ms), domain_import_slice_steps, true))
            job.files.close();
    }
    auto report = job.report;
    const int32_t tag = job.tag;
    if (!gone && !job.files.finished()) {
        const bool look = rows_in || behind;
        job.slice_timer.callback(http_thread_queue, ms_to_ns(look ? domain_import_look_ms : domain_import_gap_ms),
                                 callback_argument(import_slice, id));
        if (report) report(tag, domain_import_state::running);
        return;
    }
    domain_import_state end = domain_import_state::abandoned;
    if (!gone && job.files.succeeded()) {
        end = domain_import_state::restored;
    } else if (!gone) {
        end = domain_import_state::failed;
        log_domain_message(log_category::config, 1, domain,
                           "The backup restored into domain %d could not be written to the disk in full",
                           format_arg_int(domain));
        undo_unwritten_rows(job.files.unwritten());
    }
    import_jobs().erase(it);
    if (report) report(tag, end);
}

}  // namespace

domain_import_services& domain_import_services_to_install() {
    static domain_import_services services;
    return services;
}

void import_domain_xml(int32_t domain, const str& archive, bool system_admin) {
    if (domain <= 0 || !table(table_id::domains).exists(domain)) return;
    importer in(domain, system_admin, archive);
    while (!in.run(clock_ns(), 1, false)) {
    }
}

void start_domain_import(int32_t domain, const str& archive, bool system_admin,
                         void (*report)(int32_t tag, domain_import_state state), int32_t tag) {
    static int32_t last_job = 0;
    if (domain <= 0 || !table(table_id::domains).exists(domain)) {
        if (report) report(tag, domain_import_state::abandoned);
        return;
    }
    const int32_t id = ++last_job;
    auto& job = import_jobs()[id];
    job = std::make_unique<import_job>(importer(domain, system_admin, archive), report, tag);
    job->slice_timer.callback(http_thread_queue, 0, callback_argument(import_slice, id));
}
