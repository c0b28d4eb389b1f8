// Account import: one "users" element of a domain backup becomes a new
// account (see account_import.h).
#include "apps/domain/account_import.h"

#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/account_setting_store.h"
#include "accounts/mac_account_index.h"
#include "accounts/user_creation.h"
#include "accounts/value_checks.h"
#include "apps/address_maps.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/message_store.h"
#include "calls/call_account_services.h"
#include "core/decimal.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "core/script_names.h"
#include "core/split_join.h"
#include "db/db_table.h"
#include "db/disk_table.h"

namespace {

db_table& table(table_id id) { return memory_table(id); }

// A file column whose member cannot be written is emptied: a left-over
// member number would name, and a later deletion remove, an unrelated file.
// A system sound stays as it is.
void restore_or_clear(const str& column, backup_columns& c, const backup_members& members, const str& target) {
    if (!restore_file_column(column, c, members, target) && c[column].left(3) != "$s/") c.erase(column);
}

struct account_names {
    std::vector<backup_columns> list;
    std::vector<str> further;
    std::vector<str> displays;
};

struct account_element {
    backup_columns columns;
    account_names names;
    str kind;
    str body;
    str epid;
    std::vector<str> chats;
};

void read_account_element(const str& content, account_element& a) {
    str rest = content;
    backup_element e;
    while (next_backup_element(rest, e)) {
        backup_columns alias;
        if (e.tag == "primary-name" || e.tag == "alias-name") {
            read_row_elements(e.content, alias);
            if (e.tag == "primary-name")
                a.names.list.insert(a.names.list.begin(), alias);
            else
                a.names.list.push_back(alias);
        } else if (e.tag == "primary") {
            alias[str("name")] = e.text;
            a.names.list.insert(a.names.list.begin(), alias);
        } else if (e.tag == "pd" && !a.names.list.empty()) {
            a.names.list.front()[str("display")] = e.text;
        } else if (e.tag == "secondary" || e.tag == "alias") {
            for (const str& n : split_words(e.text, ' ')) a.names.further.push_back(n);
        } else if (e.tag == "ad") {
            for (const str& n : split_words(e.text, ' ')) a.names.displays.push_back(n);
        } else if (e.tag == "body") {
            a.body = e.content;
        } else if (e.tag == "epid") {
            a.epid = e.text;
        } else if (e.tag == "chat") {
            // The writer puts chat histories beside the body; older
            // documents put them inside it.  Both are restored.
            a.chats.push_back(e.content);
        } else {
            a.columns[e.tag] = e.text;
            if (e.tag == "type") a.kind = e.text;
        }
    }
}

void complete_names(int32_t domain, account_names& n) {
    for (size_t i = 0; i < n.further.size(); ++i) {
        backup_columns alias;
        alias[str("name")] = n.further[i];
        alias[str("display")] = i < n.displays.size() ? n.displays[i] : call_format_number_display(domain, n.further[i]);
        n.list.push_back(alias);
    }
}

void restore_aliases(int32_t account, std::vector<backup_columns>& names, const backup_members& members) {
    db_table& aliases = table(table_id::user_alias);
    for (backup_columns& n : names) {
        int32_t alias = aliases.find2(str("user"), decimal(account), str("name"), n[str("name")]);
        if (alias == 0) continue;
        for (const char* column : {"display", "text", "comment", "type", "trunk"})
            aliases.set(alias, str(column), n[str(column)], db_write::none);
        if (!n[str("wav")].empty()) {
            str target = str("recordings/alias%d.wav", format_arg_int(alias));
            restore_or_clear(str("wav"), n, members, target);
            aliases.set(alias, str("wav"), n[str("wav")], db_write::none);
        }
        aliases.write_row(alias, true);
    }
}

str account_reference(int32_t domain, const str& name) {
    int32_t account = name.empty() ? 0 : find_account(domain, name);
    return account == 0 ? str() : decimal(account);
}

void restore_chat(int32_t domain, const str& content) {
    disk_table& histories = disk_table_of(table_id::chist);
    disk_table& lines = disk_table_of(table_id::chat);
    int32_t history = histories.new_row(false);
    if (history == 0) return;
    backup_columns h;
    h[str("d")] = decimal(domain);
    str rest = content;
    backup_element e;
    while (next_backup_element(rest, e)) {
        if (e.tag == "c") {
            backup_columns m;
            read_row_elements(e.content, m);
            m[str("t")] = base64_decode(m[str("t")]);
            m[str("r")] = decimal(history);
            int32_t line = lines.new_row(false);
            if (line == 0) continue;
            lines.set_row(line, m);
            lines.write_row(line);
        } else if (e.tag == "remote" || e.tag == "local") {
            str party = e.text;
            if (party.at(0) == '@') {
                str id = account_reference(domain, party.mid(1));
                if (!id.empty()) party = str("@") + id;
            }
            h[str(e.tag == "remote" ? "n" : "e")] = party;
        } else if (e.tag == "user" || e.tag == "last") {
            h[str(e.tag == "user" ? "u" : "l")] = account_reference(domain, e.text);
        } else if (e.tag == "new") {
            h[str("r")] = e.text;
        } else if (e.tag == "stamp") {
            h[str("s")] = e.text;
        }
    }
    histories.set_row(history, h);
    histories.write_row(history);
}

void bind_macs(int32_t domain, int32_t account, const str& list) {
    db_table& macs = table(table_id::macs);
    str id = decimal(account);
    for (const str& adr : split_words(list, ' ')) {
        if (adr.length() != 12) continue;
        int32_t row = macs.find(str("adr"), adr);
        if (row != 0) {
            if (macs.get(row, str("domain")).to_int() != domain) continue;
            str old = macs.get(row, str("user"));
            std::set<str> users = split_words_to_set(old, ' ');
            users.insert(id);
            str now = join_set_blank(users);
            macs.set(row, str("user"), now, db_write::notify);
            update_mac_account_index(row, old, now);
            continue;
        }
        row = macs.new_row(true);
        if (row == 0) continue;
        macs.set(row, str("adr"), adr, db_write::none);
        macs.set(row, str("pass"), random_alnum(16), db_write::none);
        macs.set(row, str("user"), id, db_write::none);
        macs.set(row, str("domain"), decimal(domain), db_write::none);
        macs.write_row(row, true);
        update_mac_account_index(row, str(), id);
    }
}

struct extension_lists {
    std::vector<str> messages, adrbook, webpages, macs;
};

void restore_extension(int32_t domain, int32_t account, int32_t row, backup_columns& c, const extension_lists& lists,
                       const backup_members& members) {
    str use = backup_member(members, c[str("name_use")]);
    c.erase(str("name_use"));
    if (!use.empty() && write_file(use, name_recording_file(account))) c[str("name_use")] = str("true");

    std::vector<str> keys;
    int k = 1;
    for (const str& number : split(c[str("personal_greetings")], ' ')) {
        if (number.empty()) break;
        str bytes = backup_member(members, number);
        str key = decimal(k++);
        if (!bytes.empty() && write_file(bytes, personal_greeting_file(account, key))) keys.push_back(key);
    }
    c[str("personal_greetings")] = join(keys, ' ');

    str& picture = c[str("picture")];
    if (!picture.empty()) {
        str file = str("extensions%d.bmp", format_arg_int(account));
        str bytes = backup_member(members, picture);
        if (!bytes.empty()) write_file(bytes, str("recordings/") + file);
        picture = str("http://{x-pre-http}/images/") + file;
    }
    str mac = c[str("mac")];
    c.erase(str("mac"));
    c.erase(str("pnp_open"));
    db_table& kind = table(table_id::extensions);
    drop_refused_columns(table_id::extensions, c, domain);
    kind.set_row(row, c, true);
    kind.write_row(row, true);
    if (!c[str("email_address")].empty()) add_account_email_addresses(account, c[str("email_address")]);

    db_table& messages = table(table_id::messages);
    for (const str& element : lists.messages) {
        backup_columns m;
        read_row_elements(element, m);
        int32_t message = messages.new_row(true);
        if (message == 0) continue;
        restore_or_clear(str("filename"), m, members, str("recordings/msg%d.wav", format_arg_int(message)));
        if (!m[str("mp3")].empty())
            restore_or_clear(str("mp3"), m, members, str("recordings/msg%d.mp3", format_arg_int(message)));
        m[str("user")] = decimal(account);
        messages.set_row(message, m, true);
        messages.write_row(message, true);
    }
    voicemail_counts counts;
    count_voicemail_messages(account, counts);
    set_account_settings(account, str("vm_indicator"),
                         str("%d/%d (%d/%d)", format_arg_int(counts.new_count), format_arg_int(counts.heard),
                             format_arg_int(counts.new_urgent), format_arg_int(counts.heard_urgent)));
    for (const char* column : {"cell_dis", "cell_in", "wakeup"})
        set_account_settings(account, str(column), kind.get(row, str(column)));
    bind_macs(domain, account, mac);

    for (auto [list, id] : {std::pair{&lists.adrbook, table_id::adrbook}, std::pair{&lists.webpages, table_id::webpages}})
        for (const str& element : *list) {
            backup_columns r;
            read_row_elements(element, r);
            r[str("user")] = decimal(account);
            store_backup_row(id, r, domain);
        }
}

// The kind row's own files and references; the row is then written.
void restore_kind(int32_t domain, int32_t account, backup_kind kind, int32_t row, backup_columns& c,
                  const extension_lists& lists, const backup_members& members, std::set<int32_t>& colines) {
    switch (kind) {
        case backup_kind::extensions:
            return restore_extension(domain, account, row, c, lists, members);
        case backup_kind::acds:
            for (int k = 0; k < 10; ++k)
                restore_or_clear(str("wavfile%d", format_arg_int(k)), c, members,
                                 str("recordings/acd%d_%d.wav", format_arg_int(k), format_arg_int(account)));
            if (!c[str("moh")].empty()) {
                int32_t moh = table(table_id::mohs).find(str("name"), c[str("moh")]);
                if (moh != 0) c[str("moh")] = decimal(moh);
            }
            break;
        case backup_kind::attendants:
            restore_or_clear(str("wavfile"), c, members, str("recordings/att%d.wav", format_arg_int(account)));
            for (int k = 1; k <= 5; ++k)
                restore_or_clear(str("wf%d", format_arg_int(k)), c, members,
                                 str("recordings/att%d_%d.wav", format_arg_int(k), format_arg_int(account)));
            break;
        case backup_kind::ivrnodes:
            restore_or_clear(str("wavfile"), c, members, str("recordings/ivr%d.wav", format_arg_int(account)));
            break;
        case backup_kind::colines:
            colines.insert(row);
            break;
        case backup_kind::callingcards:
        case backup_kind::conferences:
        case backup_kind::orbits:
        case backup_kind::hoots:
        case backup_kind::hunts:
        case backup_kind::alerts:
        case backup_kind::srvflags:
        case backup_kind::none:
            break;
    }
    drop_refused_columns(backup_kind_table(kind), c, domain);
    db_table& t = table(backup_kind_table(kind));
    t.set_row(row, c, true);
    t.write_row(row, true);
}

}  // namespace

