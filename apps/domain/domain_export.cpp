// Domain export: the rows of one domain, in the order the reader needs
// (accounts and button templates before the MAC bindings, images and groups
// that name them), each row a column map with its references rewritten as
// names and its files embedded as members.
#include "apps/domain/domain_export.h"

#include <set>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/domain/domain_backup_format.h"
#include "apps/mailbox/greeting_files.h"
#include "core/decimal.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "system/process.h"
#include "system/tar_archive.h"

namespace {

db_table& table(table_id id) { return memory_table(id); }

// The "name" (or other column) of the row an id text points to; empty for
// an id without a row.
str referenced(table_id id, const str& row, const char* column = "name") {
    int32_t r = row.is_integer() ? row.to_int() : 0;
    return r > 0 && table(id).exists(r) ? table(id).get(r, str(column)) : str();
}

void rename_reference(backup_columns& columns, const char* column, table_id id) {
    auto it = columns.find(str(column));
    if (it != columns.end()) it->second = referenced(id, it->second);
}

void drop(backup_columns& columns, std::initializer_list<const char*> names) {
    for (const char* n : names) columns.erase(str(n));
}

struct exporter {
    int32_t domain;
    str id;
    str doc;
    backup_members members;
    int32_t counter = 1;

    void embed(const str& column, backup_columns& columns) {
        auto it = columns.find(column);
        if (it != columns.end()) embed_file_column(it->second, column, columns, members, counter);
    }
    // A file that always gets a member, empty when it cannot be read.
    str embed_always(const str& path) { return embed_member(read_file(safe_join_path(str(), path), true), members, counter); }

    void rows_of(table_id t, const id_set& rows, std::initializer_list<const char*> removed, const str& tag) {
        backup_columns c;
        for (int r : rows) {
            table(t).get_row(r, c);
            drop(c, removed);
            doc += write_row_elements(c, tag);
        }
    }

    void domain_row() {
        backup_columns c;
        table(table_id::domains).get_row(domain, c);
        rename_reference(c, "default_dialplan", table_id::dial_plan);
        rename_reference(c, "moh", table_id::mohs);
        rename_reference(c, "default_location", table_id::locations);
        doc += write_row_elements(c, str("domains"));
        const db_table& aliases = table(table_id::domain_alias);
        for (int a : aliases.select(str("domain"), id))
            doc += str("<alias>%m</alias>", format_arg_str(aliases.get(a, str("name"))));
    }

    void domain_tables() {
        rows_of(table_id::locations, table(table_id::locations).select(str("domain"), id), {"domain"},
                str("locations"));
        rows_of(table_id::admins, table(table_id::admins).select(str("domain"), id), {"domain"}, str("admins"));
        disk_table& logins = disk_table_of(table_id::weblogin);
        id_set login_rows;
        logins.select_into(login_rows, str("domain"), id);
        backup_columns c;
        for (int r : login_rows) {
            logins.get_row(r, c);
            c.erase(str("domain"));
            doc += write_row_elements(c, str("weblogin"));
        }
        rows_of(table_id::adrbook, table(table_id::adrbook).select2(str("domain"), id, str("user"), str()),
                {"user", "domain"}, str("adrbook"));
        rows_of(table_id::webpages, table(table_id::webpages).select2(str("domain"), id, str("user"), str()),
                {"domain", "user"}, str("webpages"));
        rows_of(table_id::btmpl, table(table_id::btmpl).select(str("domain"), id), {"domain"}, str("btmpl"));
    }

    void unassigned_numbers() {
        db_table& aliases = table(table_id::user_alias);
        backup_columns c;
        for (int a : aliases.select2(str("type"), str("did"), str("domain"), id)) {
            if (!aliases.get(a, str("user")).empty()) continue;
            aliases.get_row(a, c);
            rename_reference(c, "trunk", table_id::trunks);
            embed("wav", c);
            drop(c, {"user", "domain"});
            doc += write_row_elements(c, str("did"));
        }
    }

    void names(int32_t account, const str& primary) {
        db_table& aliases = table(table_id::user_alias);
        backup_columns c;
        for (int a : aliases.select(str("user"), decimal(account))) {
            aliases.get_row(a, c);
            embed("wav", c);
            if (!c[str("trunk")].empty()) rename_reference(c, "trunk", table_id::trunks);
            drop(c, {"user", "domain"});
            doc += write_row_elements(c, str(decimal(a) == primary ? "primary-name" : "alias-name"));
        }
    }

    static str chat_party(const str& party) {
        if (party.at(0) != '@') return party;
        return str("@") + account_name(party.mid(1).to_int());
    }

