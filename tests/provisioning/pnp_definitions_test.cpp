// The plug-and-play description: loading with includes and parameter rows,
// file-name matching with its statistics, and the tar bundle of a picture,
// read back by GNU tar and Python's tarfile.
#include "provisioning/pnp_definitions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "../log_capture.h"
#include "../run_command.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "provisioning/pnp_files.h"
#include "provisioning/pnp_matching.h"
#include "provisioning/pnp_tar_bundle.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

std::map<std::string, std::string>& files() {
    static std::map<std::string, std::string> f;
    return f;
}

str read_file(const str& name, int32_t domain, int32_t) {
    std::string key = (domain == 0 ? "" : std::to_string(domain) + ":") + text(name);
    auto f = files().find(key);
    if (f == files().end() && domain != 0) f = files().find(text(name));
    return f == files().end() ? str() : str(f->second.c_str());
}

struct pnp_description : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        reset_pnp_definitions_for_test();
        files().clear();
        pnp_file_services_to_install().get_file_nobom = read_file;
    }
    static int param_rows(const char* name) {
        return static_cast<int>(memory_table(table_id::pnp_parms).select(str("name"), str(name)).size());
    }
    static const pnp_file_definition& only(int32_t domain, const char* name) {
        const auto& defs = pnp_definitions().at(domain);
        EXPECT_EQ(defs.count(str(name)), 1u);
        return defs.find(str(name))->second;
    }
};

