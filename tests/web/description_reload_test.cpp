// A stored file takes effect at once: the plug-and-play description (its
// main file or a file it includes) for the system and the domains with
// their own copy, the ring tones, the area codes and a script for the
// system only, and nothing for any other name.
#include "web/http/description_reload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "db/schema.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_files.h"
#include "provisioning/ringtones.h"
#include "system/registry.h"
#include "trunks/area_code_groups.h"
#include "web/files/web_file_store.h"
#include "web/http/script_hooks.h"

namespace {

std::vector<std::string>& reloaded_scripts() {
    static std::vector<std::string> names;
    return names;
}

class description_reload : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        init_tables();
        install_accounts();
        reset_pnp_definitions_for_test();
        reset_ringtones_for_test();
        load_area_codes(str("<codes></codes>"));
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        pnp_file_services_to_install().get_file_nobom = [](const str& name, int32_t d, int32_t a) {
            str last_modified;
            return get_file_nobom(name, last_modified, d, a);
        };
        reloaded_scripts().clear();
        web_script_services_to_install().js_reload_script = [](const str& name) {
            reloaded_scripts().emplace_back(name.view());
        };
        ctrl_write_setting(setting_pnp_description, str("pnp.xml"));
        ctrl_write_setting(setting_ring_description, str("ringtones.xml"));
        ctrl_run_mutex.lock("description_reload", 1);
    }
    void TearDown() override {
        ctrl_run_mutex.unlock("description_reload", 2);
        web_script_services_to_install() = web_script_services();
        pnp_file_services_to_install().get_file_nobom = nullptr;
        reset_pnp_definitions_for_test();
        reset_ringtones_for_test();
    }
    // The stored copy of a name for the system (0) or a domain.
    static void store(const char* name, int32_t d, const std::string& content) {
        db_table& t = memory_table(table_id::webpages);
        int32_t row = t.find3(str("domain"), d ? str(d, 0) : str(), str("user"), str(), str("name"), str(name));
        if (row == 0) row = t.new_row(false);
        t.set(row, str("name"), str(name), db_write::none);
        t.set(row, str("domain"), d ? str(d, 0) : str(), db_write::none);
        t.set(row, str("content"), str(content.c_str()), db_write::none);
    }
    static bool defines(int32_t d, const char* file) {
        auto level = pnp_definitions().find(d);
        return level != pnp_definitions().end() && level->second.count(str(file)) == 1;
    }
    int32_t domain = 0;
};

}  // namespace

// An included file reloads the main one, for the system and for the domain
// with its own copy; a domain's store loads only its own copy.
TEST_F(description_reload, an_included_file_reloads_the_whole_description) {
    store("pnp.xml", 0, "<plug-and-play><include>extra.xml</include></plug-and-play>");
    store("extra.xml", 0, "<plug-and-play><file name=\"first\"/></plug-and-play>");
    store("pnp.xml", domain, "<plug-and-play><include>extra.xml</include><file name=\"own\"/></plug-and-play>");
    reload_config_file(str("pnp.xml"));
    EXPECT_TRUE(defines(0, "first"));
    EXPECT_TRUE(defines(domain, "own"));
    EXPECT_TRUE(defines(domain, "first"));

    store("extra.xml", 0, "<plug-and-play><file name=\"second\"/></plug-and-play>");
    reload_config_file(str("extra.xml"));
    EXPECT_TRUE(defines(0, "second"));
    EXPECT_FALSE(defines(0, "first"));
    EXPECT_TRUE(defines(domain, "second"));
    EXPECT_TRUE(defines(domain, "own"));

    store("pnp.xml", domain, "<plug-and-play><file name=\"own2\"/></plug-and-play>");
    reload_config_file_for_domain(domain, str("pnp.xml"));
    EXPECT_TRUE(defines(domain, "own2"));
    EXPECT_FALSE(defines(domain, "second"));
    EXPECT_TRUE(defines(0, "second"));
}

// Which name feeds what, at the system and at a domain.
TEST_F(description_reload, each_name_feeds_its_own_description_and_domains_feed_only_the_plug_and_play_one) {
    store("ringtones.xml", 0, "<ringtones><tone name=\"bell\" file=\"bell.wav\"/></ringtones>");
    store("areacodes.xml", 0, "<codes><area name=\"ny\" description=\"New York\">212</area></codes>");
    struct {
        const char* name;
        int32_t level;
        int tones, areas;
        std::vector<std::string> scripts;
    } cases[] = {
        {"ringtones.xml", domain, 0, 0, {}}, {"areacodes.xml", domain, 0, 0, {}},
        {"a.js", domain, 0, 0, {}},          {".js", 0, 0, 0, {}},
        {"page.htm", 0, 0, 0, {}},           {"a.js", 0, 0, 0, {"a.js"}},
        {"ringtones.xml", 0, 1, 0, {}},      {"areacodes.xml", 0, 1, 1, {}},
    };
    for (const auto& c : cases) {
        reloaded_scripts().clear();
        reload_config_file_for_domain(c.level, str(c.name));
        EXPECT_EQ(ringtone_count(), c.tones) << c.name << " at " << c.level;
        EXPECT_EQ(area_count(), c.areas) << c.name << " at " << c.level;
        EXPECT_EQ(reloaded_scripts(), c.scripts) << c.name << " at " << c.level;
    }
}

// A name that both settings hold feeds the plug-and-play description only.
TEST_F(description_reload, the_plug_and_play_description_comes_first) {
    ctrl_write_setting(setting_ring_description, str("pnp.xml"));
    store("pnp.xml", 0, "<plug-and-play><file name=\"both\"/></plug-and-play>");
    reload_config_file(str("pnp.xml"));
    EXPECT_TRUE(defines(0, "both"));
    EXPECT_EQ(ringtone_count(), 0);
}