    void chats(int32_t account) {
        disk_table& histories = disk_table_of(table_id::chist);
        disk_table& lines = disk_table_of(table_id::chat);
        id_set rows;
        histories.select_into(rows, str("u"), decimal(account));
        backup_columns h, m;
        for (int r : rows) {
            histories.get_row(r, h);
            id_set messages;
            lines.select_into(messages, str("r"), decimal(r));
            str texts;
            for (int line : messages) {
                lines.get_row(line, m);
                texts += str("<c><i>%m</i><c>%m</c><t>%s</t><p>%m</p><m>%m</m></c>", format_arg_str(m[str("i")]),
                             format_arg_str(m[str("c")]), format_arg_str(base64_encode(m[str("t")], 18)),
                             format_arg_str(m[str("p")]), format_arg_str(m[str("m")]));
            }
            doc += str("<chat><remote>%m</remote><local>%m</local><user>%m</user><last>%m</last><new>%m</new>"
                       "<stamp>%m</stamp>%s</chat>",
                       format_arg_str(chat_party(h[str("n")])), format_arg_str(chat_party(h[str("e")])),
                       format_arg_str(account_name(h[str("u")].to_int())),
                       format_arg_str(account_name(h[str("l")].to_int())), format_arg_str(h[str("r")]),
                       format_arg_str(h[str("s")]), format_arg_str(texts));
        }
    }

    void extension_body(int32_t account, backup_columns& c) {
        drop(c, {"dial_plan", "email_status", "vm_indicator", "avail", "active_calls"});
        if (c[str("name_use")] == "true")
            embed_file_column(name_recording_file(account), str("name_use"), c, members, counter);
        else
            c.erase(str("name_use"));
        std::vector<str> greetings;
        for (const str& key : split_words(get_account_setting(account, str("personal_greetings")), ' ')) {
            str bytes = read_file(personal_greeting_file(account, key), true);
            if (!bytes.empty()) greetings.push_back(embed_member(bytes, members, counter));
        }
        c[str("personal_greetings")] = join(greetings, ' ');
        c[str("personal")] = get_account_setting(account, str("personal"));
        c[str("picture")] = get_account_setting(account, str("picture"));
        str picture = read_file(picture_file(account), true);
        if (!picture.empty()) c[str("picture")] = embed_member(picture, members, counter);
        doc += str("<body>") + write_row_elements(c, str());
        str owner = decimal(account);
        rows_of(table_id::adrbook, table(table_id::adrbook).select(str("user"), owner), {"user", "domain"},
                str("adrbook"));
        rows_of(table_id::webpages, table(table_id::webpages).select(str("user"), owner), {"user", "domain"},
                str("webpages"));
        db_table& messages = table(table_id::messages);
        backup_columns m;
        for (int r : messages.select(str("user"), owner)) {
            messages.get_row(r, m);
            m[str("filename")] = embed_always(m[str("filename")]);
            if (!m[str("mp3")].empty()) m[str("mp3")] = embed_always(m[str("mp3")]);
            m.erase(str("user"));
            doc += write_row_elements(m, str("messages"));
        }
        doc += str("</body>");
    }

    void body(int32_t account, const str& type, int32_t row) {
        backup_kind kind = backup_kind_of(type);
        if (kind == backup_kind::none) {
            log_domain_message(log_category::general, 0, domain, "Cannot serialize type %s", format_arg_str(type));
            return;
        }
        backup_columns c;
        table(backup_kind_table(kind)).get_row(row, c);
        switch (kind) {
            case backup_kind::extensions:
                return extension_body(account, c);
            case backup_kind::acds:
                drop(c, {"last_state", "usage"});
                for (int k = 0; k < 10; ++k) embed(str("wavfile%d", format_arg_int(k)), c);
                rename_reference(c, "moh", table_id::mohs);
                break;
            case backup_kind::attendants:
                for (const char* column : {"wavfile", "wf1", "wf2", "wf3", "wf4", "wf5"}) embed(column, c);
                break;
            case backup_kind::colines:
                drop(c, {"user", "ts", "leg"});
                rename_reference(c, "trunk", table_id::trunks);
                break;
            case backup_kind::hoots:
                for (const char* column : {"start_page_audio", "end_page_audio"}) {
                    str desc = referenced(table_id::audiofiles, c[str(column)], "desc");
                    if (desc.empty())
                        c.erase(str(column));
                    else
                        c[str(column)] = desc;
                }
                break;
            case backup_kind::ivrnodes:
                embed("wavfile", c);
                break;
            case backup_kind::callingcards:
            case backup_kind::conferences:
            case backup_kind::orbits:
            case backup_kind::hunts:
            case backup_kind::alerts:
            case backup_kind::srvflags:
            case backup_kind::none:
                break;
        }
        doc += write_row_elements(c, str("body"));
    }