TEST_F(pnp_description, capital_root_is_ignored_and_children_set_the_definition) {
    reload_pnp_definitions(0, str("<Plug-and-Play><file name=\"x\"/></Plug-and-Play>"));
    EXPECT_TRUE(pnp_definitions().empty() || pnp_definitions().begin()->second.empty());

    reload_pnp_definitions(0, str(R"(<?xml version="1.0"?>
<plug-and-play>
  <FILE name="a.cfg" encoding="xml" resolution="320x240" category="bg">
    <pattern mac="3">cfg############.xml</pattern>
    <pattern>dir/cfg??.xml</pattern>
    <macpos>5</macpos>
    <pattern mac="7">late.xml</pattern>
    <pattern></pattern>
    <Vendor>Acme &amp; Co</Vendor>
    <authenticate>Digest</authenticate>
    <user-agent>^Acme</user-agent>
    <user-agent>Other</user-agent>
    <uamac>2</uamac><uri-username>u</uri-username><uri-password>p</uri-password>
    <log>TRUE</log><anonymous>true</anonymous>
    <protocol>http, https</protocol>
  </FILE>
  <file name="b.cfg"><protocol>HTTP</protocol></file>
  <prefix-user-agent>AcmePhone</prefix-user-agent>
  <mwi-notify>^Acme</mwi-notify>
</plug-and-play>)"));
    const pnp_file_definition& a = only(0, "a.cfg");
    EXPECT_EQ(text(a.encoding), "xml");
    EXPECT_EQ(text(a.resolution), "320x240");
    EXPECT_EQ(text(a.category), "bg");
    std::map<str, int32_t> patterns = {
        {str("cfg############.xml"), 5}, {str("dir/cfg??.xml"), 5}, {str("late.xml"), 7}};
    EXPECT_EQ(a.patterns, patterns);
    EXPECT_EQ(text(a.vendor), "Acme & Co");
    EXPECT_TRUE(a.digest);
    EXPECT_EQ(a.user_agents.size(), 2u);
    EXPECT_EQ(a.uamac, 2);
    EXPECT_EQ(text(a.uri_username), "u");
    EXPECT_EQ(text(a.uri_password), "p");
    EXPECT_TRUE(a.log);
    EXPECT_TRUE(a.anonymous);
    EXPECT_FALSE(a.tftp);
    EXPECT_TRUE(a.http && a.https);
    const pnp_file_definition& b = only(0, "b.cfg");
    EXPECT_FALSE(b.tftp || b.http || b.https);
    EXPECT_TRUE(prefix_user_agents().contains(str("acmephone")));
    EXPECT_TRUE(is_device_user_agent(str("acmephone")));
    EXPECT_FALSE(is_device_user_agent(str("AcmePhone")));
    EXPECT_TRUE(mwi_notify_agent_matches(0, str("Acme T46")));
    EXPECT_TRUE(mwi_notify_agent_matches(5, str("Acme T46")));  // the system's set
    EXPECT_FALSE(mwi_notify_agent_matches(0, str("Other")));
    EXPECT_EQ(text(pnp_memory_info()), "{\"pnp_mwi_notify\":1}");
}

TEST_F(pnp_description, parameter_rows_follow_the_description_and_keep_their_values) {
    log_capture log(log_category::general, 2);
    const char* first = R"(<plug-and-play><file name="f">
        <parameter name="early"><value>1</value><display>Early</display></parameter>
        <vendor>Acme</vendor>
        <parameter name="tz" textarea="TRUE"><value>+1</value><display>Zone</display></parameter>
        <parameter name="hidden"><value>h</value></parameter>
        <parameter><value>nameless</value></parameter>
      </file></plug-and-play>)";
    reload_pnp_definitions(0, str(first));
    EXPECT_NE(log.text().find("No vendor specified for parameter Early"), std::string::npos);
    EXPECT_EQ(param_rows("early"), 0);
    EXPECT_EQ(param_rows("hidden"), 0);
    ASSERT_EQ(param_rows("tz"), 1);
    EXPECT_TRUE(pnp_parameters().at(str("tz")).textarea);
    EXPECT_EQ(text(pnp_parameters().at(str("tz")).vendor), "Acme");
    EXPECT_EQ(text(pnp_parameters().at(str("early")).vendor), "");
    EXPECT_EQ(pnp_parameters().size(), 3u);

    db_table& rows = memory_table(table_id::pnp_parms);
    int tz = rows.find(str("name"), str("tz"));
    rows.set(tz, str("value"), str("-5"), db_write::none);
    reload_pnp_definitions(0, str(first));
    EXPECT_EQ(param_rows("tz"), 1);
    EXPECT_EQ(text(rows.get(rows.find(str("name"), str("tz")), str("value"))), "-5");

    // A domain's own copy neither declares system parameters nor touches
    // the system's rows; a system reload without the parameter deletes it.
    reload_pnp_definitions(3, str(R"(<plug-and-play><file name="g"><vendor>V</vendor>
        <parameter name="other"><value>1</value><display>O</display></parameter></file></plug-and-play>)"));
    EXPECT_EQ(param_rows("other"), 0);
    EXPECT_FALSE(pnp_parameters().contains(str("other")));
    reload_pnp_definitions(0, str("<plug-and-play/>"));
    EXPECT_EQ(param_rows("tz"), 0);
    EXPECT_TRUE(pnp_parameters().empty());
}

// A domain's reload loads its own copy alone; a domain whose copy is gone
// (or empty) drops what it had and follows the system's description from
// then on, also after the system's text changes.
TEST_F(pnp_description, a_domain_reload_takes_its_own_copy_or_falls_back_to_the_system) {
    files()["pnp.xml"] = "<plug-and-play><file name=\"shared\"/><mwi-notify>^Shared</mwi-notify></plug-and-play>";
    files()["1:pnp.xml"] = "<plug-and-play><file name=\"own\"/><mwi-notify>^Own</mwi-notify></plug-and-play>";
    files()["2:pnp.xml"] = "";
    memory_table(table_id::domains).new_row(false);
    memory_table(table_id::domains).new_row(false);
    ctrl_write_setting(setting_pnp_description, str("pnp.xml"));
    static bool one_has_a_copy = true;
    auto copies = [](const str&, int32_t domain) { return domain == 2 || (domain == 1 && one_has_a_copy); };
    reload_pnp_descriptions(0, copies);
    only(0, "shared");
    only(1, "own");
    EXPECT_EQ(pnp_definitions().count(2), 0u) << "an empty copy loads nothing";
    EXPECT_TRUE(mwi_notify_agent_matches(1, str("Own phone")));
    EXPECT_FALSE(mwi_notify_agent_matches(1, str("Shared phone")));

    // The copy of 1 goes: 1 follows the system, also its next change.
    one_has_a_copy = false;
    reload_pnp_descriptions(1, copies);
    EXPECT_EQ(pnp_definitions().count(1), 0u);
    EXPECT_TRUE(mwi_notify_agent_matches(1, str("Shared phone")));
    files()["pnp.xml"] = "<plug-and-play><file name=\"changed\"/></plug-and-play>";
    reload_pnp_descriptions(0, copies);
    only(0, "changed");
    EXPECT_EQ(pnp_definitions().size(), 1u);
    EXPECT_FALSE(mwi_notify_agent_matches(1, str("Shared phone"))) << "the system's text names no agent now";

    // A copy of 1 again, loaded by the domain's reload alone.
    one_has_a_copy = true;
    reload_pnp_descriptions(1, copies);
    only(1, "own");
    only(0, "changed");
}

TEST_F(pnp_description, includes_load_in_place_and_cycles_are_cut) {
    log_capture log(log_category::prov, 2);
    files()["pnp.xml"] = "<plug-and-play><include>a.xml</include><file name=\"top\"/></plug-and-play>";
    files()["a.xml"] = "<plug-and-play><file name=\"from-a\"/><include>b.xml</include></plug-and-play>";
    files()["b.xml"] =
        "<plug-and-play><include>a.xml</include><include>pnp.xml</include>"
        "<file name=\"from-b\"/></plug-and-play>";
    files()["7:pnp.xml"] = "<plug-and-play><file name=\"own\"/></plug-and-play>";
    memory_table(table_id::domains).new_row(false);
    ctrl_write_setting(setting_pnp_description, str("pnp.xml"));
    reload_pnp_descriptions(0, [](const str&, int32_t domain) { return domain == 1; });
    EXPECT_EQ(pnp_definitions().at(0).size(), 3u);
    EXPECT_NE(log.text().find("Include of a.xml cut"), std::string::npos);
    EXPECT_NE(log.text().find("Include of pnp.xml cut"), std::string::npos);
    EXPECT_TRUE(is_pnp_description_file(str("pnp.xml")));
    EXPECT_TRUE(is_pnp_description_file(str("b.xml")));
    EXPECT_FALSE(is_pnp_description_file(str("c.xml")));
    // Domain 1 has its own copy (the system text here, since the fake has
    // no copy of its own for it).
    EXPECT_EQ(pnp_definitions().at(1).size(), 3u);
}

TEST(pnp_patterns, file_patterns_tails_and_user_agents) {
    struct pattern_case {
        const char* name;
        const char* pattern;
        bool match;
        const char* capture;
    } cases[] = {
        {"CFGAB.xml", "cfg??.xml", true, "AB"},
        {"cfg0004f2aBcDeF.xml", "cfg############.xml", true, ""},
        {"CFG0004F2ABCDEF.XML", "cfg############.xml", true, ""},
        {"cfg0004f2abcde.xml", "cfg############.xml", false, ""},
        {"cfg0004f2abcdef0.xml", "cfg############.xml", false, ""},
        {"cfg0004f2abcdeg.xml", "cfg############.xml", false, ""},
        {"a-b", "a_b", false, ""},
    };
    for (const pattern_case& c : cases) {
        str capture("junk");
        EXPECT_EQ(match_file_pattern(str(c.name), str(c.pattern), capture), c.match) << c.name;
        if (c.match) {
            EXPECT_EQ(text(capture), c.capture) << c.name;
        }
    }
    EXPECT_EQ(text(pattern_file_tail(str("/a/b/c/file.cfg"), str("dir/x"))), "c/file.cfg");
    EXPECT_EQ(text(pattern_file_tail(str("/a/b/c/file.cfg"), str("x"))), "file.cfg");
    EXPECT_EQ(text(pattern_file_tail(str("file.cfg"), str("d/x"))), "file.cfg");
    EXPECT_TRUE(user_agent_matches(str("any"), {}));
    EXPECT_TRUE(user_agent_matches(str("Acme T46"), {str("^Zeta"), str("T4[0-9]")}));
    EXPECT_FALSE(user_agent_matches(str("Acme"), {str("^Zeta")}));
}

TEST_F(pnp_description, requests_match_the_domain_then_the_system_and_are_counted) {
    log_capture log(log_category::prov, 9);
    set_log_level(log_category::webserver, str("3"));
    reload_pnp_definitions(0, str(R"(<plug-and-play>
        <file name="sys.cfg"><pattern>############.cfg</pattern><user-agent>^Acme</user-agent></file>
        <file name="dir.cfg"><pattern>prov/##.cfg</pattern></file></plug-and-play>)"));
    int32_t domain = memory_table(table_id::domains).new_row(false);
    memory_table(table_id::domains).set(domain, str("name"), str("pbx.test"), db_write::none);
    db_table& aliases = memory_table(table_id::domain_alias);
    int alias = aliases.new_row(false);
    aliases.set(alias, str("name"), str("pbx.test"), db_write::none);
    aliases.set(alias, str("domain"), str(domain, 0), db_write::none);
    reload_pnp_definitions(domain, str("<plug-and-play><file name=\"own.cfg\"><pattern>own.cfg</pattern></file>"
                                       "</plug-and-play>"));
    str matched;
    EXPECT_TRUE(match_device_file_for_domain(str("pbx.test"), str("/x/OWN.cfg"), str("Any"), matched));
    EXPECT_EQ(text(matched), "OWN.cfg");
    EXPECT_TRUE(match_device_file_for_domain(str("pbx.test"), str("/x/0004f2abcdef.cfg"), str("Acme 1"), matched));
    EXPECT_NE(log.text().find("Provisioning without domain context"), std::string::npos);
    EXPECT_FALSE(match_device_file(0, str("/x/0004f2abcdef.cfg"), str("Other"), matched));
    EXPECT_NE(log.text().find("Tried to match 0004f2abcdef.cfg"), std::string::npos);
    EXPECT_TRUE(match_device_file(0, str("/a/prov/0A.cfg"), str(""), matched));
    EXPECT_EQ(text(matched), "prov/0A.cfg");
    EXPECT_FALSE(match_device_file(9, str("own.cfg"), str(""), matched));
    EXPECT_TRUE(match_device_file_for_domain(str("pbx.test"), str("OWN.cfg"), str("Any"), matched));
    EXPECT_FALSE(match_device_file_for_domain(str("other.test"), str("OWN.cfg"), str("Any"), matched));

    // The 10 000th match reports the most requested patterns and starts over.
    reset_provisioning_matches_for_test();
    clear_log();
    for (int i = 1; i < 10000; ++i) count_provisioning_match(str(i % 3 == 0 ? "p3" : "p1"));
    EXPECT_EQ(log.text().find("Top "), std::string::npos);
    count_provisioning_match(str("p2"));
    EXPECT_NE(log.text().find("Top 3 provisioning out of 10000 requests"), std::string::npos);
    const log_entry& report = global_log().entries.back();
    EXPECT_EQ(text(report.attachment), "6666: p1\n3333: p3\n1: p2");
}

TEST_F(pnp_description, tar_bundle_is_the_same_bytes_every_time_and_peers_read_it) {
    db_table& images = memory_table(table_id::images);
    int row = images.new_row(false);
    std::string picture(1000, '\0');
    for (int i = 0; i < 1000; ++i) picture[static_cast<size_t>(i)] = static_cast<char>(i * 7);
    images.set(row, str("domain"), str(), db_write::none);
    images.set(row, str("category"), str("bg"), db_write::none);
    images.set(row, str("resolution"), str("480x272"), db_write::none);
    images.set(row, str("content"), str(picture.data(), 1000), db_write::none);
    pnp_file_definition def;
    def.encoding = str("tar");
    def.category = str("bg");
    def.resolution = str("480x272");
    std::map<str, str> parameters;
    str tar = pnp_tar_bundle(4, 12, str("background.tar"), def, parameters);
    ASSERT_EQ(tar.length(), 2560);
    EXPECT_EQ(text(parameters[str("content-type")]), "application/tar");
    EXPECT_EQ(text(tar.substr(124, 11)), "00000001750");  // 1000
    EXPECT_EQ(text(tar.substr(136, 11)), "11314006000");  // 1261440000
    EXPECT_EQ(tar, pnp_tar_bundle(4, 12, str("background.tar"), def, parameters));
    {
        std::ofstream out("bundle.tar", std::ios::binary);
        out.write(tar.c_str(), tar.length());
    }
    int status = 0;
    std::string listing = run_command("LC_ALL=C TZ=UTC tar tvf bundle.tar --full-time", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listing.find("1000 2009-12-22 00:00:00 background.tar"), std::string::npos) << listing;
    std::string python = run_command(
        "python3 -c 'import tarfile,hashlib\n"
        "for m in tarfile.open(\"bundle.tar\").getmembers(): print(m.name, m.size, m.mtime)'",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(python, "background.tar 1000 1261440000\n");
    std::string extracted = run_command("tar xOf bundle.tar | md5sum | cut -c1-32");
    EXPECT_EQ(extracted, text(md5_hex(str(picture.data(), 1000))) + "\n");

    // An empty picture: header and end blocks only; a name too long for the
    // header and a missing row: nothing.
    images.set(row, str("content"), str(), db_write::none);
    EXPECT_EQ(pnp_tar_bundle(4, 12, str("b.tar"), def, parameters).length(), 1536);
    EXPECT_TRUE(pnp_tar_bundle(4, 12, str(std::string(120, 'n').c_str()), def, parameters).empty());
    def.resolution = str("other");
    EXPECT_TRUE(pnp_tar_bundle(4, 12, str("b.tar"), def, parameters).empty());
}

}  // namespace
