// Searches of the directory with Debian's ldapsearch, bound as extension 41
// of "sales.test", over LDAP, LDAPS and StartTLS; the LDIF is read by
// Python (ldif_entries.py) into one line per entry.
//
// The directory of 41: the extensions 41 "Olaf Lind", 42 "Annabel Zorn"
// (with a cell phone), 43 "#1" and 44 "Hidden Person" (not visible); its
// personal entry "Anna Berg"; the domain's book "Anna Berg", "anna berg",
// "Acme Corp" (a company only), "Anna" (a first name only), "Max Miller"
// (with a position), "M" and "Smith, John" (with a fax); the synced
// contact "Annika" (a first name only).  "other.test" has an extension 41
// "Anna Other" and its own book, and 42 of "sales.test" a personal book:
// none of them may ever show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../test_sources.h"
#include "core/file.h"
#include "ldap_server_fixture.h"

namespace {

class ldap_search_interop : public ldap_server_world {
protected:
    void SetUp() override {
        ldap_server_world::SetUp();
        ASSERT_EQ(rest("POST", "/rest/system/domains", "[\"other.test\"]"), "\"ok\"");
        for (const char* name : {"43", "44"}) ASSERT_NE(add_extension("sales.test", name), 0);
        other = find_domain_exact(str("other.test"));
        int32_t other41 = add_extension("other.test", "41");
        a43 = find_account(domain, str("43"));
        a44 = find_account(domain, str("44"));
        names(a41, "Olaf", "Lind");
        names(a42, "Annabel", "Zorn");
        names(a43, "#1", "");
        names(a44, "Hidden", "Person");
        names(other41, "Anna", "Other");
        memory_table(table_id::users).set(a44, str("visible"), str("false"), db_write::none);
        row(table_id::cells, {{"user", std::to_string(a42)}, {"number", "0170042"}});
        const std::string d = std::to_string(domain), o = std::to_string(other);
        book({{"domain", d},
              {"user", std::to_string(a41)},
              {"first", "Anna"},
              {"name", "Berg"},
              {"number", "111"},
              {"fax", "911"}});
        book({{"domain", d}, {"first", "Anna"}, {"name", "Berg"}, {"number", "112"}, {"mobile", "0170112"}});
        book({{"domain", d}, {"first", "anna"}, {"name", "berg"}, {"number", "113"}});
        book({{"domain", d}, {"company", "Acme Corp"}, {"number", "120"}});
        book({{"domain", d}, {"first", "Anna"}, {"number", "121"}});
        book({{"domain", d},
              {"first", "Max"},
              {"name", "Miller"},
              {"position", "Engineer"},
              {"number", "114"},
              {"mobile", "0170114"}});
        book({{"domain", d}, {"name", "M"}});
        book({{"domain", d}, {"name", "Smith, John"}, {"fax", "915"}});
        book({{"domain", d}, {"user", std::to_string(a42)}, {"first", "Anna"}, {"name", "Berg"}, {"number", "998"}});
        book({{"domain", d}, {"user", std::to_string(a42)}, {"first", "Secret"}, {"name", "Person"}});
        book({{"domain", o}, {"first", "Anna"}, {"name", "Berg"}, {"number", "999"}});
        row(table_id::syncedcontacts,
            {{"domain", d}, {"user", std::to_string(a41)}, {"first", "Annika"}, {"number", "130"}});
        row(table_id::syncedcontacts,
            {{"domain", o}, {"user", std::to_string(other41)}, {"first", "Annika"}, {"name", "Other"}});
    }

    static int32_t row(table_id t, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& table = memory_table(t);
        int32_t id = table.new_row(false);
        for (const auto& [column, value] : cells)
            table.set(id, str(column), str(value.data(), static_cast<int>(value.size())), db_write::none);
        return id;
    }
    static void book(std::initializer_list<std::pair<const char*, std::string>> cells) {
        row(table_id::adrbook, cells);
    }
    int32_t add_extension(const char* in, const char* name) {
        EXPECT_EQ(rest("POST", std::string("/rest/domain/") + in + "/addacc",
                       std::string("{\"type\":\"extensions\",\"account_ext\":\"") + name + "\"}"),
                  "{}");
        return find_account(find_domain_exact(str(in)), str(name));
    }
    static void names(int32_t account, const char* first, const char* last) {
        extension_column(account, "first_name", first);
        extension_column(account, "display_name", last);
    }
    static void extension_column(int32_t account, const char* column, const char* value) {
        int32_t r = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(r, str(column), str(value), db_write::none);
    }
    static void domain_column(int32_t in, const char* column, const char* value) {
        memory_table(table_id::domains).set(in, str(column), str(value), db_write::none);
    }

