// Domain backups: the element codec both sides share, the export of a
// fixture domain checked with GNU tar, xmllint and python's tarfile, and
// its import into an empty domain (names relinked, files renamed after the
// new ids, nothing imported twice, the system administrator's rows kept
// from a domain administrator), and the restore in slices of the control
// timer queue against the restore at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../run_command.h"
#include "../fsync_record.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/domain_deletion.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "accounts/value_checks.h"
#include "apps/domain/domain_backup_format.h"
#include "apps/domain/domain_export.h"
#include "apps/domain/domain_import.h"
#include "apps/mailbox/greeting_files.h"
#include "core/decimal.h"
#include "core/file.h"
#include "core/named_mutex.h"
#include "core/timer.h"
#include "core/value_forms.h"
#include "core/xml.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/row_file.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/tar_archive.h"
#include "tests/test_util.h"

namespace {

str bytes(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }
db_table& table(table_id id) { return memory_table(id); }

// A fresh working directory with fresh tables and settings.
struct backup_case : testing::Test {
    std::string dir;
    char previous[4096] = {};
    void SetUp() override {
        char tmpl[] = "/tmp/calvorn-backup-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        ASSERT_EQ(chdir(tmpl), 0);
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_accounts();
    }
    void TearDown() override {
        EXPECT_EQ(chdir(previous), 0);
        EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
    }
};

// ---- the codec ----

TEST_F(backup_case, row_elements_are_written_in_name_order_escaped_and_read_back) {
    backup_columns c{{str("zeta"), str("a<b&\"c'>")}, {str("alpha"), str("1")}, {str("al"), str("")},
                     {str("alp"), str("2")}};
    str written = write_row_elements(c, str("row"));
    EXPECT_EQ(text(written), "<row><alp>2</alp><alpha>1</alpha><zeta>a&lt;b&amp;&quot;c&apos;&gt;</zeta></row>");
    EXPECT_EQ(text(write_row_elements(c, str())).substr(0, 10), "<alp>2</al");
    xml_node row(written, 0);
    backup_columns back;
    read_row_elements(row.content(), back);
    c.erase(str("al"));
    EXPECT_EQ(back, c);
}

TEST_F(backup_case, split_row_elements_sets_listed_children_aside_raw) {
    backup_columns c{{str("old"), str("x")}};
    std::vector<str> members, access;
    split_row_elements(str("<name>a&amp;b</name><member><user>*</user></member><access><user>41</user></access>"
                           "<member><user>40&lt;</user></member>trailing"),
                       c, {{"member", &members}, {"access", &access}});
    EXPECT_EQ(c, (backup_columns{{str("name"), str("a&b")}}));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(text(members[1]), "<user>40&lt;</user>");
    ASSERT_EQ(access.size(), 1u);
}

TEST_F(backup_case, embedded_files_are_numbered_and_only_files_of_the_working_directory_go_in) {
    write_file(str("voice"), str("recordings/a.wav"));
    write_file(str(), str("recordings/empty.wav"));
    struct row {
        const char* path;
        const char* after;  // the column afterwards; null when removed
    };
    const row cases[] = {
        {"recordings/a.wav", "1"},          // embedded as the next member
        {"$s/beep.wav", "$s/beep.wav"},     // a system sound stays a path
        {"", nullptr},                      // no path
        {"recordings/empty.wav", nullptr},  // empty file
        {"recordings/none.wav", nullptr},   // missing file
        {"/etc/hostname", nullptr},         // absolute: never read
        {"recordings/../../etc/hostname", nullptr},
    };
    for (const row& r : cases) {
        backup_columns c{{str("wav"), str(r.path)}};
        backup_members m;
        int32_t counter = 1;
        embed_file_column(str(r.path), str("wav"), c, m, counter);
        if (r.after) {
            EXPECT_EQ(text(c[str("wav")]), r.after) << r.path;
        } else {
            EXPECT_EQ(c.count(str("wav")), 0u) << r.path;
        }
        EXPECT_EQ(counter, r.after && r.after[0] == '1' ? 2 : 1) << r.path;
    }
}

TEST_F(backup_case, restore_file_column_writes_only_non_empty_members) {
    backup_members m{{str("1"), str("voice")}, {str("2"), str()}};
    struct row {
        const char* value;
        bool written;
    };
    const row cases[] = {{"1", true}, {"2", false}, {"3", false}, {"$s/beep.wav", false}, {"", false}};
    for (const row& r : cases) {
        backup_columns c{{str("wav"), str(r.value)}};
        EXPECT_EQ(restore_file_column(str("wav"), c, m, str("recordings/x.wav")), r.written) << r.value;
        EXPECT_EQ(text(c[str("wav")]), r.written ? "recordings/x.wav" : r.value) << r.value;
        EXPECT_EQ(file_exists(str("recordings/x.wav")), r.written) << r.value;
        std::remove("recordings/x.wav");
    }
}

// ---- a fixture domain ----

struct backup_domain : backup_case {
    int32_t domain = 0, target = 0, a40 = 0, a41 = 0, trunk = 0, plan = 0;
    std::string voicemail;

