/*
 * Takes a domain apart table by table, using the domain id as decimal text for the key its rows
 * carry. delete_domain_alias removes one name and goes on to delete_domain when the primary name
 * went and no other alias is left to take it. delete_domain leaves the domains row until near the
 * end, because the earlier steps log and post under the domain's id. The helpers for call records,
 * recordings and audio read a file name from its row and post that file's deletion before the row
 * is removed. Hooks from deletion_services may be unset and are tested before use.
 */
#include "accounts/domain_deletion.h"

#include <vector>

#include "accounts/account_deletion.h"
#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "accounts/deletion_services.h"
#include "channel/ctrl_posters.h"
#include "channel/domain_list.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {
db_table& table(table_id id) { return memory_table(id); }

void delete_alias_names(int32_t domain) {
    std::vector<str> names;
    const db_table& aliases = table(table_id::domain_alias);
    for (int alias : aliases.select(str("domain"), decimal(domain)))
        names.push_back(aliases.get(alias, str("name")).to_lower());
    if (auto acme = deletion_services().js_acme_delete) acme(names);
}

// The alias lookup goes by trunk alone, so an alias that names the trunk is deleted whatever its
// own domain. The trunk rows go last, after both loops have used their ids.
void delete_trunks(const str& id) {
    db_table& trunks = table(table_id::trunks);
    db_table& aliases = table(table_id::user_alias);
    id_set rows = trunks.select(str("domain"), id);
    for (int trunk : rows) post_delete_trunk(decimal(trunk));
    for (int trunk : rows)
        for (int alias : aliases.select(str("trunk"), decimal(trunk))) delete_user_alias(alias);
    trunks.delete_rows(rows);
}

void delete_call_records(int32_t domain, const str& id) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    // Row 0 ends the walk. Nothing is deleted during it, so next_where can go on from the current
    // row; the rows go together afterwards.
    for (int row = cdr.first_where(str("d"), id); row != 0; row = cdr.next_where(row))
        post_row_file_deletion(domain, cdr.get(row, str("pcap")));
    cdr.delete_where(str("d"), id);
    for (table_id t : {table_id::cdre, table_id::cdrt, table_id::cdri}) disk_table_of(t).delete_where(str("d"), id);
}

void delete_recordings(int32_t domain, const str& id) {
    disk_table& recs = disk_table_of(table_id::recs);
    for (int rec : recs.select(str("d"), id)) {
        str file = recs.get(rec, str("f"));
        log_domain_message(log_category::general, 7, domain, "Deleting recording %s", format_arg_str(file));
        post_row_file_deletion(domain, file);
        recs.delete_row(rec);
    }
}

void delete_audio(int32_t domain, const str& id) {
    db_table& mohs = table(table_id::mohs);
    for (int moh : mohs.select(str("domain"), id)) {
        // A file deletion is posted just for rows of type "file"; for another type the row alone
        // goes.
        if (mohs.get(moh, str("type")) == "file") post_row_file_deletion(domain, moh_file_path(mohs.get(moh, str("file"))));
        mohs.delete_row(moh);
    }
    db_table& audio = table(table_id::audiofiles);
    for (int file : audio.select(str("domain"), id)) {
        post_row_file_deletion(domain, audio.get(file, str("name")));
        audio.delete_row(file);
    }
}
}  // namespace

// A value without a slash gets the folder put in front, one with several parts is returned as it
// stands: "wait.wav" gives "audio_moh/wait.wav", while "music/wait.wav" stays the same.
str moh_file_path(const str& file) {
    std::list<str> parts = split_words(file, '/');
    return parts.size() == 1 ? str("audio_moh/") + parts.front() : file;
}

void delete_domain(int32_t domain) {
    if (domain == 0) return;
    const account_deletion_services& services = deletion_services();
    str id = decimal(domain);
    log_domain_message(log_category::webserver, 2, domain, "Delete domain %s", format_arg_str(domain_name(domain)));
    delete_alias_names(domain);
    for (int alias : table(table_id::user_alias).select(str("domain"), id)) delete_user_alias(alias);
    db_table& plans = table(table_id::dial_plan);
    for (int plan : plans.select(str("domain"), id)) {
        if (services.delete_dial_plan_entries)
            services.delete_dial_plan_entries(plan);
        else
            plans.delete_row(plan);
    }
    delete_trunks(id);
    delete_registrations_where(str("domain"), id);
    table(table_id::adrbook).delete_where(str("domain"), id);
    // Comes after the address-book rows are gone, so that a cache filled again later cannot pick
    // them up.
    if (services.adrbook_cache_invalidate_domain) services.adrbook_cache_invalidate_domain(domain);
    table(table_id::admins).delete_where(str("domain"), id);
    delete_call_records(domain, id);
    table(table_id::syncedcontacts).delete_where(str("domain"), id);
    table(table_id::locations).delete_where(str("domain"), id);
    // The domain column is "d" here, as in the cdr tables and recs, but "domain" in weblogin
    // below; the key text is the same.
    disk_table_of(table_id::billcdr).delete_where(str("d"), id);
    delete_recordings(domain, id);
    delete_audio(domain, id);
    table(table_id::images).delete_where(str("domain"), id);
    table(table_id::webpages).delete_where(str("domain"), id);
    if (services.drop_provisioning_history) services.drop_provisioning_history(domain, 0);
    table(table_id::btmpl).delete_where(str("domain"), id);
    log_delete_domain(domain);
    disk_table_of(table_id::weblogin).delete_where(str("domain"), id);
    table(table_id::domains).delete_row(domain);
    table(table_id::domain_alias).delete_where(str("domain"), id);
    post_domains();
}

// The name and its domain are read before the row goes. Suppose domain 3 has the primary name
// "alpha" and the aliases 5 "alpha" and 9 "beta": deleting 5 makes "beta" the primary name, and
// deleting 9 after that finds no alias and deletes domain 3.
void delete_domain_alias(int32_t alias) {
    db_table& aliases = table(table_id::domain_alias);
    db_table& domains = table(table_id::domains);
    if (!aliases.exists(alias)) return;
    int32_t domain = aliases.get(alias, str("domain")).to_int();
    str name = aliases.get(alias, str("name"));
    str primary = domains.get(domain, str("name"));
    aliases.delete_row(alias);
    if (primary == name) {
        // Searched after delete_row, so the alias just deleted cannot be found again; 0 means none
        // is left.
        int32_t next = aliases.find(str("domain"), decimal(domain));
        if (next != 0) {
            domains.set(domain, str("name"), aliases.get(next, str("name")), db_write::notify);
        } else {
            log_domain_message(log_category::webserver, 2, domain, "Deleting last alias, removing all domain data");
            delete_domain(domain);
        }
    }
    post_domains();
}