    // ldapsearch bound as 41 (unless `bind` says otherwise), one line per
    // entry and its exit code.
    std::string search(const std::string& filter, const std::string& attributes = "cn", const std::string& options = "",
                       const std::string& bind = "") const {
        std::string who = bind.empty() ? std::string("-D cn=41,dc=sales.test -w ") + ldap_41 : bind;
        return serve_while("(" + ldap_tool("ldapsearch") + "-x -H " + url(false) + " " + who +
                           " -LLL -o ldif-wrap=no " + options + " '" + filter + "' " + attributes +
                           "; echo rc=$?) 2>&1 | python3 " + test_source_file("interfaces/ldif_entries.py"));
    }
    // The names of the entries found ("dn: cn=..." lines only) and the code.
    std::string dns(const std::string& filter, const std::string& options = "") const {
        std::string out = search(filter, "cn", options), names;
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            std::string line = out.substr(at, end - at);
            names += line.substr(0, line.find(';')) + "\n";
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return names;
    }

    int32_t other = 0, a43 = 0, a44 = 0;
};

std::string lines(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* n : names) out += std::string("dn: cn=") + n + "\n";
    return out + "rc=0\n";
}

}  // namespace

// The filters of a directory key against the known entries, merged by
// name; an approximate match finds nothing and says so in the log.
TEST_F(ldap_search_interop, filters) {
    log_capture log(log_category::ldap, 9);
    const std::string all = lines({"\\#1", "Acme Corp", "Anna", "anna berg", "Annabel Zorn", "Annika", "M",
                                   "Max Miller", "Olaf Lind", "Smith\\, John"});
    struct {
        const char* filter;
        std::string found;
    } cases[] = {
        {"(cn=anna)", lines({"Anna"})},
        {"(cn=ANNA*)", lines({"Anna", "anna berg", "Annabel Zorn"})},
        {"(sn>=M)", lines({"Annabel Zorn", "M", "Max Miller", "Smith\\, John"})},
        {"(sn<=M)", lines({"\\#1", "Acme Corp", "Anna", "anna berg", "Annika", "M", "Olaf Lind"})},
        {"(&)", all},
        {"(|)", lines({})},
        {"(!(fax=*))",
         lines({"\\#1", "Acme Corp", "Anna", "anna berg", "Annabel Zorn", "Annika", "M", "Max Miller", "Olaf Lind"})},
        {"(cn=*nn*)", lines({"Anna", "anna berg", "Annabel Zorn", "Annika"})},
        {"(cn=*)", all},
        {"(cn~=Anna)", lines({})},
        {"(&(objectClass=contact)(telephoneNumber=11*))", lines({"anna berg", "Max Miller"})},
        {"(|(objectClass=user)(company=Acme*))", lines({"\\#1", "Acme Corp", "Annabel Zorn", "Olaf Lind"})},
    };
    for (const auto& k : cases) EXPECT_EQ(dns(k.filter), k.found) << k.filter;
    EXPECT_NE(log.text().find("Received LDAP request type 8\n"), std::string::npos);
    EXPECT_NE(log.text().find("Search request (&(objectClass=contact)(telephoneNumber=11*))\n"), std::string::npos);
}