    static int32_t row(table_id t, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& tb = table(t);
        int32_t id = tb.new_row(false);
        for (const auto& [column, value] : cells) tb.set(id, str(column), bytes(value), db_write::none);
        tb.write_row(id, false);
        return id;
    }
    static int32_t extension(int32_t in, const char* name, const char* password) {
        int32_t account = create_user(in, 0, {str(name)}, str("extensions"), true, false).to_int();
        int32_t kind = row(table_id::extensions, {{"password", password}});
        table(table_id::users).set(account, str("id"), decimal(kind), db_write::none);
        return account;
    }
    static std::string ext(int32_t account, const char* column) {
        return text(table(table_id::extensions).get(table(table_id::users).get(account, str("id")).to_int(), str(column)));
    }

    void SetUp() override {
        backup_case::SetUp();
        create_domain({str("pbx.example")});
        create_domain({str("copy.example")});
        domain = find_domain_exact(str("pbx.example"));
        target = find_domain_exact(str("copy.example"));
        a40 = extension(domain, "40", "secret-40");
        a41 = extension(domain, "41", "secret-41");
        std::string d = text(decimal(domain));
        // Name recording and greetings 2 and 5 recorded, 1 not.
        set_ext(a40, "name_use", "true");
        set_ext(a40, "personal_greetings", "1 2 5");
        set_ext(a40, "personal", "5");
        write_file(str("NAME"), name_recording_file(a40));
        write_file(str("GREETING-2"), personal_greeting_file(a40, str("2")));
        write_file(str("GREETING-5"), personal_greeting_file(a40, str("5")));
        // Nine voicemails, so that member numbers reach two digits.
        for (int i = 0; i < 9; ++i) {
            std::string file = "recordings/vm" + std::to_string(i) + ".wav";
            std::string content = "RIFF-voicemail-" + std::to_string(i) + std::string(600, static_cast<char>('a' + i));
            if (i == 0) voicemail = content;
            write_file(bytes(content), bytes(file));
            row(table_id::messages, {{"user", text(decimal(a40))}, {"filename", file}, {"new", "true"}, {"type", "vmail"}});
        }
        trunk = row(table_id::trunks, {{"name", "carrier"}, {"domain", d}, {"uuid", "u-1"}});
        plan = row(table_id::dial_plan, {{"name", "standard"}, {"domain", d}});
        row(table_id::dial_plan_entry, {{"id", text(decimal(plan))}, {"pattern", "0*"}, {"trunk", text(decimal(trunk))}});
        row(table_id::dial_plan_entry, {{"id", text(decimal(plan))}, {"pattern", "*"}, {"trunk", "0"}});
        table(table_id::users).set(a40, str("dial_plan"), decimal(plan), db_write::none);
        table(table_id::domains).set(domain, str("default_dialplan"), decimal(plan), db_write::none);
        int32_t group = row(table_id::groups, {{"name", "staff"}, {"domain", d}, {"owner", text(decimal(a40))}});
        row(table_id::group_members, {{"ref", text(decimal(group))}, {"user", "*"}});
        row(table_id::group_members, {{"ref", text(decimal(group))}, {"user", text(decimal(a41))}});
        row(table_id::images, {{"domain", d}, {"user", text(decimal(a41))}, {"content", "PNG\x01\x02"}, {"tier", "0"}});
        row(table_id::admins, {{"domain", d}, {"name", "boss"}, {"password", "boss-pass"}});
    }
    void set_ext(int32_t account, const char* column, const char* value) {
        table(table_id::extensions)
            .set(table(table_id::users).get(account, str("id")).to_int(), str(column), str(value), db_write::none);
    }
    std::map<str, str> members(const str& archive) {
        std::map<str, str> files;
        tar_read_files(archive, files);
        return files;
    }
};

TEST_F(backup_domain, export_lists_the_document_first_and_members_in_byte_order) {
    str archive = export_domain_xml(domain);
    std::vector<std::string> names;
    tar_reader reader(archive);
    tar_entry e;
    while (reader.next(e) == tar_step::entry) names.push_back(text(e.name));
    // 9 voicemails, the name, two greetings, the image: 13 members.
    std::vector<std::string> expected = {"domain.xml", "1", "10", "11", "12", "13", "2", "3", "4", "5", "6", "7", "8",
                                         "9"};
    EXPECT_EQ(names, expected);

    std::map<str, str> files = members(archive);
    std::string doc = text(files[str("domain.xml")]);
    EXPECT_EQ(doc.substr(0, 23), "<?xml version=\"1.0\"?>\r\n");
    EXPECT_EQ(doc.find('\n', 23), std::string::npos) << "no line breaks after the declaration";
    // No row id travels: references are names.
    for (const char* absent : {"<id>", "<domain>", "<ref>", "<uuid>"})
        EXPECT_EQ(doc.find(absent), std::string::npos) << absent;
    for (const char* present :
         {"<default_dialplan>standard</default_dialplan>", "<dial_plan>standard</dial_plan>", "<trunk>carrier</trunk>",
          "<trunk>0</trunk>", "<member><user>*</user><sort></sort>", "<member><user>41</user>", "<owner>40</owner>",
          "<password>secret-40</password>", "<personal>5</personal>", "<primary-name>", "<name_use>1</name_use>",
          "<images><content>13</content><tier>0</tier><user>41</user></images>"})
        EXPECT_NE(doc.find(present), std::string::npos) << present;
    // The first voicemail is member 4 (after the name and two greetings).
    EXPECT_NE(doc.find("<filename>4</filename>"), std::string::npos) << doc;
    EXPECT_EQ(text(files[str("4")]), voicemail);
    EXPECT_EQ(text(files[str("1")]), "NAME");
    EXPECT_NE(doc.find("<personal_greetings>2 3</personal_greetings>"), std::string::npos);
}

TEST_F(backup_domain, peers_read_the_archive) {
    str archive = export_domain_xml(domain);
    std::ofstream("domain.tar", std::ios::binary) << text(archive);
    int status = 0;
    if (system("tar --version 2>/dev/null | grep -q 'GNU tar'") == 0) {
        std::string listing = run_command("tar tf domain.tar 2>&1", &status);
        EXPECT_EQ(status, 0) << listing;
        EXPECT_EQ(listing.substr(0, 16), "domain.xml\n1\n10\n") << listing;
        std::string extracted = run_command("mkdir -p x && tar xf domain.tar -C x && cmp x/4 recordings/vm0.wav 2>&1", &status);
        EXPECT_EQ(status, 0) << extracted;
    } else {
        GTEST_LOG_(INFO) << "GNU tar not installed: listing not checked";
    }
    if (system("command -v xmllint >/dev/null 2>&1") == 0) {
        std::string out = run_command("mkdir -p x && tar xf domain.tar -C x domain.xml && xmllint --noout x/domain.xml 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
    } else {
        GTEST_LOG_(INFO) << "xmllint not installed: document not checked";
    }
    if (system("command -v python3 >/dev/null 2>&1") == 0) {
        std::string out = run_command(
            "python3 -c \"import tarfile,sys; t=tarfile.open('domain.tar'); "
            "print(sum(len(t.extractfile(m).read()) >= 0 for m in t.getmembers()))\" 2>&1",
            &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "14\n");
    }
}

TEST_F(backup_domain, an_empty_domain_exports_its_row_alone) {
    str archive = export_domain_xml(target);
    std::string doc = text(members(archive)[str("domain.xml")]);
    // The program's version names the writer of the archive.
    EXPECT_NE(doc.find("<domain version=\"" + std::string(product_version()) + "\">"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<domains><"), std::string::npos);
    EXPECT_EQ(doc.find("<users>"), std::string::npos);
    EXPECT_EQ(members(archive).size(), 1u);
}

TEST_F(backup_domain, import_into_an_empty_domain_relinks_names_and_renames_files) {
    str archive = export_domain_xml(domain);
    import_domain_xml(target, archive, true);
    int32_t c40 = find_account(target, str("40"));
    int32_t c41 = find_account(target, str("41"));
    ASSERT_NE(c40, 0);
    ASSERT_NE(c41, 0);
    EXPECT_EQ(ext(c40, "password"), "secret-40");
    EXPECT_EQ(ext(c41, "password"), "secret-41");
    // Greetings 2 and 5 come back as 1 and 2; the name recording too.
    EXPECT_EQ(ext(c40, "personal_greetings"), "1 2");
    EXPECT_EQ(text(read_file(personal_greeting_file(c40, str("2")), true)), "GREETING-5");
    EXPECT_EQ(ext(c40, "name_use"), "true");
    EXPECT_EQ(text(read_file(name_recording_file(c40), true)), "NAME");
    // Voicemail under its new name, byte for byte.
    db_table& messages = table(table_id::messages);
    id_set mine = messages.select(str("user"), decimal(c40));
    ASSERT_EQ(mine.size(), 9);
    int32_t first = *mine.begin();
    EXPECT_EQ(text(messages.get(first, str("filename"))), "recordings/msg" + std::to_string(first) + ".wav");
    EXPECT_EQ(text(read_file(messages.get(first, str("filename")), true)), voicemail);
    EXPECT_EQ(ext(c40, "vm_indicator"), "9/0 (0/0)");
    // The dial plan rule names the imported trunk; the account and the
    // domain name the imported plan.
    std::string td = text(decimal(target));
    int32_t new_trunk = table(table_id::trunks).find2(str("name"), str("carrier"), str("domain"), decimal(target));
    int32_t new_plan = table(table_id::dial_plan).find2(str("name"), str("standard"), str("domain"), decimal(target));
    ASSERT_NE(new_trunk, 0);
    ASSERT_NE(new_plan, 0);
    EXPECT_NE(new_trunk, trunk);
    db_table& rules = table(table_id::dial_plan_entry);
    id_set plan_rules = rules.select(str("id"), decimal(new_plan));
    ASSERT_EQ(plan_rules.size(), 2);
    EXPECT_EQ(rules.get(*plan_rules.begin(), str("trunk")), decimal(new_trunk));
    EXPECT_EQ(text(rules.get(*plan_rules.rbegin(), str("trunk"))), "0");
    EXPECT_EQ(table(table_id::users).get(c40, str("dial_plan")), decimal(new_plan));
    EXPECT_EQ(table(table_id::domains).get(target, str("default_dialplan")), decimal(new_plan));
    EXPECT_EQ(text(table(table_id::domains).get(target, str("name"))), "copy.example");
    // The group keeps "*" and names the new accounts.
    int32_t group = table(table_id::groups).find(str("domain"), decimal(target));
    ASSERT_NE(group, 0);
    EXPECT_EQ(table(table_id::groups).get(group, str("owner")), decimal(c40));
    std::vector<std::string> users;
    for (int m : table(table_id::group_members).select(str("ref"), decimal(group)))
        users.push_back(text(table(table_id::group_members).get(m, str("user"))));
    EXPECT_EQ(users, (std::vector<std::string>{"*", text(decimal(c41))}));
    int32_t image = table(table_id::images).find(str("domain"), decimal(target));
    EXPECT_EQ(table(table_id::images).get(image, str("user")), decimal(c41));
    EXPECT_EQ(text(table(table_id::images).get(image, str("content"))), "PNG\x01\x02");
    EXPECT_EQ(text(table(table_id::images).get(image, str("tier"))), "") << "an archive names no uploader's tier";
    EXPECT_EQ(table(table_id::admins).count(str("domain"), decimal(target)), 1);

    // Again: the accounts exist already and are skipped with their elements.
    import_domain_xml(target, archive, true);
    EXPECT_EQ(table(table_id::users).count(str("domain"), decimal(target)), 2);
    EXPECT_EQ(messages.select(str("user"), decimal(c40)).size(), 9);
}

TEST_F(backup_domain, a_domain_administrator_restores_no_administrators_logins_domain_row_or_global_rows) {
    table(table_id::domains).set(domain, str("display"), str("Main office"), db_write::none);
    disk_table& logins = disk_table_of(table_id::weblogin);
    int32_t login = logins.new_row(false);
    logins.set(login, str("domain"), decimal(domain), false);
    logins.set(login, str("url"), str("/login"), false);
    logins.write_row(login);
    table(table_id::trunks).set(trunk, str("global"), str("true"), db_write::none);
    table(table_id::dial_plan).set(plan, str("global"), str("true"), db_write::none);
    str archive = export_domain_xml(domain);
    str display = table(table_id::domains).get(target, str("display"));
    log_capture log(log_category::config, 2);
    import_domain_xml(target, archive, false);
    EXPECT_EQ(table(table_id::admins).count(str("domain"), decimal(target)), 0);
    EXPECT_EQ(logins.count(str("domain"), decimal(target)), 0);
    EXPECT_EQ(table(table_id::domains).get(target, str("display")), display);
    EXPECT_NE(find_account(target, str("40")), 0) << "the accounts are restored";
    int32_t new_trunk = table(table_id::trunks).find2(str("name"), str("carrier"), str("domain"), decimal(target));
    int32_t new_plan = table(table_id::dial_plan).find2(str("name"), str("standard"), str("domain"), decimal(target));
    ASSERT_NE(new_trunk, 0);
    ASSERT_NE(new_plan, 0);
    EXPECT_EQ(text(table(table_id::trunks).get(new_trunk, str("global"))), "") << "no global trunk from a domain";
    EXPECT_EQ(text(table(table_id::dial_plan).get(new_plan, str("global"))), "");
    EXPECT_NE(log.text().find("admins"), std::string::npos) << log.text();

    import_domain_xml(target + 100, archive, true);  // no such domain: nothing is made
    EXPECT_FALSE(table(table_id::domains).exists(target + 100));
    EXPECT_EQ(table(table_id::users).count(str("domain"), decimal(target + 100)), 0);
}

TEST_F(backup_domain, a_damaged_archive_restores_nothing) {
    str archive = export_domain_xml(domain);
    const str damaged[] = {str(), str("not a tar archive"), archive.left(700), archive.left(300)};
    for (const str& bytes : damaged) {
        import_domain_xml(target, bytes, true);
        EXPECT_EQ(table(table_id::users).count(str("domain"), decimal(target)), 0);
    }
}

// A backup written before the server judged typed values (or changed by
// hand) restores the rest of each row without a value of the wrong form,
// and no number that no phone can use; the judge here stands in for the
// descriptors' (accounts/value_checks.h), for two columns.
TEST_F(backup_domain, values_of_the_wrong_form_are_left_out) {
    value_check_services_to_install().column_problem = [](table_id, const str& column, const str& value) {
        return column == "hours_mon" ? day_times_problem(value) : column == "cfn_timeout" ? whole_number_problem(value) : "";
    };
    set_ext(a40, "hours_mon", "office hours");
    set_ext(a41, "hours_mon", "8-12");
    table(table_id::domains).set(domain, str("cfn_timeout"), str("soon"), db_write::none);
    table(table_id::domains).set(domain, str("display"), str("Main office"), db_write::none);
    const std::string d = text(decimal(domain));
    row(table_id::user_alias, {{"name", "abc!"}, {"display", "abc!"}, {"domain", d}, {"type", "did"}});
    row(table_id::user_alias, {{"name", "4930111"}, {"display", "4930111"}, {"domain", d}, {"type", "did"}});
    const std::string kept_timeout = text(table(table_id::domains).get(target, str("cfn_timeout")));
    import_domain_xml(target, export_domain_xml(domain), true);
    value_check_services_to_install() = {};
    const int32_t c40 = find_account(target, str("40")), c41 = find_account(target, str("41"));
    ASSERT_NE(c40, 0);
    EXPECT_EQ(ext(c40, "hours_mon"), "");
    EXPECT_EQ(ext(c40, "password"), "secret-40");
    EXPECT_EQ(ext(c41, "hours_mon"), "8-12");
    EXPECT_EQ(text(table(table_id::domains).get(target, str("cfn_timeout"))), kept_timeout);
    EXPECT_EQ(text(table(table_id::domains).get(target, str("display"))), "Main office");
    db_table& aliases = table(table_id::user_alias);
    EXPECT_EQ(aliases.find2(str("domain"), decimal(target), str("name"), str("abc!")), 0);
    EXPECT_NE(aliases.find2(str("domain"), decimal(target), str("name"), str("4930111")), 0);
}

TEST_F(backup_domain, a_missing_member_empties_the_file_column) {
    str archive = export_domain_xml(domain);
    std::map<str, str> files = members(archive);
    tar_archive edited;
    for (const auto& [name, content] : files)
        if (name != "4") edited.add_file(name, content);
    std::vector<str> pieces;
    edited.finish(pieces);
    str rebuilt;
    for (const str& p : pieces) rebuilt += p;
    import_domain_xml(target, rebuilt, true);
    int32_t c40 = find_account(target, str("40"));
    ASSERT_NE(c40, 0);
    // The message without its file keeps no member number (which would
    // name an unrelated file); the voicemail count then drops it as a
    // message whose audio has gone.
    id_set mine = table(table_id::messages).select(str("user"), decimal(c40));
    EXPECT_EQ(mine.size(), 8);
    for (int m : mine)
        EXPECT_EQ(text(table(table_id::messages).get(m, str("filename"))).substr(0, 14), "recordings/msg");
}

// ---- the restore in slices ----

// The source domain with 600 more extensions: a backup that takes many
// slices of the control timer queue, each of at most
// `domain_import_slice_steps` while the hand clock stands still.
struct sliced_restore : backup_domain {
    str archive;
    static inline std::vector<std::pair<int32_t, domain_import_state>> ends;
    static inline int running = 0;
    static inline std::vector<std::string> synced_before_end;
    clockid_t clock_before = scheduler_clock;
    void SetUp() override {
        backup_domain::SetUp();
        // The restore's write batch has a thread of its own only in a
        // process that runs its threads and takes its locks (after
        // start-up); the thread may outlive the case, so they stay on.
        locking_disabled = false;
        use_hand_clock();
        for (int n = 0; n < 600; ++n) extension(domain, std::to_string(1000 + n).c_str(), "pw");
        archive = export_domain_xml(domain);
        ends.clear();
        running = 0;
        start_domain_import(target, archive, true, [](int32_t tag, domain_import_state state) {
            if (state == domain_import_state::running)
                ++running;
            else
                ends.emplace_back(tag, state);
            if (state != domain_import_state::running) synced_before_end = fsync_record();
        }, 7);
    }
    void TearDown() override {
        syncfs_held = false;
        // A batch left running (its domain deleted) writes nothing into
        // the next case's folder.
        write_held_files();
        for (int n = 0; n < 500 && syncfs_waiting > 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        scheduler_clock = clock_before;
        backup_domain::TearDown();
    }
    static int32_t accounts_of(int32_t in) { return table(table_id::users).count(str("domain"), decimal(in)); }
    // Runs the restore's slices as the control timer thread would (each a
    // durable pass), until it ends (a minute at most); the number of slices.
    static int finish() {
        int slices = 0;
        for (uint64_t until = real_ms() + 60000; ends.empty() && real_ms() < until;) {
            advance_clock_ms(domain_import_gap_ms);
            durable_writes pass;
            slices += run_due_timers(http_thread_queue);
        }
        return slices;
    }
};

// Between two slices the rows restored so far are there and the rest is
// not; at the end the rows are those of the restore at once into a third
// domain; each slice reports, the end once.
TEST_F(sliced_restore, makes_the_rows_of_the_restore_at_once) {
    create_domain({str("reference.example")});
    const int32_t reference = find_domain_exact(str("reference.example"));
    import_domain_xml(reference, archive, true);
    ASSERT_EQ(accounts_of(reference), 602);
    ASSERT_EQ(run_due_timers(http_thread_queue, 1), 1);
    EXPECT_GT(accounts_of(target), 0);
    EXPECT_LT(accounts_of(target), 602) << "one slice restored everything";
    EXPECT_TRUE(ends.empty());
    const int slices = 1 + finish();
    ASSERT_EQ(ends, (std::vector<std::pair<int32_t, domain_import_state>>{{7, domain_import_state::restored}}));
    EXPECT_GT(slices, 1);
    EXPECT_EQ(running, slices - 1) << "each slice but the last reports that the restore runs";
    EXPECT_EQ(accounts_of(target), 602);
    for (table_id t : {table_id::trunks, table_id::dial_plan, table_id::groups, table_id::images, table_id::admins})
        EXPECT_EQ(table(t).count(str("domain"), decimal(target)), table(t).count(str("domain"), decimal(reference)))
            << text(table_name(t));
    const int32_t c40 = find_account(target, str("40"));
    EXPECT_EQ(table(table_id::messages).count(str("user"), decimal(c40)), 9);
    EXPECT_EQ(text(table(table_id::users).get(c40, str("dial_plan"))),
              text(decimal(table(table_id::dial_plan).find2(str("name"), str("standard"), str("domain"), decimal(target)))));
    EXPECT_EQ(run_due_timers(http_thread_queue), 0) << "nothing is left armed";
}

// The files a restore creates reach the disk with one sync of the file
// system before it reports its end, not each with a sync of its own (a
// sync holds the lock, and everybody behind it, for up to seconds on a
// busy disk); only the few files older than the restore (the domain's
// row) are synced one by one.
TEST_F(sliced_restore, syncs_its_files_once_before_it_reports_the_end) {
    db_row_file_hooks_to_install() = row_file_services();
    fsync_record().clear();
    fsync_recording = true;
    finish();
    fsync_recording = false;
    db_row_file_hooks_to_install() = db_row_file_hooks();
    ASSERT_EQ(ends, (std::vector<std::pair<int32_t, domain_import_state>>{{7, domain_import_state::restored}}));
    const int32_t c40 = find_account(target, str("40"));
    ASSERT_TRUE(path_exists(str("users/%d.xml", format_arg_int(c40))));
    ASSERT_FALSE(synced_before_end.empty());
    EXPECT_EQ(synced_before_end.back().rfind("syncfs ", 0), 0u) << synced_before_end.back();
    EXPECT_LT(synced_before_end.size(), 20u) << testing::PrintToString(synced_before_end);
    for (const std::string& path : synced_before_end)
        EXPECT_EQ(path.find("/users/."), std::string::npos) << path;
}

// The files' sync takes as long as the disk does.  Meanwhile the control
// timer thread runs its other entries (the server half's reports, each SIP
// answer to send among them) and the restore keeps its request waiting;
// it reports its end only once the sync has returned.
TEST_F(sliced_restore, leaves_the_control_timer_running_while_its_files_sync) {
    syncfs_held = true;
    for (uint64_t until = real_ms() + 60000; syncfs_waiting == 0 && ends.empty() && real_ms() < until;) {
        advance_clock_ms(domain_import_gap_ms);
        durable_writes pass;
        run_due_timers(http_thread_queue);
    }
    ASSERT_TRUE(ends.empty()) << "the end came after the sync had held the control timer thread";
    ASSERT_EQ(syncfs_waiting, 1);
    EXPECT_EQ(accounts_of(target), 602);
    static bool other_ran;
    other_ran = false;
    timeout other;
    other.callback(http_thread_queue, 0, callback_argument(+[] { other_ran = true; }));
    const int running_before = running;
    for (int n = 0; n < 3; ++n) {
        advance_clock_ms(domain_import_look_ms);
        run_due_timers(http_thread_queue);
    }
    EXPECT_TRUE(other_ran);
    EXPECT_TRUE(ends.empty());
    EXPECT_GT(running, running_before) << "the waiting request is kept open";
    syncfs_held = false;
    finish();
    EXPECT_EQ(ends, (std::vector<std::pair<int32_t, domain_import_state>>{{7, domain_import_state::restored}}));
}

// The slices hand their files to the write batch's thread: the control
// timer thread, which also carries every SIP answer of the server half,
// replaces no file itself and so never waits for a rename in the journal
// of a busy disk.  The files are in place when the restore reports its end.
TEST_F(sliced_restore, leaves_its_files_to_a_thread_of_their_own) {
    db_row_file_hooks_to_install() = row_file_services();
    const int renames_before = renames_here;
    finish();
    EXPECT_EQ(renames_here, renames_before) << "the slices replaced files on the control timer thread";
    db_row_file_hooks_to_install() = db_row_file_hooks();
    ASSERT_EQ(ends, (std::vector<std::pair<int32_t, domain_import_state>>{{7, domain_import_state::restored}}));
    const int32_t c40 = find_account(target, str("40"));
    EXPECT_NE(read_file(str("users/%d.xml", format_arg_int(c40)), true).find(str("<domain>")), -1);
    const int32_t c1599 = find_account(target, str("1599"));
    EXPECT_TRUE(path_exists(str("users/%d.xml", format_arg_int(c1599))));
}

// A file of the restore that cannot be written makes the restore report
// that it failed, and its row goes back to what the disk holds: the row
// that never reached its file is gone from the table.
TEST_F(sliced_restore, reports_a_file_it_could_not_write) {
    db_row_file_hooks_to_install() = row_file_services();
    const int32_t first = table(table_id::users).next_row_id();
    const std::string blocked = "users/" + std::to_string(first) + ".xml";
    ASSERT_EQ(system(("mkdir -p " + blocked).c_str()), 0);
    finish();
    EXPECT_EQ(ends, (std::vector<std::pair<int32_t, domain_import_state>>{{7, domain_import_state::failed}}));
    EXPECT_FALSE(table(table_id::users).exists(first));
    EXPECT_EQ(accounts_of(target), 601);
    db_row_file_hooks_to_install() = db_row_file_hooks();
    rmdir(blocked.c_str());
}

// A domain deleted between two slices ends its restore: reported as
// abandoned, nothing more made.
TEST_F(sliced_restore, ends_when_its_domain_is_deleted) {
    ASSERT_EQ(run_due_timers(http_thread_queue, 1), 1);
    ASSERT_TRUE(ends.empty());
    delete_domain(target);
    finish();
    ASSERT_EQ(ends, (std::vector<std::pair<int32_t, domain_import_state>>{{7, domain_import_state::abandoned}}));
    EXPECT_EQ(accounts_of(target), 0);
}

}  // namespace