    void accounts() {
        db_table& users = table(table_id::users);
        backup_columns c;
        for (int account : users.select(str("domain"), id)) {
            users.get_row(account, c);
            str type = c[str("type")];
            int32_t row = c[str("id")].to_int();
            str primary = c[str("alias")];
            drop(c, {"alias", "domain", "id"});
            rename_reference(c, "dial_plan", table_id::dial_plan);
            rename_reference(c, "location", table_id::locations);
            doc += str("<users>") + write_row_elements(c, str());
            names(account, primary);
            chats(account);
            body(account, type, row);
            doc += str("</users>");
        }
    }

    void phones_and_files() {
        db_table& macs = table(table_id::macs);
        backup_columns c;
        for (int r : macs.select(str("domain"), id)) {
            macs.get_row(r, c);
            c.erase(str("domain"));
            std::set<str> names;
            for (const str& user : split_words(c[str("user")], ' ')) {
                str name = account_name(user.to_int());
                if (!name.empty()) names.insert(name);
            }
            c[str("user")] = join_set_blank(names);
            rename_reference(c, "templ", table_id::btmpl);
            doc += write_row_elements(c, str("macs"));
        }
        db_table& images = table(table_id::images);
        for (int r : images.select(str("domain"), id)) {
            images.get_row(r, c);
            c.erase(str("domain"));
            account_id_to_name(c, str("user"));
            c[str("content")] = embed_member(c[str("content")], members, counter);
            doc += write_row_elements(c, str("images"));
        }
        db_table& audio = table(table_id::audiofiles);
        for (int r : audio.select(str("domain"), id)) {
            audio.get_row(r, c);
            c.erase(str("domain"));
            str path = c[str("name")];
            if (path.empty()) path = str("audio_upload/audio-%d.wav", format_arg_int(r));
            c[str("name")] = embed_always(path);
            doc += write_row_elements(c, str("audiofiles"));
        }
        rows_of(table_id::trunks, table(table_id::trunks).select(str("domain"), id),
                {"domain", "uuid", "status", "minor"}, str("trunks"));
    }

    void dial_plans() {
        db_table& plans = table(table_id::dial_plan);
        db_table& entries = table(table_id::dial_plan_entry);
        backup_columns c;
        for (int plan : plans.select(str("domain"), id)) {
            plans.get_row(plan, c);
            c.erase(str("domain"));
            doc += str("<dial_plan>") + write_row_elements(c, str());
            for (int e : entries.select(str("id"), decimal(plan))) {
                entries.get_row(e, c);
                c.erase(str("id"));
                auto trunk = c.find(str("trunk"));
                if (trunk != c.end() && trunk->second != "0") trunk->second = referenced(table_id::trunks, trunk->second);
                doc += write_row_elements(c, str("dial_plan_entry"));
            }
            doc += str("</dial_plan>");
        }
    }

    void groups() {
        db_table& groups = table(table_id::groups);
        db_table& members_of = table(table_id::group_members);
        db_table& permissions = table(table_id::group_permissions);
        db_table& access = table(table_id::group_access);
        backup_columns c;
        for (int g : groups.select(str("domain"), id)) {
            groups.get_row(g, c);
            c.erase(str("domain"));
            account_id_to_name(c, str("owner"));
            doc += str("<group>") + write_row_elements(c, str());
            str ref = decimal(g);
            for (int m : members_of.select(str("ref"), ref)) {
                str user = members_of.get(m, str("user"));
                doc += str("<member><user>%m</user><sort>%m</sort></member>",
                           format_arg_str(user == "*" ? user : account_name(user.to_int())),
                           format_arg_str(members_of.get(m, str("sort"))));
            }
            for (int p : permissions.select(str("ref"), ref))
                doc += str("<permission><name>%m</name></permission>", format_arg_str(permissions.get(p, str("name"))));
            for (int a : access.select(str("ref"), ref))
                doc += str("<access><user>%m</user></access>",
                           format_arg_str(account_name(access.get(a, str("user")).to_int())));
            doc += str("</group>");
        }
    }
};

}  // namespace

str export_domain_xml(int32_t domain) {
    exporter e{domain, decimal(domain), str("<?xml version=\"1.0\"?>\r\n"), {}};
    e.doc += str("<domain version=\"%m\">", format_arg_str(str(product_version())));
    e.domain_row();
    e.domain_tables();
    e.unassigned_numbers();
    e.accounts();
    e.phones_and_files();
    e.dial_plans();
    e.groups();
    e.doc += str("</domain>");

    tar_archive archive;
    archive.add_file(str("domain.xml"), e.doc);
    for (const auto& [name, bytes] : e.members) archive.add_file(name, bytes);
    std::vector<str> pieces;
    archive.finish(pieces);
    str out;
    out.reserve(static_cast<int>(archive.total));
    for (const str& piece : pieces) out += piece;
    return out;
}