// What each kind of entry returns, and where filters and results differ.
TEST_F(ldap_search_interop, entry_values) {
    struct {
        const char* name;
        const char* filter;
        const char* attributes;
        const char* found;
    } cases[] = {
        {"company only", "(cn=Acme*)", "cn sn gn company",
         "dn: cn=Acme Corp; cn: Acme Corp; company: Acme Corp\nrc=0\n"},
        {"first name only", "(cn=Anna)", "cn sn gn", "dn: cn=Anna; cn: Anna; sn: Anna\nrc=0\n"},
        {"synced contact found by its first name as sn, returned without sn", "(sn=Annika)", "cn sn gn",
         "dn: cn=Annika; cn: Annika; gn: Annika\nrc=0\n"},
        {"title found, not returned for a book entry", "(title=Engineer)", "cn title",
         "dn: cn=Max Miller; cn: Max Miller\nrc=0\n"},
        {"the default attributes, spelled so", "(cn=Max*)", "",
         "dn: cn=Max Miller; cn: Max Miller; gn: Max; mobileTelephoneNumber: 0170114; sn: Miller; "
         "telephoneNumber: 114\nrc=0\n"},
        {"a type as requested", "(cn=Max*)", "TelephoneNumber", "dn: cn=Max Miller; TelephoneNumber: 114\nrc=0\n"},
        {"an extension", "(cn=Olaf*)", "cn telephoneNumber objectClass objectCategory company",
         "dn: cn=Olaf Lind; cn: Olaf Lind; objectCategory: person; objectClass: user; telephoneNumber: 41\nrc=0\n"},
        {"no cell phone while show_cell is off", "(cn=Annabel*)", "cn mobile",
         "dn: cn=Annabel Zorn; cn: Annabel Zorn\nrc=0\n"},
        {"two Anna Berg and an anna berg merge", "(cn=anna berg)", "telephoneNumber",
         "dn: cn=anna berg; telephoneNumber: 111; telephoneNumber: 112; telephoneNumber: 113\nrc=0\n"},
    };
    for (const auto& k : cases) EXPECT_EQ(search(k.filter, k.attributes), k.found) << k.name;
    // Only the second "Anna Berg" row has a mobile number: it alone names the entry.
    EXPECT_EQ(dns("(mobile=*)"), lines({"Anna Berg", "Max Miller"}));

    domain_column(domain, "show_cell", "true");
    domain_column(domain, "display", "Sales Ltd");
    EXPECT_EQ(search("(cn=Annabel*)", "cn mobile company"),
              "dn: cn=Annabel Zorn; cn: Annabel Zorn; company: Sales Ltd; mobile: 0170042\nrc=0\n");
    EXPECT_EQ(dns("(mobile=*)"), lines({"Anna Berg", "Annabel Zorn", "Max Miller"}));

    domain_column(domain, "display_format", "l_comma_f");
    EXPECT_EQ(search("(sn=Miller)"), "dn: cn=Miller\\, Max; cn: Miller, Max\nrc=0\n");
    // Scope base object takes the display name written exactly; subtree
    // ignores the base.
    EXPECT_EQ(search("(cn=*)", "telephoneNumber", "-s base -b 'cn=Berg\\, Anna'"),
              "dn: cn=Berg\\, Anna; telephoneNumber: 111; telephoneNumber: 112\nrc=0\n");
    EXPECT_EQ(dns("(sn=Berg)", "-s sub -b 'cn=Berg\\, Anna'"), lines({"berg\\, anna"}));
}

// Binding, attribute lists, the size limits and the sources.
TEST_F(ldap_search_interop, requests_limits_and_sources) {
    log_capture log(log_category::ldap, 9);
    EXPECT_EQ(search("(cn=*)", "cn namingContexts"), "No such attribute (16)\nrc=16\n");
    EXPECT_EQ(search("(objectClass=*)", "supportedControl", "-s base -b ''"), "rc=0\n");

    EXPECT_EQ(search("(cn=anna berg)", "telephoneNumber", "-z 2"),
              "dn: cn=Anna Berg; telephoneNumber: 111; telephoneNumber: 112\nrc=0\n");
    EXPECT_NE(log.text().find("Search came up with 2 results\n"), std::string::npos);
    EXPECT_EQ(dns("(&)", "-z 2"), lines({"Annabel Zorn", "Olaf Lind"}));
    setting(setting_ldap_size_limit, "3");
    EXPECT_EQ(dns("(&)"), lines({"\\#1", "Annabel Zorn", "Olaf Lind"}));
    setting(setting_ldap_size_limit, "0");
    EXPECT_EQ(dns("(&)", "-z 0"), lines({}));
    setting(setting_ldap_size_limit, "1000");

    const std::string extensions = "dn: cn=\\#1\ndn: cn=Annabel Zorn\ndn: cn=Olaf Lind\n";
    extension_column(a41, "adrbook_pref", "personal");
    EXPECT_EQ(dns("(&)"), lines({"\\#1", "Anna Berg", "Annabel Zorn", "Annika", "Olaf Lind"}));
    extension_column(a41, "adrbook_pref", "domain");
    EXPECT_EQ(dns("(cn=anna berg)", ""), lines({"anna berg"}));
    EXPECT_EQ(search("(cn=anna berg)", "telephoneNumber"),
              "dn: cn=anna berg; telephoneNumber: 112; telephoneNumber: 113\nrc=0\n");
    extension_column(a41, "adrbook_pref", "");
    domain_column(domain, "adrbook_pref", "personal");
    EXPECT_EQ(dns("(cn=Max*)"), lines({}));
    domain_column(domain, "adrbook_pref", "");
    EXPECT_EQ(search("(cn=anna berg)", "telephoneNumber"),
              "dn: cn=anna berg; telephoneNumber: 111; telephoneNumber: 112; telephoneNumber: 113\nrc=0\n");
    domain_column(domain, "include_local", "false");
    EXPECT_EQ(dns("(objectClass=user)"), lines({}));
    EXPECT_EQ(dns("(cn=Anna)"), lines({"Anna"}));
    domain_column(domain, "include_local", "");
    EXPECT_EQ(dns("(objectClass=user)"), lines({"\\#1", "Annabel Zorn", "Olaf Lind"}));
    EXPECT_EQ(dns("(cn=*)", "-s base -b 'cn=Hidden Person'"), lines({}));
    EXPECT_EQ(dns("(cn=Hidden*)"), lines({}));
}

