// The schema: the table list and every column against a golden dump, the
// declaration at start, rows of every table surviving a restart (and the
// volatile ones not), the files switches of "cobjs" and "legs", the row
// forms, the secrets that older row files hold plain, the fallback table
// that writes nothing, the emptying before a restore, and the lookups by
// name.
#include "db/schema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "db/row_file.h"
#include "schema_golden.h"
#include "tests/test_util.h"

namespace {

std::map<int, std::string> settings;
void read_setting_by_index(int index, str& out) {
    if (index == setting_random) {
        out = str("c2VjcmV0LWluc3RhbGwta2V5");
        return;
    }
    auto it = settings.find(index);
    out = it == settings.end() ? str() : str(it->second.c_str());
}

const char* storage_name(table_storage s) {
    switch (s) {
        case table_storage::files:
            return "files";
        case table_storage::memory_only:
            return "memory_only";
        case table_storage::by_setting:
            return "by_setting";
        case table_storage::disk:
            return "disk";
    }
    return "?";
}

// One line per table (name, storage, form) and one per column in
// declaration order with its flags, so that a failure shows the columns
// that changed.  The secrets of the column lists are marked encrypted, and
// so are the four that older versions kept plain (three of "domains", the
// app tokens' token).  The expected text is in schema_golden.h.
std::string dump() {
    std::string out;
    for (const table_decl& t : schema_declarations()) {
        out += std::string(t.name) + " " + storage_name(t.storage) + " " + (t.form == row_form::tlvb ? "tlvb" : "xml") +
               "\n";
        for (const column_decl& c : t.columns) {
            out += "  " + std::string(c.name);
            if (c.flags & column_indexed) out += " indexed";
            if (c.flags & column_encrypted) out += " encrypted";
            out += "\n";
        }
    }
    return out;
}

struct schema : testing::Test {
    void SetUp() override {
        logging_active = true;
        set_log_length(-1);
        set_log_level(log_category::general, str("2"));
        settings.clear();
        db_row_file_hooks_to_install() = row_file_services();
        set_db_setting_reader(read_setting_by_index);
    }
    static std::string last_log() {
        log_lock.lock("schema_test", 1);
        std::string t = global_log().entries.empty() ? "" : text(global_log().entries.back().text);
        log_lock.unlock("schema_test", 2);
        return t;
    }
    static int log_size() {
        log_lock.lock("schema_test", 3);
        int n = log_entries_size();
        log_lock.unlock("schema_test", 4);
        return n;
    }
    // The value written into every column of the sample row.
    static str sample(const table_decl& t, const column_decl& c) {
        return str("%s.%s <&>", format_arg_str(str(t.name)), format_arg_str(str(c.name)));
    }
    // One row per table with every column set; returns its id.
    static std::map<int, int> write_samples() {
        std::map<int, int> ids;
        for (int i = 0; i < table_count; ++i) {
            const table_decl& t = table_declaration(static_cast<table_id>(i));
            if (is_disk(t)) {
                disk_table& table = disk_table_of(static_cast<table_id>(i));
                int id = table.new_row(false);
                for (const column_decl& c : t.columns) table.set(id, str(c.name), sample(t, c), false);
                EXPECT_TRUE(table.write_row(id)) << t.name;
                ids[i] = id;
                continue;
            }
            db_table& table = memory_table(static_cast<table_id>(i));
            int id = table.new_row(false);
            for (const column_decl& c : t.columns) table.set(id, str(c.name), sample(t, c), db_write::none);
            table.write_row(id, false);
            ids[i] = id;
        }
        return ids;
    }
};

TEST_F(schema, dump_matches_the_column_lists) { EXPECT_EQ(dump(), golden_dump); }

// 70 tables, 49 in memory and 21 on disk; 1,480 columns, 199 indexed and
// 50 encrypted (46 plus the four secrets), four of them both.
TEST_F(schema, totals) {
    int memory = 0, disk = 0, columns = 0, indexed = 0, encrypted = 0, both = 0;
    for (const table_decl& t : schema_declarations()) {
        (is_disk(t) ? disk : memory)++;
        for (const column_decl& c : t.columns) {
            ++columns;
            indexed += (c.flags & column_indexed) != 0;
            encrypted += (c.flags & column_encrypted) != 0;
            both += c.flags == (column_indexed | column_encrypted);
            if (is_disk(t)) {
                EXPECT_EQ(c.flags & column_encrypted, 0) << t.name << "." << c.name;
            }
        }
    }
    EXPECT_EQ(schema_declarations().size(), 70u);
    EXPECT_EQ(memory, 49);
    EXPECT_EQ(disk, 21);
    EXPECT_EQ(columns, 1484);  // with "rb" of "cdr" and "cdre", "tier" of "webpages" and "images"
    EXPECT_EQ(indexed, 199);
    EXPECT_EQ(encrypted, 50);
    EXPECT_EQ(both, 4);
}

// After one and after two loads every memory table holds exactly its
// declared columns, indexes in list order, with their flags.
TEST_F(schema, declaration_gives_list_order_and_flags_twice) {
    for (int round = 0; round < 2; ++round) {
        init_tables();
        for (int i = 0; i < table_count; ++i) {
            const table_decl& t = table_declaration(static_cast<table_id>(i));
            if (is_disk(t)) {
                const disk_table& table = disk_table_of(static_cast<table_id>(i));
                EXPECT_EQ(text(table.name()), t.name);
                ASSERT_EQ(table.column_count(), static_cast<int>(t.columns.size())) << t.name;
                for (size_t c = 0; c < t.columns.size(); ++c) {
                    EXPECT_EQ(table.column_index(str(t.columns[c].name)), static_cast<int>(c)) << t.name;
                    EXPECT_EQ(table.index_of(static_cast<int>(c)) != nullptr,
                              (t.columns[c].flags & column_indexed) != 0)
                        << t.name << "." << t.columns[c].name;
                }
                continue;
            }
            const db_table& table = memory_table(static_cast<table_id>(i));
            EXPECT_EQ(text(table.name()), t.name);
            ASSERT_EQ(table.column_count(), static_cast<int>(t.columns.size())) << t.name;
            for (size_t c = 0; c < t.columns.size(); ++c) {
                str name(t.columns[c].name);
                EXPECT_EQ(table.column_index(name), static_cast<int>(c)) << t.name << "." << t.columns[c].name;
                EXPECT_EQ(table.is_encrypted(name), (t.columns[c].flags & column_encrypted) != 0);
            }
            EXPECT_EQ(table.binary_format(), t.form == row_form::tlvb) << t.name;
            EXPECT_EQ(table.persistent(), t.storage == table_storage::files) << t.name;
            EXPECT_EQ(table.auto_create(), t.storage != table_storage::by_setting) << t.name;
        }
    }
}

// Every persistent memory table keeps a row with every column across a
// restart; the tables without files come back empty; every cell of a new
// row reads empty, enciphered ones included.
TEST_F(schema, rows_survive_a_restart_and_volatile_tables_come_back_empty) {
    init_tables();
    for (int i = 0; i < table_count; ++i) {
        const table_decl& t = table_declaration(static_cast<table_id>(i));
        if (is_disk(t)) continue;
        db_table& table = memory_table(static_cast<table_id>(i));
        int id = table.new_row(false);
        for (const column_decl& c : t.columns) EXPECT_TRUE(table.get(id, str(c.name)).empty());
        table.delete_row(id);
    }
    std::map<int, int> ids = write_samples();
    init_tables();  // a restart: every table re-declared and loaded from its directory
    for (auto [i, id] : ids) {
        const table_decl& t = table_declaration(static_cast<table_id>(i));
        if (is_disk(t)) {
            disk_table& table = disk_table_of(static_cast<table_id>(i));
            ASSERT_TRUE(table.exists(id)) << t.name;
            for (const column_decl& c : t.columns) {
                EXPECT_EQ(text(table.get(id, str(c.name))), text(sample(t, c))) << t.name << "." << c.name;
                if (c.flags & column_indexed) {
                    EXPECT_EQ(table.find(str(c.name), sample(t, c)), id) << t.name << "." << c.name;
                }
            }
            continue;
        }
        db_table& table = memory_table(static_cast<table_id>(i));
        if (t.storage != table_storage::files) {
            EXPECT_EQ(table.row_count(), 0u) << t.name;
            EXPECT_FALSE(file_exists(str("%s/%d.xml", format_arg_str(str(t.name)), format_arg_int(id)))) << t.name;
            continue;
        }
        ASSERT_TRUE(table.exists(id)) << t.name;
        for (const column_decl& c : t.columns)
            EXPECT_EQ(text(table.get(id, str(c.name))), text(sample(t, c))) << t.name << "." << c.name;
        // The indexes were rebuilt from the files.
        for (const column_decl& c : t.columns) {
            if (c.flags & column_indexed) {
                EXPECT_EQ(table.find(str(c.name), sample(t, c)), id) << t.name << "." << c.name;
            }
        }
    }
}

// The row files are TLVB for the six TLVB tables and XML otherwise;
// enciphered values never appear in clear in a file.
TEST_F(schema, row_forms_and_enciphered_columns_in_the_files) {
    init_tables();
    std::map<int, int> ids = write_samples();
    for (auto [i, id] : ids) {
        const table_decl& t = table_declaration(static_cast<table_id>(i));
        if (t.storage == table_storage::memory_only || t.storage == table_storage::by_setting) continue;
        std::string file = text(read_file(str("%s/%d.xml", format_arg_str(str(t.name)), format_arg_int(id)), false));
        EXPECT_EQ(file.substr(0, 5), t.form == row_form::tlvb ? "TLVB" + file.substr(4, 1) : "<?xml") << t.name;
        for (const column_decl& c : t.columns) {
            bool clear = file.find(text(str("%s.%s", format_arg_str(str(t.name)), format_arg_str(str(c.name))))) !=
                         std::string::npos;
            EXPECT_EQ(clear, (c.flags & column_encrypted) == 0) << t.name << "." << c.name;
        }
    }
}

// The files switches: only the exact text "true" gives "cobjs" and "legs"
// files, at start and when the setting changes later; their rows are made
// only by new_row.
TEST_F(schema, cobjs_and_legs_follow_their_settings) {
    struct {
        const char* cobjs;
        const char* legs;
    } cases[] = {{"true", "false"}, {"True", "true"}, {"", "TRUE"}};
    for (auto& c : cases) {
        settings = {{setting_write_cobjs_to_fs, c.cobjs}, {setting_write_legs_to_fs, c.legs}};
        db_table& cobjs = memory_table(table_id::cobjs);
        db_table& legs = memory_table(table_id::legs);
        cobjs.set_persistent(false);
        legs.set_persistent(false);
        std::filesystem::remove_all("cobjs");
        std::filesystem::remove_all("legs");
        init_tables();
        bool cobjs_files = std::string(c.cobjs) == "true", legs_files = std::string(c.legs) == "true";
        EXPECT_EQ(cobjs.persistent(), cobjs_files) << c.cobjs;
        EXPECT_EQ(legs.persistent(), legs_files) << c.legs;
        int call = cobjs.new_row(false);
        cobjs.set(call, str("type"), str("ext"), db_write::silent);
        int leg = legs.new_row(false);
        legs.set(leg, str("ref"), str(call, 0), db_write::silent);
        cobjs.set(call + 100, str("type"), str("x"), db_write::silent);  // no such row: refused
        EXPECT_FALSE(cobjs.exists(call + 100));
        init_tables();
        EXPECT_EQ(cobjs.exists(call), cobjs_files) << c.cobjs;
        EXPECT_EQ(legs.exists(leg), legs_files) << c.legs;
    }
    // Later changes: the flag follows, no file is written at that moment.
    settings.clear();
    init_tables();
    db_table& cobjs = memory_table(table_id::cobjs);
    int call = cobjs.new_row(false);
    cobjs.set(call, str("type"), str("ext"), db_write::silent);
    schema_setting_changed(setting_write_cobjs_to_fs, str("true"));
    EXPECT_TRUE(cobjs.persistent());
    EXPECT_FALSE(file_exists(str("cobjs/%d.xml", format_arg_int(call))));
    cobjs.set(call, str("type"), str("acd"), db_write::silent);
    EXPECT_TRUE(file_exists(str("cobjs/%d.xml", format_arg_int(call))));
    schema_setting_changed(setting_write_cobjs_to_fs, str("yes"));
    EXPECT_FALSE(cobjs.persistent());
    EXPECT_TRUE(file_exists(str("cobjs/%d.xml", format_arg_int(call))));  // left in place
    schema_setting_changed(setting_write_legs_to_fs, str("true"));
    EXPECT_TRUE(memory_table(table_id::legs).persistent());
    schema_setting_changed(setting_log_keep, str("true"));
    EXPECT_FALSE(cobjs.persistent());
}

// With "false" at start, "legs" reads none of the row files in its
// directory.
TEST_F(schema, legs_without_files_reads_none) {
    ASSERT_TRUE(write_file(str("<row><ref>4</ref></row>"), str("legs/3.xml")));
    settings = {{setting_write_legs_to_fs, "true"}};
    init_tables();
    EXPECT_TRUE(memory_table(table_id::legs).exists(3));
    memory_table(table_id::legs).set_persistent(false);
    settings = {{setting_write_legs_to_fs, "false"}};
    init_tables();
    EXPECT_FALSE(memory_table(table_id::legs).exists(3));
}

// Secrets that older row files hold plain load as they are; the next write
// enciphers them.  Each stored item says whether it is enciphered, so a
// plain value that looks like cipher text stays what it is, and an
// enciphered one never passes as plain.
TEST_F(schema, secrets_stored_plain_by_older_files_still_load) {
    str lookalike("AAECAwQFBgcICQoLDA0ODxAREhMUFRYX");  // Base64 of 24 bytes
    ASSERT_TRUE(write_file(str("<row><name>a.example</name><sms_password>s3cret</sms_password>"
                               "<google_client_secret>%s</google_client_secret>"
                               "<google_voice2text_key>k-1</google_voice2text_key></row>",
                               format_arg_str(lookalike)),
                           str("domains/4.xml")));
    ASSERT_TRUE(write_file(str("TLVB"), str("apptokens/1.xml")));
    ASSERT_TRUE(write_file(str("<row><token>tok-9</token><user>12</user></row>"), str("apptokens/2.xml")));
    init_tables();
    db_table& domains = memory_table(table_id::domains);
    db_table& tokens = memory_table(table_id::apptokens);
    EXPECT_EQ(text(domains.get(4, str("sms_password"))), "s3cret");
    EXPECT_EQ(text(domains.get(4, str("google_client_secret"))), text(lookalike));
    EXPECT_EQ(domains.find(str("google_voice2text_key"), str("k-1")), 4);
    EXPECT_EQ(tokens.find(str("token"), str("tok-9")), 2);

    // Rewritten: enciphered in the file, the same values after a restart.
    domains.set(4, str("display"), str("A"), db_write::silent);
    tokens.set(2, str("expires"), str("99"), db_write::silent);
    std::string file = text(read_file(str("domains/4.xml"), false));
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_EQ(file.find(text(lookalike)), std::string::npos);
    EXPECT_EQ(file.find("k-1"), std::string::npos);
    EXPECT_EQ(text(read_file(str("apptokens/2.xml"), false)).find("tok-9"), std::string::npos);
    init_tables();
    EXPECT_EQ(text(domains.get(4, str("sms_password"))), "s3cret");
    EXPECT_EQ(text(domains.get(4, str("google_client_secret"))), text(lookalike));
    EXPECT_EQ(domains.find(str("google_voice2text_key"), str("k-1")), 4);
    EXPECT_EQ(tokens.find(str("token"), str("tok-9")), 2);
}

// The fallback table has no directory: rows made through it write no file
// anywhere, and each refused write is logged.
TEST_F(schema, fallback_table_writes_no_file) {
    init_tables();
    std::vector<dir_entry> before;
    read_directory(before, str("."));
    db_table& fallback = table_by_name(str("nothing"));
    EXPECT_EQ(&fallback, &fallback_table());
    int n = log_size();
    int id = fallback.new_row(true);
    EXPECT_GT(id, 0);
    EXPECT_EQ(last_log(), text(str("Row %d of a table without a name is not written", format_arg_int(id))));
    EXPECT_GT(log_size(), n);
    fallback.set(id, str("x"), str("y"), db_write::silent);  // no columns: nothing
    EXPECT_TRUE(fallback.get(id, str("x")).empty());
    fallback.delete_row(id);
    EXPECT_EQ(last_log(), text(str("Row %d of a table without a name is not written", format_arg_int(id))));
    disk_table& disk_fallback = disk_table_by_name(str("cdr"));
    EXPECT_EQ(&disk_fallback, &fallback_disk_table());
    int row = disk_fallback.new_row(true);
    EXPECT_EQ(last_log(), text(str("Row %d of a table without a name is not written", format_arg_int(row))));
    EXPECT_FALSE(disk_fallback.write_row(row));
    disk_fallback.delete_row(row);
    std::vector<dir_entry> after;
    read_directory(after, str("."));
    EXPECT_EQ(after.size(), before.size());
    EXPECT_FALSE(file_exists(str("/1.xml")));
    EXPECT_FALSE(file_exists(str("/index.txt")));
}

// A restore empties the tables it replaces and drops the call-object
// callbacks after "cobjs"; the others keep their rows.
int clears = 0;
bool cobjs_empty_at_clear = false;
TEST_F(schema, clear_all_tables_keeps_the_others) {
    settings = {{setting_write_legs_to_fs, "true"}};
    init_tables();
    write_samples();
    set_call_object_callbacks_clearer([] {
        ++clears;
        cobjs_empty_at_clear =
            memory_table(table_id::cobjs).row_count() == 0 && memory_table(table_id::trunks).row_count() == 1;
    });
    clear_all_tables();
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(cobjs_empty_at_clear);
    const table_id emptied[] = {table_id::domains, table_id::users,        table_id::cobjs, table_id::trunks,
                                table_id::adrbook, table_id::certificates, table_id::regidx};
    for (table_id id : emptied) EXPECT_EQ(memory_table(id).row_count(), 0u) << text(table_name(id));
    const table_id disk_emptied[] = {table_id::login, table_id::cdr,       table_id::astath,
                                     table_id::chat,  table_id::outbounds, table_id::recs};
    for (table_id id : disk_emptied) EXPECT_EQ(disk_table_of(id).size(), 0u) << text(table_name(id));
    const table_id disk_kept[] = {table_id::emails, table_id::extlog, table_id::weblogin, table_id::chist,
                                  table_id::billcdr};
    for (table_id id : disk_kept) EXPECT_EQ(disk_table_of(id).size(), 1u) << text(table_name(id));
    EXPECT_FALSE(file_exists(str("cdr/1.xml")));
    EXPECT_TRUE(file_exists(str("chist/1.xml")));
    const table_id kept[] = {table_id::legs,      table_id::admins, table_id::macs,   table_id::groups,
                             table_id::apptokens, table_id::cells,  table_id::images, table_id::billdata};
    for (table_id id : kept) EXPECT_EQ(memory_table(id).row_count(), 1u) << text(table_name(id));
    EXPECT_EQ(memory_table(table_id::users).new_row(false), 1);
    EXPECT_FALSE(file_exists(str("domains/1.xml")));
}

// The lookups compare whole names byte for byte.
TEST_F(schema, lookups_by_name) {
    init_tables();
    struct {
        const char* name;
        bool table_name;       // is_table_name
        bool by_name;          // table_by_name finds it
        bool disk_table_name;  // is_disk_table_name
        bool disk_by_name;     // disk_table_by_name finds it
    } cases[] = {
        {"users", true, true, false, false},
        {"Users", false, false, false, false},
        {"", false, false, false, false},
        {"users ", false, false, false, false},
        {"user", false, false, false, false},
        {"login", true, false, false, true},
        {"weblogin", true, false, false, true},
        {"extlog", true, false, false, true},
        {"emails", true, false, false, true},
        {"outbounds", true, false, false, false},
        {"groups", false, false, false, false},
        {"apptokens", false, false, false, false},
        {"syncedcontacts", true, true, false, false},
        {"legs", true, true, false, false},
        {"billcdr", false, false, true, true},
        {"astath", false, false, true, true},
        {"Astath", false, false, false, false},
        {"cdr", false, false, false, false},
        {"chist", false, false, false, false},
        {"audiofiles", false, false, false, false},
        {"cells", true, true, false, false},
        {"accesslist", true, true, false, false},
    };
    for (auto& c : cases) {
        str name(c.name);
        EXPECT_EQ(is_table_name(name), c.table_name) << c.name;
        EXPECT_EQ(is_disk_table_name(name), c.disk_table_name) << c.name;
        int n = log_size();
        disk_table& d = disk_table_by_name(name);
        EXPECT_EQ(log_size(), n) << c.name;  // never logs
        if (c.disk_by_name) {
            EXPECT_EQ(text(d.name()), c.name);
        } else {
            EXPECT_EQ(&d, &fallback_disk_table()) << c.name;
        }
        db_table& t = table_by_name(name);
        if (c.by_name) {
            EXPECT_EQ(text(t.name()), c.name);
            EXPECT_EQ(log_size(), n) << c.name;
        } else {
            EXPECT_EQ(&t, &fallback_table()) << c.name;
            EXPECT_EQ(last_log(), std::string("Table ") + c.name + " not found");
        }
    }
    // Every name of list B gives its own table.
    int found = 0;
    for (int i = 0; i < table_count; ++i) {
        table_id id = static_cast<table_id>(i);
        if (&table_by_name(table_name(id)) == &memory_table(id) && !is_disk(table_declaration(id))) ++found;
    }
    EXPECT_EQ(found, 42);
    EXPECT_TRUE(fallback_table().get(1, str("name")).empty());
}

}  // namespace