void drop_refused_columns(table_id id, backup_columns& columns, int32_t domain) {
    for (auto it = columns.begin(); it != columns.end();)
        if (logged_refusal({refused_column_value(id, it->first, it->second), it->first}, domain, "Domain import"))
            it = columns.erase(it);
        else
            ++it;
    // A caller key's argument that its action refuses goes as well (the
    // rows come whole: judged among themselves).
    for (value_refusal refused; (refused = refused_by_action(id, 0, columns)).refused();) {
        logged_refusal(refused, domain, "Domain import");
        columns.erase(refused.name);
    }
}

int32_t store_backup_row(table_id id, const backup_columns& columns, int32_t domain) {
    if (id == table_id::webpages) {
        auto name = columns.find(str("name"));
        if (name != columns.end() && is_page_script(name->second)) {
            log_domain_message(log_category::config, 2, domain, "Backup copy of the script %s skipped",
                               format_arg_str(name->second));
            return 0;
        }
    }
    db_table& t = table(id);
    int32_t row = t.new_row(true);
    if (row == 0) return 0;
    backup_columns checked = columns;
    drop_refused_columns(id, checked, domain);
    t.set_row(row, checked, true);
    if (t.column_index(str("domain")) >= 0) t.set(row, str("domain"), decimal(domain), db_write::none);
    // No archive tells who stored its copies and pictures: they count as
    // stored by the lowest tier of their level (web/files/web_file_store.h).
    if (t.column_index(str("tier")) >= 0) t.set(row, str("tier"), str(), db_write::none);
    t.write_row(row, true);
    return row;
}