// Nothing of "other.test" or of another account's personal book ever
// shows, whatever the filter or base.
TEST_F(ldap_search_interop, other_domains_and_accounts_stay_hidden) {
    std::string out;
    for (const char* filter : {"(cn=*)", "(&)", "(|(cn=Anna Other)(telephoneNumber=999)(cn=Secret*))",
                               "(telephoneNumber=99*)", "(sn=Other)"})
        out += search(filter, "cn telephoneNumber sn gn");
    for (const char* base : {"cn=Anna Other", "cn=Secret Person", "cn=Annika Other"})
        out += search("(cn=*)", "cn telephoneNumber", std::string("-s base -b '") + base + "'");
    for (const char* leak : {"Other", "Secret", "998", "999"}) EXPECT_EQ(out.find(leak), std::string::npos) << leak;
    EXPECT_NE(out.find("dn: cn=anna berg"), std::string::npos) << out;
}

// LDAPS and StartTLS give the LDIF of the plain port; -t writes a stored
// jpegPhoto to a file byte for byte.
TEST_F(ldap_search_interop, tls_and_binary_values) {
    std::string photo;
    for (int i = 0; i < 3000; ++i) photo += static_cast<char>((i * 7) % 256);
    row(table_id::images, {{"domain", std::to_string(domain)},
                           {"user", std::to_string(a41)},
                           {"category", "picture"},
                           {"resolution", "150x150"},
                           {"content", photo}});
    const std::string plain = search("(cn=*)", "cn sn telephoneNumber");
    ASSERT_NE(plain.find("Olaf Lind"), std::string::npos) << plain;
    EXPECT_EQ(search("(cn=*)", "cn sn telephoneNumber", "-ZZ"), plain);
    std::string secure =
        serve_while("(" + ldap_tool("ldapsearch") + "-x -H " + url(true) + " -D cn=41,dc=sales.test -w " + ldap_41 +
                    " -LLL -o ldif-wrap=no '(cn=*)' cn sn telephoneNumber; echo rc=$?) 2>&1 | python3 " +
                    test_source_file("interfaces/ldif_entries.py"));
    EXPECT_EQ(secure, plain);
    ASSERT_EQ(system("mkdir -p photos"), 0);
    std::string out = search("(cn=Olaf*)", "jpegPhoto", "-t -T \"$PWD/photos\"");
    size_t at = out.find("jpegPhoto: <file://");
    ASSERT_NE(at, std::string::npos) << out;
    std::string file = out.substr(at + 19, out.find('>', at) - at - 19);
    str stored = read_file(str(file.c_str()), true);
    EXPECT_EQ(stored.length(), 3000) << out;
    EXPECT_TRUE(std::string(stored.view()) == photo);
}

// A search's entries and its done leave in one write: the client's first
// read after the request holds all of them.  Written one by one, every
// entry after the first waited for the client's delayed acknowledgement.
TEST_F(ldap_search_interop, the_answer_leaves_in_one_write) {
    std::string out = serve_while("timeout 60 python3 " + test_source_file("interfaces/ldap_raw_client.py") + " " +
                                  std::to_string(ldap_port) + " root.pem cn=41,dc=sales.test " + ldap_41 +
                                  " cn=42,dc=sales.test - \"a search's entries and its end in one read\" 2>&1");
    EXPECT_EQ(out, "a search's entries and its end in one read: 14 61 0  | 10 entries then 65\n");
}
