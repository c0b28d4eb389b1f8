// The plug-and-play description and phone templates the program carries:
// each template, expanded for a device bound to two extensions whose names
// hold XML's special characters, gives a well-formed XML file (xmllint) or
// a text file of "name = value" lines, and its masked copy shows no
// password.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../run_command.h"
#include "../test_sources.h"
#include "device_world.h"
#include "provisioning/template_expansion.h"

namespace {

std::string source_file(const std::string& name) {
    std::ifstream in(test_source_file("../data/web/" + name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct shipped_template : device_world {};

TEST_F(shipped_template, every_default_template_expands_to_a_well_formed_file) {
    for (const char* name :
         {"pnp.xml", "yealink-phone.cfg", "snom-phone.xml", "grandstream-phone.xml", "polycom-phone.cfg"})
        world_files()[name] = source_file(name);
    ctrl_write_setting(setting_pnp_description, str("pnp.xml"));
    reload_pnp_descriptions(0, [](const str&, int32_t) { return false; });
    ASSERT_EQ(pnp_definitions().at(0).size(), 4u);
    EXPECT_EQ(pnp_parameters().size(), 3u);
    EXPECT_EQ(memory_table(table_id::pnp_parms).all_rows().size(), 3);
    set(table_id::extensions, kind_row(a40), "display_name", "Ann & Bob <front> \"desk\"");
    set(table_id::extensions, kind_row(a41), "display_name", "O'Hara");
    set(table_id::extensions, kind_row(a40), "password", "Secret<40>&\"x");
    set(table_id::extensions, kind_row(a41), "password", "Secret-41");
    parameters[str("model")] = str("T46S");
    for (const auto& [file, def] : pnp_definitions().at(0)) {
        SCOPED_TRACE(s(file));
        secret_ranges secrets;
        std::vector<int32_t> accounts{a40, a41};
        str out = resolve_template_variable(domain, world_files()[s(file)].c_str(), file, def.encoding, accounts,
                                            parameters, 1, secrets);
        std::string masked = s(out);
        for (const auto& [position, length] : secrets) {
            ASSERT_LE(position + length, out.length());
            masked.replace(static_cast<size_t>(position), static_cast<size_t>(length), static_cast<size_t>(length),
                           '*');
        }
        EXPECT_EQ(secrets.size(), 2u);
        for (const char* secret : {"Secret", "&amp;&quot;x"})
            EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
        EXPECT_NE(masked.find("0004F2ABCDEF"), std::string::npos);
        if (def.encoding == "xml") {
            std::ofstream(s(file), std::ios::binary) << s(out);
            int status = -1;
            run_command("xmllint --noout '" + s(file) + "' 2>&1", &status);
            EXPECT_EQ(status, 0) << s(out);
            EXPECT_NE(masked.find("Ann &amp; Bob &lt;front&gt; &quot;desk&quot;"), std::string::npos);
            // A proxy URI names a transport or none, never an empty one.
            EXPECT_EQ(masked.find("transport=<"), std::string::npos) << masked;
            continue;
        }
        std::istringstream lines(s(out));
        std::string line;
        int settings = 0;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#') continue;
            // A value may hold '=' (a proxy URI's ";transport=udp"); the name
            // is one word.
            size_t equals = line.find(" = ");
            EXPECT_TRUE(equals != std::string::npos && equals > 0 &&
                        line.substr(0, equals).find_first_of(" =") == std::string::npos)
                << line;
            EXPECT_FALSE(line.size() >= 10 && line.compare(line.size() - 10, 10, "transport=") == 0) << line;
            ++settings;
        }
        EXPECT_GE(settings, 20);
    }
}

}  // namespace