void import_domain_user(int32_t domain, const str& content, const backup_members& members, std::set<int32_t>& colines) {
    account_element a;
    read_account_element(content, a);
    complete_names(domain, a.names);
    std::vector<str> names;
    for (backup_columns& n : a.names.list) names.push_back(n[str("name")]);
    str created = create_user(domain, 0, names, a.kind, true, true);
    if (!created.is_integer()) return;
    int32_t account = created.to_int();

    db_table& users = table(table_id::users);
    for (const char* column : {"alias", "domain", "id"}) a.columns.erase(str(column));
    drop_refused_columns(table_id::users, a.columns, domain);
    users.set_row(account, a.columns, true);
    users.write_row(account, true);
    restore_aliases(account, a.names.list, members);
    if (!a.epid.empty() && users.find(str("epid"), a.epid) == 0)
        users.set(account, str("epid"), a.epid, db_write::notify);

    backup_columns body;
    extension_lists lists;
    split_row_elements(a.body, body,
                       {{"messages", &lists.messages},
                        {"adrbook", &lists.adrbook},
                        {"webpages", &lists.webpages},
                        {"macs", &lists.macs},
                        {"chat", &a.chats}});
    backup_kind kind = backup_kind_of(a.kind);
    if (kind != backup_kind::none) {
        int32_t row = table(backup_kind_table(kind)).new_row(false);
        if (row != 0) {
            users.set(account, str("id"), decimal(row), db_write::notify);
            restore_kind(domain, account, kind, row, body, lists, members, colines);
        }
    }
    for (const str& chat : a.chats) restore_chat(domain, chat);
}
