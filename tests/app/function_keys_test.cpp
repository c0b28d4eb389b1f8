// The function keys of desk phones: the stored key lists and their loaders,
// the resolved key list of a device, the key labels and every key writer's
// text, with the real services installed.  The writers' XML goes through
// xmllint, the Yealink settings and the template's JSON through Python.
#include "provisioning/function_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "case_directory.h"
#include "core/format.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "presence/dialog_state.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_resolution.h"
#include "provisioning/key_writers.h"
#include "system/database_load.h"
#include "system/registry.h"

namespace {

std::string s(const str& text) { return std::string(text.view()); }

// The command's standard output for the text on its standard input, and
// its exit status.
std::string run_with_input(const std::string& command, const std::string& input, int& status) {
    std::ofstream("peer_input.txt", std::ios::binary) << input;
    FILE* p = popen((command + " < peer_input.txt").c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; p && (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    status = p ? pclose(p) : -1;
    return out;
}

// One key as its button list JSON element.
struct key_row {
    const char *number, *type, *parameter, *label, *identity, *pickup;
};
std::string json_text(const std::string& t) {
    std::string out = "\"";
    for (char c : t) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        out += c;
    }
    return out + "\"";
}
std::string button_json(std::initializer_list<key_row> keys) {
    std::string out = "{\"buttons\":[";
    bool first = true;
    for (const key_row& k : keys) {
        if (!first) out += ",";
        first = false;
        out += "{\"number\":" + json_text(k.number) + ",\"type\":" + json_text(k.type) +
               ",\"parameter\":" + json_text(k.parameter) + ",\"label\":" + json_text(k.label) +
               ",\"identity\":" + json_text(k.identity) + ",\"pickup\":" + json_text(k.pickup) + "}";
    }
    return out + "]}";
}

const char* const mac = "0004F2000001";

// The domain "pbx.test" with its star codes, extensions 100 (Ann Lee), 101
// (Bob) and "my room", the paging groups 300 (peer to peer on 239.0.0.1)
// and 301, and the device of extension 100.
struct function_keys : testing::Test {
    char home[PATH_MAX] = {};
    int32_t domain = 0, a100 = 0, a101 = 0, device = 0;

    static int32_t row(table_id id, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& t = memory_table(id);
        int32_t r = t.new_row(false);
        for (auto& [column, value] : cells) t.set(r, str(column), str(value.c_str()), db_write::notify);
        return r;
    }
    static void set(table_id id, int32_t r, const char* column, const std::string& value) {
        memory_table(id).set(r, str(column), str(value.c_str()), db_write::notify);
    }
    int32_t account(const char* name, const char* kind, table_id kind_table,
                    std::initializer_list<std::pair<const char*, std::string>> cells) {
        int32_t id = create_user(domain, 0, {str(name)}, str(kind), true, false).to_int();
        EXPECT_GT(id, 0) << name;
        set(table_id::users, id, "id", std::to_string(row(kind_table, cells)));
        return id;
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_fresh_case_directory(
            std::string("fkeys_") + testing::UnitTest::GetInstance()->current_test_info()->name(), home));
        install_wiring();
        db_row_file_hooks_to_install() = db_row_file_hooks();
        settings_file_name = str("pbx.xml");
        init_settings();
        init_tables();
        reset_function_keys_for_test();
        make_world();
    }
    void TearDown() override { EXPECT_EQ(chdir(home), 0); }
    void make_world() {
        create_domain({str("pbx.test")});
        domain = find_domain_exact(str("pbx.test"));
        for (auto [column, code] : {std::pair{"code_pickup", "*87"},
                                    {"code_intercom", "*90"},
                                    {"code_govm", "*97"},
                                    {"code_agent_toggle", "*64"},
                                    {"code_c3", "*55"},
                                    {"code_cfat", "*72"},
                                    {"code_dndt", "*78"}})
            set(table_id::domains, domain, column, code);
        a100 = account("100", "extensions", table_id::extensions, {{"first_name", "Ann"}, {"display_name", "Lee"}});
        a101 = account("101", "extensions", table_id::extensions, {{"first_name", "Bob"}});
        account("my room", "extensions", table_id::extensions, {{"first_name", "Room"}});
        account("300", "hoots", table_id::hoots, {{"display", "Lobby"}, {"p2p", "true"}, {"ip", "239.0.0.1"}});
        account("301", "hoots", table_id::hoots, {{"display", "Yard"}, {"p2p", "false"}, {"ip", "239.0.0.2"}});
        device = row(table_id::macs, {{"adr", mac},
                                      {"user", std::to_string(a100)},
                                      {"domain", std::to_string(domain)},
                                      {"vendor", "yealink"},
                                      {"model", "T46S"}});
    }
    // Stores the device's own keys as the key handler does.
    void device_keys(const std::string& json) {
        set(table_id::macs, device, "buttons", json);
        load_account_buttons(device, str(json.c_str()));
    }
    // A template of the domain with its keys and model defaults.
    int32_t template_row(const std::string& keys, const std::string& defaults, int32_t in = 0) {
        int32_t t = row(table_id::btmpl, {{"name", "desk"},
                                          {"domain", std::to_string(in ? in : domain)},
                                          {"buttons", keys},
                                          {"defaults", defaults}});
        load_button_profile(t, str(keys.c_str()));
        set_model_button_defaults(in ? in : domain, t, str(defaults.c_str()));
        return t;
    }
    button_list resolved() {
        button_list keys;
        load_model_buttons(domain, a100, str(mac), keys);
        return keys;
    }
    static std::string summary(const button_list& keys) {
        std::string out;
        for (const button& k : keys) out += s(k.number) + ":" + s(k.type) + ":" + s(k.parameter) + " ";
        return out;
    }
};

std::string defaults_of(const char* vendor, const char* model, std::initializer_list<const char*> numbers) {
    std::string out =
        "[{\"vendor\":\"" + std::string(vendor) + "\",\"model\":\"" + model + "\",\"buttons\":{\"buttons\":[";
    bool first = true;
    for (const char* n : numbers) {
        out += std::string(first ? "" : ",") + "{\"number\":\"" + n + "\"}";
        first = false;
    }
    return out + "]}}]";
}

TEST_F(function_keys, stored_lists_read_every_member_as_text) {
    button_list keys = parse_button_list(
        str("{\"buttons\":[{\"number\":\"1\",\"type\":\"private\",\"identity\":2,\"mode\":\"3\"},{\"label\":\"x\"}]}"));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(s(keys[0].identity), "");
    EXPECT_EQ(s(keys[0].mode), "3");
    EXPECT_EQ(s(keys[1].label), "x");
    for (const char* bad : {"{\"buttons\":", "[]", "{\"buttons\":{}}", "not json"})
        EXPECT_TRUE(parse_button_list(str(bad)).empty()) << bad;
    load_account_buttons(device, str("{\"buttons\":[]}"));
    ASSERT_EQ(device_buttons().count(device), 1u);
    EXPECT_TRUE(device_buttons()[device].empty());
    load_account_buttons(device, str());
    EXPECT_EQ(device_buttons().count(device), 0u);
}

TEST_F(function_keys, later_template_owns_the_model_defaults) {
    int32_t first =
        template_row(button_json({{"1", "private", "", "", "", ""}}), defaults_of("yealink", "T46S", {"1"}));
    int32_t second =
        template_row(button_json({{"1", "speed", "5", "", "", ""}}), defaults_of("yealink", "T46S", {"1"}));
    EXPECT_EQ(model_defaults()[domain][str("yealink T46S")].template_id, second);
    set_model_button_defaults(domain, second, str());
    EXPECT_EQ(model_defaults()[domain].count(str("yealink T46S")), 0u);
    set_model_button_defaults(domain, first, str(defaults_of("yealink", "T46S", {"1", "2"}).c_str()));
    EXPECT_EQ(model_defaults()[domain][str("yealink T46S")].numbers.size(), 2u);
    set_model_button_defaults(domain, first, str());
    EXPECT_TRUE(model_defaults()[domain].empty());
    EXPECT_EQ(s(presence_stats_json()), "{\"button_template_map\":2,\"model_defaults\":1}");
}

TEST_F(function_keys, statistics_count_the_maps) {
    EXPECT_EQ(s(presence_stats_json()), "{}");
    dialog_states()[a100];
    old_assignments()[a100] = 1;
    template_row(button_json({}), defaults_of("a", "b", {}));
    EXPECT_EQ(s(presence_stats_json()),
              "{\"dialog_states\":1,\"old_assignments\":1,\"button_template_map\":1,\"model_defaults\":1}");
}

TEST_F(function_keys, resolution_fills_default_keys_from_template_or_model) {
    // Own keys with a template: only "default" keys change.
    int32_t t = template_row(button_json({{"1", "speed", "T1", "", "", ""}, {"2", "speed", "T2", "", "", ""}}),
                             defaults_of("yealink", "T46S", {"2", "3"}));
    set(table_id::macs, device, "templ", std::to_string(t));
    device_keys(button_json(
        {{"1", "extension", "101", "", "", ""}, {"2", "default", "", "", "", ""}, {"4", "default", "", "", "", ""}}));
    EXPECT_EQ(summary(resolved()), "1:extension:101 2:speed:T2 4:default: ");
    // A template id naming no loaded template: the model defaults fill in.
    set(table_id::macs, device, "templ", "77");
    device_keys(button_json({{"3", "default", "", "", "", ""}, {"2", "default", "", "", "", ""}}));
    EXPECT_EQ(summary(resolved()), "3:default: 2:speed:T2 ");
    // Without own keys: the model defaults overlaid by the template, in the
    // model's order and length; a template key the model lacks is dropped.
    int32_t overlay = template_row(
        button_json(
            {{"3", "speed", "O3", "", "", ""}, {"9", "speed", "O9", "", "", ""}, {"3", "speed", "O3b", "", "", ""}}),
        "");
    set(table_id::macs, device, "templ", std::to_string(overlay));
    device_keys(button_json({}));
    EXPECT_EQ(summary(resolved()), "2:speed:T2 ");
    set_model_button_defaults(domain, overlay, str(defaults_of("yealink", "T46S", {"3", "9"}).c_str()));
    EXPECT_EQ(summary(resolved()), "3:speed:O3b 9:speed:O9 ");
    button_list none;
    load_model_buttons(domain, a100, str("0004F2FFFFFF"), none);
    EXPECT_TRUE(none.empty());
}

TEST_F(function_keys, variables_and_old_key_conversion) {
    row(table_id::cells, {{"number", "+4930123"}, {"user", std::to_string(a101)}});
    row(table_id::cells, {{"number", "555"}, {"user", std::to_string(a100)}});
    button_list keys = parse_button_list(str(button_json({{"1", "speed", "{cell}", "", "", ""},
                                                          {"2", "speed", "{account}-{other}", "", "", ""},
                                                          {"3", "speed", "{cell/none}", "", "", ""}})
                                                 .c_str()));
    expand_button_variables(domain, a101, keys);
    EXPECT_EQ(s(keys[1].parameter), "101-{other}");
    EXPECT_FALSE(keys[0].parameter.empty());
    button_list other = parse_button_list(
        str(button_json({{"1", "speed", "{cell}", "", "", ""}, {"3", "speed", "{ cell/none }", "", "", ""}}).c_str()));
    int32_t no_cell = account("102", "extensions", table_id::extensions, {});
    expand_button_variables(domain, no_cell, other);
    EXPECT_EQ(s(other[0].parameter), "");
    EXPECT_EQ(s(other[1].parameter), "none");

    // The old key files: a profile key, a file without profile, a name that
    // is no positive number, a key list of extension 100.
    mkdir("buttons", 0755);
    mkdir("button_lists", 0755);
    std::ofstream("buttons/1.xml") << "<row><profile>3</profile><number>1</number><type>extension</type>"
                                      "<parameter>101</parameter><prefix>*8</prefix><label>Bob</label></row>";
    std::ofstream("buttons/2.xml") << "<row><number>2</number><type>speed</type></row>";
    std::ofstream("buttons/0.xml") << "<row><profile>3</profile><number>0</number></row>";
    std::ofstream("button_lists/3.xml") << "<row><name>desk</name><domain>" << domain << "</domain><user>" << a100
                                        << "</user></row>";
    // With the script's slots empty nothing converts.
    EXPECT_TRUE(resolved().empty());
    ASSERT_EQ(old_profiles()[3].size(), 1u);
    EXPECT_EQ(s(old_profiles()[3][0].pickup), "*8");
    EXPECT_EQ(old_assignments()[a100], 3);
    EXPECT_EQ(old_defaults()[domain][str("desk")], 3);
    // A script that converts: its keys land, variables expanded, only
    // while migrate_buttons is exactly "true".
    key_upgrade_services_to_install().js_upgrade_buttons = [](int32_t, const button_list& old, const str&, const str&) {
        return str("{\"buttons\":[{\"number\":%j,\"type\":%j,\"parameter\":\"{account}\"}]}",
                   format_arg_str(old[0].number), format_arg_str(old[0].type));
    };
    EXPECT_EQ(summary(resolved()), "1:extension:100 ");
    ctrl_write_registry(setting_migrate_buttons, str("True"), false);
    EXPECT_TRUE(resolved().empty());
    key_upgrade_services_to_install().js_upgrade_buttons = nullptr;
}

TEST_F(function_keys, labels_derive_from_the_type) {
    int32_t desk = account("200", "extensions", table_id::extensions, {{"first_name", "Desk"}, {"cfr", "100"}});
    (void)desk;
    auto label = [&](const char* type, const char* parameter, const char* own = "") {
        return s(
            button_label(a100, domain, button{str("1"), str(type), str(parameter), str(), str(own), str(), str()}));
    };
    EXPECT_EQ(label("private", "100"), "200 Desk (@100)");
    EXPECT_EQ(label("private", "x"), "200 Desk (@100)");
    EXPECT_EQ(s(private_line_label(domain, 9999, str("fallback"))), "fallback");
    EXPECT_EQ(label("extension", "101"), "101 Bob");
    EXPECT_EQ(label("extension", "999"), "999");
    EXPECT_EQ(label("intercom", "101"), "> 101 Bob");
    EXPECT_EQ(label("vm", "101"), " 101");
    EXPECT_EQ(label("login", ""), "");
    EXPECT_EQ(label("login", "101"), " 101 Bob");
    EXPECT_EQ(label("hold", "", "Wait"), "Wait");
    EXPECT_EQ(label("hold", ""), "");
    set(table_id::domains, domain, "blf_private_format", "{name}!");
    EXPECT_EQ(label("page", "300"), "Lobby!");
    // A speed dial in the domain's display form: the same as the number
    // written without separators.
    EXPECT_EQ(label("speed", "+49 (30) 123-45"), label("speed", "+493012345"));
    EXPECT_NE(label("speed", "+49 (30) 123-45"), "+49 (30) 123-45");
}

TEST_F(function_keys, line_count_and_template_json) {
    device_keys(button_json({{"1", "private", "", "", "", ""},
                             {"2", "private", "", "", "", ""},
                             {"3", "speed", "5", "", "", ""},
                             {"4", "private", "", "", "", ""},
                             {"5", "speed", "6", "", "", ""}}));
    int32_t lines = 7;
    count_private_lines(a100, str(mac), lines);
    EXPECT_EQ(lines, 3);
    count_private_lines(a100, str("0004F2FFFFFF"), lines);
    EXPECT_EQ(lines, 0);

    int32_t t = template_row(
        button_json({{"1", "speed", "{account}", "Say \"hi\" & <go>\n", "2", "*8"}, {"2", "dnd", "", "", "", ""}}), "");
    EXPECT_EQ(s(template_buttons_json(domain, a100, t, str("0004F2FFFFFF"))), "false");
    str json = template_buttons_json(domain, a100, t, str(mac));
    int status = 0;
    std::string out = run_with_input(
        "python3 -c 'import json,sys; a=json.loads(sys.stdin.read()); "
        "print(\"|\".join(\",\".join(k[f] for f in (\"number\",\"type\",\"parameter\",\"pickup\",\"label\","
        "\"identity\",\"mode\")) + \":\" + str(len(k)) for k in a))'",
        s(json), status);
    EXPECT_EQ(status, 0) << s(json);
    EXPECT_EQ(out, "1,speed,100,*8,Say \"hi\" & <go>\n,2,:7|2,dnd,,,,,:7\n");
    EXPECT_EQ(json.find(str(" ")), json.find(str("Say ")) + 3);
    EXPECT_EQ(s(template_buttons_json(domain, a100, 0, str(mac))), "[]");
}

TEST_F(function_keys, tuvo_keys) {
    device_keys(button_json({
        {"1", "private", "", "", "", ""},
        {"2", "extension", "101", "", "1", ""},
        {"3", "local", "", "", "", ""},
        {"4", "extension", "999", "", "", ""},
        {"5", "extension", "my room", "", "", ""},
        {"6", "redirect", "200", "", "", ""},
        {"7", "redirect", "", "", "", ""},
        {"8", "page", "300", "", "", ""},
        {"9", "page", "301", "", "", ""},
        {"10", "minibrowser", "", "", "", ""},
        {"11", "intercom", "101", "", "", ""},
        {"12", "vm", "101", "", "", ""},
        {"13", "login", "q1", "", "", ""},
        {"14", "cell", "", "", "", ""},
        {"15", "group", "", "", "", ""},
        {"16", "speed", "+1 555", "Mom & \"Dad\"", "", ""},
        {"17", "dnd", "", "", "", ""},
        {"18", "none", "", "", "", ""},
        {"19", "tuvo", "keyevent F_X", "", "", ""},
        {"20", "default", "", "", "", ""},
    }));
    EXPECT_EQ(
        s(tuvo_buttons(a100, str(mac), str("https://prov.example:8443"))),
        "<fkey idx=\"1\" context=\"active\" label=\"100 Ann Lee\" perm=\"RW\">line</fkey>\n"
        "<fkey idx=\"2\" context=\"1\" label=\"101 Bob\" perm=\"RW\">"
        "blf &lt;sip:101@pbx.test;user=phone&gt;|*87</fkey>\n"
        "\n"
        "<fkey idx=\"5\" context=\"active\" label=\"my room Room\" perm=\"RW\">"
        "blf &lt;sip:my%20room@pbx.test;user=phone&gt;|*87</fkey>\n"
        "<fkey idx=\"6\" context=\"active\" label=\"\" perm=\"RW\">keyevent F_REDIRECT:200</fkey>\n"
        "<fkey idx=\"7\" context=\"active\" label=\"\" perm=\"RW\">keyevent F_REDIRECT</fkey>\n"
        "<fkey idx=\"8\" context=\"active\" label=\"300 Lobby\" perm=\"RW\">multicast 239.0.0.1</fkey>\n"
        "<fkey idx=\"9\" context=\"active\" label=\"301 Yard\" perm=\"RW\">"
        "blf &lt;sip:301@pbx.test;user=phone&gt;|*87</fkey>\n"
        "<fkey idx=\"10\" context=\"active\" label=\"\" perm=\"RW\">url https://prov.example:8443/app/tuvo</fkey>\n"
        "<fkey idx=\"11\" context=\"active\" label=\"&gt; 101 Bob\" perm=\"RW\">"
        "blf &lt;sip:%2a90101@pbx.test;user=phone&gt;</fkey>\n"
        "<fkey idx=\"12\" context=\"active\" label=\" 101\" perm=\"RW\">"
        "blf &lt;sip:%2a97101@pbx.test;user=phone&gt;</fkey>\n"
        "<fkey idx=\"13\" context=\"active\" label=\" q1\" perm=\"RW\">"
        "blf &lt;sip:%2a64q1@pbx.test;user=phone&gt;</fkey>\n"
        "<fkey idx=\"14\" context=\"active\" label=\"\" perm=\"RW\">blf &lt;sip:%2a55@pbx.test;user=phone&gt;</fkey>\n"
        "<fkey idx=\"15\" context=\"active\" label=\"\" perm=\"RW\">blf &lt;sip:%2a87@pbx.test;user=phone&gt;</fkey>\n"
        "<fkey idx=\"16\" context=\"active\" label=\"Mom &amp; &quot;Dad&quot;\" perm=\"RW\">speed +1 555</fkey>\n"
        "<fkey idx=\"17\" context=\"active\" label=\"\" perm=\"RW\">keyevent F_DND</fkey>\n"
        "<fkey idx=\"18\" context=\"active\" label=\"\" perm=\"RW\">none</fkey>\n"
        "<fkey idx=\"19\" context=\"active\" label=\"\" perm=\"RW\">keyevent F_X</fkey>\n"
        "<fkey idx=\"20\" context=\"active\" label=\"\" perm=\"RW\">none</fkey>");
}

TEST_F(function_keys, yealink_and_ale_keys) {
    device_keys(button_json({
        {"linekey.1", "private", "", "", "", ""},
        {"linekey.2", "extension", "101", "", "2", "**101"},
        {"linekey.3", "page", "300", "", "", ""},
        {"linekey.4", "hold", "", "", "", ""},
        {"linekey.5", "yealink", "type=13;value=555;label=x;pickup=7", "", "", ""},
        {"linekey.6", "group", "", "", "", ""},
        {"linekey.7", "local", "", "", "", ""},
    }));
    EXPECT_EQ(
        s(yealink_buttons(a100, str(mac), str("T46S"))),
        "linekey.1.line = 1\nlinekey.1.value = %NULL%\nlinekey.1.pickup_value = %NULL%\nlinekey.1.type = 15\n"
        "linekey.1.xml_phonebook = %NULL%\nlinekey.1.label = 100 Ann Lee\n\n"
        "linekey.2.line = 2\nlinekey.2.value = 101\nlinekey.2.pickup_value = **101\nlinekey.2.type = 16\n"
        "linekey.2.xml_phonebook = %NULL%\nlinekey.2.label = 101 Bob\n\n"
        "linekey.3.line = 1\nlinekey.3.value = 239.0.0.1\nlinekey.3.pickup_value = %NULL%\nlinekey.3.type = 24\n"
        "linekey.3.xml_phonebook = %NULL%\nlinekey.3.label = 300 Lobby\n\n"
        "linekey.4.line = null\nlinekey.4.value = %NULL%\nlinekey.4.pickup_value = %NULL%\nlinekey.4.type = null\n"
        "linekey.4.xml_phonebook = %NULL%\nlinekey.4.label = %NULL%\n\n"
        "linekey.5.line = 1\nlinekey.5.value = 555\nlinekey.5.pickup_value = 7\nlinekey.5.type = 13\n"
        "linekey.5.xml_phonebook = %NULL%\nlinekey.5.label = %NULL%\n\n"
        "linekey.6.line = 1\nlinekey.6.value = *87\nlinekey.6.pickup_value = %NULL%\nlinekey.6.type = 16\n"
        "linekey.6.xml_phonebook = %NULL%\nlinekey.6.label = %NULL%\n");
    device_keys(button_json({{"1", "speed", "5", "a", "1", ""},
                             {"2", "speed", "5", "b", "0", ""},
                             {"3", "yealink", "type=13", "c", "3", ""}}));
    std::string t38 = s(yealink_buttons(a100, str(mac), str("T38G")));
    EXPECT_NE(t38.find("1.line = 0\n"), std::string::npos);
    EXPECT_NE(t38.find("2.line = 0\n"), std::string::npos);
    EXPECT_NE(t38.find("3.line = 2\n3.value = type=13\n"), std::string::npos) << t38;

    device_keys(button_json({
        {"5 2", "extension", "101", "", "", ""},
        {"5", "group", "", "", "0", ""},
        {"", "speed", "200", "Home", "3", ""},
        {"6", "page", "300", "", "", ""},
        {"7", "local", "", "", "", ""},
    }));
    EXPECT_EQ(s(ale_buttons(a100, str(mac), str("X"))),
              "<setting id=\"Aom2ProgramKey5Number\" value=\"101\" override=\"true\"/>\n"
              "<setting id=\"Aom2ProgramKey5Label\" value=\"101 Bob\" override=\"true\"/>\n"
              "<setting id=\"Aom2ProgramKey5Type\" value=\"59\" override=\"true\"/>\n"
              "<setting id=\"Aom2ProgramKey5Account\" value=\"1\" override=\"true\"/>\n\n"
              "<setting id=\"PhoneProgKey5Number\" value=\"*87\" override=\"true\"/>\n"
              "<setting id=\"PhoneProgKey5Label\" value=\"\" override=\"true\"/>\n"
              "<setting id=\"PhoneProgKey5Type\" value=\"16\" override=\"true\"/>\n"
              "<setting id=\"PhoneProgKey5Account\" value=\"1\" override=\"true\"/>\n\n"
              "<setting id=\"PhoneProgKeyNumber\" value=\"200\" override=\"true\"/>\n"
              "<setting id=\"PhoneProgKeyLabel\" value=\"Home\" override=\"true\"/>\n"
              "<setting id=\"PhoneProgKeyType\" value=\"1\" override=\"true\"/>\n"
              "<setting id=\"PhoneProgKeyAccount\" value=\"3\" override=\"true\"/>\n\n"
              "<setting id=\"PhoneProgKey6Number\" value=\"239.0.0.1\" override=\"true\"/>\n"
              "<setting id=\"PhoneProgKey6Label\" value=\"300 Lobby\" override=\"true\"/>\n"
              "<setting id=\"PhoneProgKey6Type\" value=\"66\" override=\"true\"/>\n"
              "<setting id=\"PhoneProgKey6Account\" value=\"1\" override=\"true\"/>\n");
    device_keys(button_json({{"7", "local", "", "", "", ""}}));
    EXPECT_EQ(s(yealink_buttons(a100, str(mac), str("T46S"))), "");
    EXPECT_EQ(s(ale_buttons(a100, str(mac), str("T46S"))), "");
}

TEST_F(function_keys, spa_avaya_and_aastra_keys) {
    device_keys(button_json({
        {"3", "extension", "204", "", "", ""},
        {"1", "private", "", "", "", ""},
        {"7-1", "speed", "555", "Mom", "", ""},
        {"4", "group", "", "", "", ""},
        {"5", "local", "", "", "", ""},
    }));
    EXPECT_EQ(s(spa_buttons(a100, str(mac))),
              "<Extension_3_ ua=\"na\">Disabled</Extension_3_>\n<Short_Name_3_ ua=\"na\">204</Short_Name_3_>\n"
              "<Share_Call_Appearance_3_ ua=\"na\">private</Share_Call_Appearance_3_>\n"
              "<Extended_Function_3_ ua=\"na\">fnc=blf+cp+sd;sub=204@$PROXY;ext=204@$PROXY</Extended_Function_3_>\n\n"
              "<Extension_1_ ua=\"na\">1</Extension_1_>\n<Short_Name_1_ ua=\"na\">100 Ann Lee</Short_Name_1_>\n"
              "<Share_Call_Appearance_1_ ua=\"na\">private</Share_Call_Appearance_1_>\n"
              "<Extended_Function_1_ ua=\"na\"></Extended_Function_1_>\n\n"
              "<Unit_1_Key_7_ ua=\"na\">fnc=sd;ext=555@$PROXY;nme=Mom</Unit_1_Key_7_>\n\n"
              "<Extension_4_ ua=\"na\">Disabled</Extension_4_>\n<Short_Name_4_ ua=\"na\"></Short_Name_4_>\n"
              "<Share_Call_Appearance_4_ ua=\"na\">private</Share_Call_Appearance_4_>\n"
              "<Extended_Function_4_ ua=\"na\">fnc=blf+cp+sd;sub=*87@$PROXY</Extended_Function_4_>\n\n"
              "<Extension_5_ ua=\"na\">Disabled</Extension_5_>\n<Short_Name_5_ ua=\"na\"></Short_Name_5_>\n"
              "<Share_Call_Appearance_5_ ua=\"na\">private</Share_Call_Appearance_5_>\n"
              "<Extended_Function_5_ ua=\"na\"></Extended_Function_5_>\n");
    device_keys(button_json({
        {"1", "private", "", "", "", ""},
        {"2", "extension", "10;1\"", "A;\"B", "", ""},
        {"3", "speed", "555", "Home", "", ""},
        {"4", "avaya", "type=feature;name=x", "", "", ""},
        {"5", "dnd", "", "", "", ""},
    }));
    EXPECT_EQ(s(avaya_buttons(a100, str(mac), str("J179"))),
              "SET PHONEKEY \"key=1;type=line;name=primary;attr1=1;label=100 Ann Lee;forced\"\n"
              "SET PHONEKEY \"key=2;type=feature;name=blf;attr1=101;label=AB;forced\"\n"
              "SET PHONEKEY \"key=3;type=autodial;name=autodial;attr1=555;label=Home;forced\"\n"
              "SET PHONEKEY \"key=4;type=feature;name=x;label=;forced\"");
    device_keys(button_json({
        {"topsoftkey1", "private", "100", "", "-1", ""},
        {"topsoftkey2", "vm", "101", "", "", ""},
        {"topsoftkey3", "hold", "", "", "2", ""},
        {"topsoftkey4", "local", "", "", "", ""},
    }));
    EXPECT_EQ(s(aastra_buttons(a100, str(mac))),
              "topsoftkey1 type: line\ntopsoftkey1 label: 100 Ann Lee\ntopsoftkey1 value: 100\ntopsoftkey1 line: 1\n\n"
              "topsoftkey2 type: blf\ntopsoftkey2 label:  101\ntopsoftkey2 value: *97101\ntopsoftkey2 line: 1\n\n"
              "topsoftkey3 type: \ntopsoftkey3 label: \ntopsoftkey3 value: \ntopsoftkey3 line: 2\n");
}

// Labels and parameters holding markup characters and line breaks cannot
// change the structure of any writer's file.
TEST_F(function_keys, hostile_fields_keep_files_whole) {
    const char* label = "A & <B> \"C\"\r\nx.type = 1";
    const char* parameter = "1&2 <3> \"4\"\nlinekey.9.type = 5";
    std::string keys = button_json({
        {"1", "speed", parameter, label, "", ""},
        {"2", "extension", parameter, label, "1", "p\n3.label = y"},
        {"3", "private", parameter, label, "", ""},
        {"4", "url", parameter, label, "", ""},
        {"5-1", "speed", parameter, label, "", ""},
        {"6", "yealink", "value=a\nb.type = 1;type=13;pickup=c\rd", label, "", ""},
        {"7", "avaya", "type=x\nSET EVIL 1", label, "", ""},
        {"8", "dtmf", parameter, label, "", ""},
        {"9", "minibrowser", parameter, label, "\"1\"", ""},
    });
    device_keys(keys);
    for (auto [name, text] : {std::pair{"tuvo", tuvo_buttons(a100, str(mac), str("http://h\"<x>"))},
                              {"ale", ale_buttons(a100, str(mac), str("X"))},
                              {"spa", spa_buttons(a100, str(mac))}}) {
        int status = 0;
        std::string out = run_with_input("xmllint --noout - 2>&1", "<root>\n" + s(text) + "</root>\n", status);
        EXPECT_EQ(status, 0) << name << ": " << out << "\n" << s(text);
    }
    int status = 0;
    std::string yealink = s(yealink_buttons(a100, str(mac), str("T46S")));
    std::string counted = run_with_input(
        "python3 -c 'import sys,collections; c=collections.Counter(); bad=0\n"
        "for l in sys.stdin.read().split(\"\\n\"):\n"
        "    if not l: continue\n"
        "    n,sep,v=l.partition(\" = \")\n"
        "    k,_,s=n.rpartition(\".\")\n"
        "    ok=sep and s in (\"line\",\"value\",\"pickup_value\",\"type\",\"xml_phonebook\",\"label\")\n"
        "    c[k]+=1 if ok else 0; bad+=0 if ok else 1\n"
        "print(bad, sorted(c.values()), len(c))'",
        yealink, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(counted, "0 [6, 6, 6, 6, 6, 6, 6, 6, 6] 9\n") << yealink;
    for (std::string text : {s(avaya_buttons(a100, str(mac), str("X"))), s(aastra_buttons(a100, str(mac)))}) {
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find("\nSET EVIL"), std::string::npos);
        EXPECT_EQ(text.find("\nx.type"), std::string::npos) << text;
        EXPECT_EQ(text.find("\nlinekey.9"), std::string::npos);
    }
    EXPECT_EQ(std::count(yealink.begin(), yealink.end(), '\n'), 9 * 7 - 1);
}

// The start-up step: keys stored in rows before a start are there after it;
// a template of a deleted domain is not loaded.
TEST_F(function_keys, start_up_loads_stored_keys) {
    db_row_file_hooks_to_install() = row_file_services();
    init_tables();
    make_world();
    int32_t gone = create_domain({str("gone.test")}).to_int();
    if (gone == 0) gone = find_domain_exact(str("gone.test"));
    int32_t t = row(table_id::btmpl, {{"name", "desk"},
                                      {"domain", std::to_string(domain)},
                                      {"buttons", button_json({{"2", "speed", "77", "", "", ""}})},
                                      {"defaults", defaults_of("yealink", "T46S", {"2"})}});
    int32_t orphan = row(table_id::btmpl, {{"name", "old"},
                                           {"domain", std::to_string(gone)},
                                           {"buttons", button_json({{"2", "speed", "88", "", "", ""}})},
                                           {"defaults", ""}});
    set(table_id::macs, device, "buttons",
        button_json({{"1", "extension", "101", "", "", ""}, {"2", "default", "", "", "", ""}}));
    set(table_id::macs, device, "templ", std::to_string(t));
    memory_table(table_id::domains).delete_row(gone);
    EXPECT_TRUE(device_buttons().empty());
    init_tables();
    load_database();
    load_buttons();
    EXPECT_EQ(summary(resolved()), "1:extension:101 2:speed:77 ");
    EXPECT_EQ(button_template_map().count(t), 1u);
    EXPECT_EQ(button_template_map().count(orphan), 0u);
}

// The VTech blocks: feature words, further settings in name order, line
// numbers from the identity and multicast zones among the domain's
// multicast paging groups.
TEST_F(function_keys, vtech_keys) {
    db_table& users = memory_table(table_id::users);
    set(table_id::hoots, users.get(find_account(domain, str("300")), str("id")).to_int(), "mode", "multicast");
    account("302", "hoots", table_id::hoots, {{"mode", "multicast"}, {"p2p", "true"}, {"ip", "239.0.0.3"}});
    device_keys(button_json({
        {"3", "extension", "101", "", "", ""},
        {"4", "private", "", "", "2", ""},
        {"5", "prefix", "9", "", "", ""},
        {"6", "page", "302", "", "", ""},
        {"7", "page", "301", "", "", ""},
        {"8", "page", "999", "", "", ""},
        {"9", "vtech", "feature=speed dial;value=200;label=Reception;x;a=1=2;a=3", "", "", ""},
        {"10", "hold", "", "", "", ""},
        {"11", "local", "", "", "1", ""},
        {"12", "speed", "555", "", "", ""},
        {"13", "group", "x", "", "", ""},
        {"14", "intercom", "101", "", "", ""},
        {"a b", "speed", "1", "", "", ""},
        {"15", "dtmf", "1\r\n2", "", "x", ""},
    }));
    EXPECT_EQ(s(vtech_buttons(a100, str(mac))),
              "pfk.3.account = 1\npfk.3.feature = busy lamp field\npfk.3.blf = 101@pbx.test\n\n"
              "pfk.4.account = 3\npfk.4.feature = line\n\n"
              "pfk.5.account = 1\npfk.5.feature = prefix dial\npfk.5.prefix = 9%N\n\n"
              "pfk.6.account = 1\npfk.6.feature = multicast page\npfk.6.multicast_zone = 2\n\n"
              "pfk.7.account = 1\npfk.7.feature = busy lamp field\npfk.7.blf = 301@pbx.test\n\n"
              "pfk.8.account = 1\npfk.8.feature = \n\n"
              "pfk.9.account = 1\npfk.9.feature = speed dial\npfk.9.a = 3\npfk.9.label = Reception\n"
              "pfk.9.value = 200\n\n"
              "pfk.10.account = 1\npfk.10.feature = unassigned\n\n"
              "pfk.11.account = 2\npfk.11.feature = unassigned\n\n"
              "pfk.12.account = 1\npfk.12.feature = quick dial\npfk.12.quick_dial = 555\n\n"
              "pfk.13.account = 1\npfk.13.feature = busy lamp field\npfk.13.blf = *87@pbx.test\n\n"
              "pfk.14.account = 1\npfk.14.feature = busy lamp field\npfk.14.blf = *90101@pbx.test\n\n"
              "pfk.15.account = 1\npfk.15.feature = in call dtmf\npfk.15.incall_dtmf = 1  2\n");
    device_keys(button_json({{"6", "page", "300", "", "", ""}}));
    EXPECT_EQ(s(vtech_buttons(a100, str(mac))),
              "pfk.6.account = 1\npfk.6.feature = multicast page\npfk.6.multicast_zone = 1\n");
}

TEST_F(function_keys, one_line_writers_join_their_lines) {
    device_keys(button_json({{"1", "speed", "100", "", "", ""},
                             {"2", "local", "101", "", "", ""},
                             {"x=y", "speed", "1", "", "", ""},
                             {"3", "hold", "", "", "", ""}}));
    EXPECT_EQ(s(vtech_buttons2(a100, str(mac))),
              "autodial_settings.cfg.autodial_1=100\nautodial_settings.cfg.autodial_2=101\n"
              "autodial_settings.cfg.autodial_3=");
    EXPECT_EQ(s(vtech_buttons3(a100, str(mac))), "pfk.1.quick_dial = 100\npfk.2.quick_dial = 101\npfk.3.quick_dial = ");
    EXPECT_EQ(s(shandong_buttons(a100, str(mac))), "pb_num1=100\n\npb_num2=101\n\npb_num3=\n");
}

TEST_F(function_keys, htek_keys) {
    device_keys(button_json({
        {"linekey,20600", "extension", "101", "", "1", ""},
        {"linekey,1,2,3,4,5,6", "extension", "101", "", "3", ""},
        {"", "login", "q&1", "<A>", "-4", ""},
    }));
    EXPECT_EQ(s(htek_buttons(a100, str(mac))),
              "<P20600 para=\"linekey.KeyType\">3</P20600>\n<P20601 para=\"linekey.Value\">101</P20601>\n"
              "<P20602 para=\"linekey.Label\">101 Bob</P20602>\n<P20603 para=\"linekey.Account\">0</P20603>\n"
              "<P20604 para=\"linekey.PickupCode\" />\n\n"
              "<P1 para=\"linekey.Type\">3</P1>\n<P2 para=\"linekey.Mode\">0</P2>\n"
              "<P3 para=\"linekey.Value\">101</P3>\n<P4 para=\"linekey.Label\">101 Bob</P4>\n"
              "<P5 para=\"linekey.Account\">2</P5>\n<P6 para=\"linekey.PickupCode\" />\n\n"
              "<P0 para=\".KeyType\">3</P0>\n<P1 para=\".Value\">*64q&amp;1</P1>\n"
              "<P2 para=\".Label\">&lt;A&gt;</P2>\n<P3 para=\".Account\">-5</P3>\n<P4 para=\".PickupCode\" />\n");
    struct coded {
        const char *type, *code, *value;
    };
    for (coded c : {coded{"group", "3", "*87"},
                    {"intercom", "3", "101"},
                    {"vm", "3", "101"},
                    {"dnd", "21", "101"},
                    {"ldap", "15", "101"},
                    {"speed", "2", "101"},
                    {"hold", "0", "101"},
                    {"local", "0", "101"},
                    {"private", "1", "101"},
                    {"page", "3", "101"},
                    {"redirect", "3", "101"}}) {
        device_keys(button_json({{"k,10", c.type, "101", "", "", ""}}));
        std::string text = s(htek_buttons(a100, str(mac)));
        EXPECT_EQ(text.substr(0, text.find("<P12")), std::string("<P10 para=\"k.KeyType\">") + c.code +
                                                         "</P10>\n<P11 para=\"k.Value\">" + c.value + "</P11>\n")
            << c.type;
    }
}

TEST_F(function_keys, auerswald_sections) {
    device_keys(button_json({
        {"fkeys 1", "extension", "101", "A&B", "", ""},
        {"fkeys 2", "private", "", "", "2", ""},
        {"module 1", "local", "", "", "", ""},
        {"nosection", "speed", "1", "", "", ""},
        {"raw 1", "auerswald", "<key raw=\"1\"/>", "", "", ""},
        {"raw 2", "auerswald", "", "", "", ""},
        {"bad<x> 1", "speed", "1", "", "", ""},
        {"fkeys 3 x", "hold", "", "", "", ""},
    }));
    EXPECT_EQ(s(auerswald_buttons(a100, str(mac))),
              "<fkeys>\n"
              "<key info=\"\" icon=\"@drawable/invite\" keyNumber=\"1\" label=\"A&amp;B\">\n"
              "  <templateName>@string/speed_dial_title</templateName>\n  <keyConfiguration>\n    <function>\n"
              "      <invocations>\n        <invocation>\n          <invite>\n            <uri>101</uri>\n"
              "            <line>\n              <id>1</id>\n            </line>\n          </invite>\n"
              "        </invocation>\n      </invocations>\n      <reactions>\n        <reaction>\n"
              "          <presence>\n            <subscribe type=\"dialog\">\n              <uri>101</uri>\n"
              "              <line>\n                <id>1</id>\n              </line>\n            </subscribe>\n"
              "          </presence>\n        </reaction>\n      </reactions>\n    </function>\n"
              "  </keyConfiguration>\n</key>\n\n"
              "<key info=\"\" icon=\"@drawable/line\" keyNumber=\"2\" label=\"100 Ann Lee\">\n"
              "  <templateName>@string/line_title</templateName>\n  <keyConfiguration>\n    <line>\n"
              "      <id>2</id>\n    </line>\n  </keyConfiguration>\n</key>\n</fkeys>\n"
              "<module />\n"
              "<raw>\n<key raw=\"1\"/></raw>");
    device_keys(button_json({{"s 1", "group", "", "", "", ""}, {"s 2", "dnd", "", "", "", ""}}));
    std::string text = s(auerswald_buttons(a100, str(mac)));
    EXPECT_NE(text.find("<uri>*87</uri>"), std::string::npos) << text;
    EXPECT_NE(text.find("@string/do_not_disturb_title"), std::string::npos) << text;
}

TEST_F(function_keys, maxwell_keys) {
    device_keys(button_json({
        {"1", "private", "", "", "", ""},
        {"2", "park", "101", "", "-3", ""},
        {"3", "extension", "101", "", "3", ""},
        {"4&", "speed", "a&b", "", "", ""},
        {"5", "dnd", "", "", "", ""},
        {"6", "extension", "999", "", "", ""},
        {"7", "vm", "101", "", "", ""},
        {"8", "local", "", "", "", ""},
    }));
    const char* p = "<param name=\"PhoneUI.Keys.FunctionKeys.";
    EXPECT_EQ(s(maxwell_buttons(a100, str(mac))),
              std::string(p) + "1.Type\" value=\"0\"/>\n" + p + "1.DisplayName\" value=\"100 Ann Lee\"/>\n" + p +
                  "1.Connection\" value=\"0\"/>\n" + p + "2.Type\" value=\"4\"/>\n" + p +
                  "2.DisplayName\" value=\"101 Bob\"/>\n" + p + "2.Connection\" value=\"0\"/>\n" + p +
                  "2.PhoneNumber\" value=\"101\"/>\n" + p + "2.CallPickupCode\" value=\"*87\"/>\n" + p +
                  "3.Type\" value=\"4\"/>\n" + p + "3.DisplayName\" value=\"101 Bob\"/>\n" + p +
                  "3.Connection\" value=\"2\"/>\n" + p + "3.PhoneNumber\" value=\"101\"/>\n" + p +
                  "3.CallPickupCode\" value=\"*87|\"/>\n" + p + "4&amp;.Type\" value=\"3\"/>\n" + p +
                  "4&amp;.DisplayName\" value=\"a&amp;b\"/>\n" + p + "4&amp;.Connection\" value=\"0\"/>\n" + p +
                  "4&amp;.PhoneNumber\" value=\"a&amp;b\"/>\n" + p + "7.Type\" value=\"4\"/>\n" + p +
                  "7.DisplayName\" value=\" 101\"/>\n" + p + "7.Connection\" value=\"0\"/>\n" + p +
                  "7.PhoneNumber\" value=\"*97101\"/>");
    device_keys(button_json({{"5", "dnd", "", "", "", ""}}));
    EXPECT_EQ(s(maxwell_buttons(a100, str(mac))), "");
}

// The writers of this group keep their files whole with markup characters
// and line breaks in labels, parameters and key numbers; without keys they
// write nothing.
TEST_F(function_keys, hostile_fields_keep_other_vendor_files_whole) {
    const char* label = "A & <B> \"C\"\r\nx.type = 1";
    const char* parameter = "1&2 <3> \"4\"\npfk.9.feature = 5";
    device_keys(button_json({
        {"1", "speed", parameter, label, "", ""},
        {"2", "extension", parameter, label, "1", ""},
        {"3", "private", parameter, label, "", ""},
        {"4", "vtech", "feature=a\nb;x=y\rz", label, "", ""},
        {"5", "dtmf", parameter, label, "\"1\"", ""},
        {"s\" 6", "group", parameter, label, "", ""},
        {"s 7", "login", parameter, label, "", ""},
        {"g\"<&,1,2,3,4,5,6", "login", parameter, label, "", ""},
    }));
    for (auto [name, text] : {std::pair{"htek", htek_buttons(a100, str(mac))},
                              {"auerswald", auerswald_buttons(a100, str(mac))},
                              {"maxwell", maxwell_buttons(a100, str(mac))}}) {
        int status = 0;
        std::string out = run_with_input("xmllint --noout - 2>&1", "<root>\n" + s(text) + "</root>\n", status);
        EXPECT_EQ(status, 0) << name << ": " << out << "\n" << s(text);
        EXPECT_FALSE(text.empty()) << name;
    }
    // Five keys have numbers that can name a setting.
    std::string vtech = s(vtech_buttons(a100, str(mac)));
    int blocks = 0;
    for (size_t at = 0, end; at < vtech.size(); at = end + 1) {
        end = vtech.find('\n', at);
        std::string line = vtech.substr(at, end - at);
        EXPECT_TRUE(line.empty() || (line.rfind("pfk.", 0) == 0 && line.rfind("pfk.9.", 0) != 0)) << line;
        blocks += line.find(".account = ") != std::string::npos;
    }
    EXPECT_EQ(blocks, 5);
    EXPECT_EQ(vtech.find('\r'), std::string::npos);
    for (auto [text, breaks] : {std::pair{s(vtech_buttons2(a100, str(mac))), 4},
                                {s(vtech_buttons3(a100, str(mac))), 4},
                                {s(shandong_buttons(a100, str(mac))), 9}}) {
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), breaks) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos);
    }
    device_keys(button_json({}));
    for (const str& text :
         {vtech_buttons(a100, str(mac)), vtech_buttons2(a100, str(mac)), vtech_buttons3(a100, str(mac)),
          shandong_buttons(a100, str(mac)), htek_buttons(a100, str(mac)), auerswald_buttons(a100, str(mac)),
          maxwell_buttons(a100, str(mac))})
        EXPECT_EQ(s(text), "");
}

// Fanvil keys of one group, in both forms: "/bb" against "/bc", colons
// left out of text titles, the phone-browser URL with the device password
// marked as secret.
TEST_F(function_keys, fanvil_keys) {
    set(table_id::macs, device, "pass", "s&cret");
    device_keys(button_json({
        {"fkey 1 main", "private", "", "", "0", ""},
        {"fkey 2 main", "extension", "101", "A:B", "", ""},
        {"fkey 3 main", "park", "101", "P", "", ""},
        {"fkey 4 main", "minibrowser", "x", "M", "", ""},
        {"fkey 5 main", "fanvil", "type=5;value=*77;noeq;=x", "F", "", ""},
        {"fkey 6 main", "extension", "999", "E", "", ""},
        {"fkey 7 other", "speed", "1", "", "", ""},
        {"fkey 8", "speed", "1", "", "", ""},
        {"fkey 9 main", "local", "", "", "", ""},
        {"fkey 10 main", "ldap", "", "L", "2", ""},
        {"f<x> 11 main", "speed", "1", "", "", ""},
    }));
    auto element = [](const char* index, int code, const char* value, const char* title) {
        return std::string("<fkey index=\"") + index + "\">\n <Type>" + std::to_string(code) + "</Type>\n <Value>" +
               value + "</Value>\n <Title>" + title + "</Title>\n <ICON>Green</ICON>\n</fkey>\n";
    };
    secret_ranges secrets;
    std::string xml = s(fanvil2_buttons(a100, str(mac), str("main"), str("https://prov.example:8443"), secrets));
    EXPECT_EQ(xml, element("1", 2, "SIP1", "100 Ann Lee") + "\n" + element("2", 1, "101@1/bb*87", "A:B") + "\n" +
                       element("3", 1, "101@1/c", "P") + "\n" +
                       element("4", 21, "https://0004F2000001:s&amp;cret@prov.example:8443/app/fanvil", "M") + "\n" +
                       element("5", 5, "*77", "F") + "\n" + element("6", 0, "999", "E") + "\n" +
                       element("10", 3, "F_LDAPCONTACTS:2", "L"));
    ASSERT_EQ(secrets.size(), 1u);
    EXPECT_EQ(xml.substr(secrets.begin()->first, secrets.begin()->second), "s&amp;cret");
    EXPECT_EQ(s(fanvil1_buttons(a100, str(mac), str("main"))),
              "fkey1 Type         :2\nfkey1 Value        :\nfkey1 Title        :100 Ann Lee\n"
              "fkey2 Type         :1\nfkey2 Value        :101@1/bc*87\nfkey2 Title        :AB\n"
              "fkey3 Type         :1\nfkey3 Value        :101@1/bc*87\nfkey3 Title        :P\n"
              "fkey4 Type         :0\nfkey4 Value        :\nfkey4 Title        :M\n"
              "fkey5 Type         :5\nfkey5 Value        :*77\nfkey5 Title        :F\n"
              "fkey6 Type         :0\nfkey6 Value        :\nfkey6 Title        :E\n"
              "fkey10 Type         :3\nfkey10 Value        :F_LDAP@2\nfkey10 Title        :L");
    // Without a scheme the URL begins with the MAC; an empty tag argument
    // selects keys whose third word is empty.
    device_keys(button_json({{"k 1 ", "minibrowser", "", "", "", ""}, {"k 2 x", "speed", "1", "", "", ""}}));
    secret_ranges none;
    EXPECT_EQ(s(fanvil2_buttons(a100, str(mac), str(), str("prov.example"), none)),
              "<k index=\"1\">\n <Type>21</Type>\n <Value>0004F2000001:s&amp;cret@/app/fanvil</Value>\n"
              " <Title></Title>\n <ICON>Green</ICON>\n</k>\n");
    // Markup and line breaks in labels and parameters.
    device_keys(button_json({{"k 1 g", "speed", "1&2 <3> \"4\"\nk9 Type :1", "A & <B> \"C\"\r\nk8 Type :2", "", ""},
                             {"k 2 g", "fanvil", "type=1;value=<v\n>;icon=\"&", "x\ny", "", ""}}));
    int status = 0;
    std::string out =
        run_with_input("xmllint --noout - 2>&1",
                       "<root>\n" + s(fanvil2_buttons(a100, str(mac), str("g"), str(), none)) + "</root>\n", status);
    EXPECT_EQ(status, 0) << out;
    std::string text = s(fanvil1_buttons(a100, str(mac), str("g")));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
    device_keys(button_json({}));
    EXPECT_EQ(s(fanvil2_buttons(a100, str(mac), str("g"), str(), none)), "");
    EXPECT_EQ(s(fanvil1_buttons(a100, str(mac), str("g"))), "");
}

// Grandstream P-values: the codes of modes 1 to 8 (none for others), the
// numbers a key carries; and the item form with its key modes in words.
TEST_F(function_keys, grandstream_keys) {
    auto keys_json = [](const char* number, const char* type, const char* parameter, const char* identity,
                        const char* mode) {
        return "{\"buttons\":[{\"number\":\"" + std::string(number) + "\",\"type\":\"" + type + "\",\"parameter\":\"" +
               parameter + "\",\"identity\":\"" + identity + "\",\"mode\":\"" + mode + "\"}]}";
    };
    struct coded {
        const char *type, *parameter, *mode;
        int code;
        const char* value;
    };
    for (coded c : {coded{"extension", "101", "1", 11, "101"},
                    {"extension", "101", "2", 1, "101"},
                    {"extension", "101", "9", 0, "101"},
                    {"extension", "101", "", 0, "101"},
                    {"group", "x", "3", 11, "*87"},
                    {"group", "x", "6", 1, "*87"},
                    {"private", "", "3", 0, ""},
                    {"private", "", "4", -1, ""},
                    {"hold", "", "3", -1, ""},
                    {"hold", "", "5", 0, ""},
                    {"dnd", "", "1", 11, "*78"},
                    {"page", "300", "1", 23, "239.0.0.1"},
                    {"page", "301", "1", 11, "301"},
                    {"record", "", "3", 24, ""},
                    {"ldap", "", "5", 21, ""},
                    {"speed", "5", "1", 10, "5"},
                    {"redirect", "7", "1", 0, "*727"},
                    {"intercom", "101", "8", 1, "*90101"},
                    {"grandstream", "lock=1;type=7;account=a=b", "1", 7, "a"}}) {
        device_keys(keys_json("1363 1364", c.type, c.parameter, "1", c.mode));
        std::string text = s(grandstream_buttons(a100, str(mac)));
        EXPECT_EQ(text.substr(0, text.find("\n<P1365>")),
                  "<P1363>" + std::to_string(c.code) + "</P1363>\n<P1364>0</P1364>")
            << c.type << " " << c.mode;
        EXPECT_EQ(text.substr(text.find("<P1366>")), std::string("<P1366>") + c.value + "</P1366>") << c.type;
    }
    device_keys(button_json({{"1363", "extension", "101", "", "3", ""}, {"1 2 3 4", "speed", "a&b", "<L>", "-2", ""}}));
    EXPECT_EQ(s(grandstream_buttons(a100, str(mac))),
              "<P1363>0</P1363>\n<P1364>2</P1364>\n<P1365>101 Bob</P1365>\n<P1366>101</P1366>\n"
              "<P1>0</P1>\n<P2>-2</P2>\n<P3>&lt;L&gt;</P3>\n<P4>a&amp;b</P4>");

    device_keys(button_json({
        {"1", "private", "", "", "", ""},
        {"2", "extension", "999", "", "0", ""},
        {"3", "page", "300", "", "1", ""},
        {"4", "vm", "101", "V", "-1", ""},
        {"5", "record", "", "R", "", ""},
        {"6", "local", "", "", "", ""},
        {"7", "grandstream", "type=Custom;account=9;label=Own", "", "", ""},
        {"8", "hold", "", "", "", ""},
    }));
    auto item = [](const char* n, const char* mode, int account, const char* description, const char* value) {
        return std::string("<item name=\"pks.") + n + "\">\n  <part name=\"keyMode\">" + mode +
               "</part>\n  <part name=\"account\">Account" + std::to_string(account) +
               "</part>\n  <part name=\"description\">" + description + "</part>\n" +
               (value ? std::string("  <part name=\"value\">") + value + "</part>\n" : "") + "</item>\n";
    };
    EXPECT_EQ(s(grandstream2_buttons(a100, str(mac))),
              "<item name=\"pks.1\">\n  <part name=\"keyMode\">Line</part>\n</item>\n\n" +
                  item("2", "BLF", 1, "999", "999") + "\n" + item("3", "MulticastPaging", 2, "300 Lobby", "239.0.0.1") +
                  "\n" + item("4", "VoiceMail", -1, "V", "*97101") + "\n" + item("5", "Record", 1, "R", nullptr) +
                  "\n<item name=\"pks.6\">\n  <part name=\"keyMode\">None</part>\n</item>\n\n" +
                  item("7", "Custom", 1, "Own", "9") +
                  "\n<item name=\"pks.8\">\n  <part name=\"keyMode\">None</part>\n</item>\n");
    // Markup in every field keeps the items well-formed.
    device_keys(button_json({{"k\"<&", "grandstream", "type=<M&>;account=\"v\";label=<l>", "", "", ""},
                             {"k\"<& 2", "speed", "1&2 <3> \"4\"", "A & <B> \"C\"", "", ""}}));
    for (const str& text : {grandstream2_buttons(a100, str(mac)), grandstream_buttons(a100, str(mac))}) {
        int status = 0;
        std::string out = run_with_input("xmllint --noout - 2>&1", "<root>\n" + s(text) + "</root>\n", status);
        EXPECT_EQ(status, 0) << out << s(text);
    }
    device_keys(button_json({}));
    EXPECT_EQ(s(grandstream_buttons(a100, str(mac))), "");
    EXPECT_EQ(s(grandstream2_buttons(a100, str(mac))), "");
}

// The text with its markup checked by xmllint inside one root element.
void expect_well_formed(const str& text) {
    int status = 0;
    std::string out = run_with_input("xmllint --noout - 2>&1", "<root>\n" + s(text) + "</root>\n", status);
    EXPECT_EQ(status, 0) << out << s(text);
}

// Panasonic keys chosen by the prefix, in the text form (codes 1 and 2
// only, CR LF lines) and the two XML forms (every code).
TEST_F(function_keys, panasonic_keys) {
    device_keys(button_json({
        {"UT1X3", "speed", "5", "Sp", "", ""},
        {"UT1X4", "none", "", "N", "", ""},
        {"UT1X5", "intercom", "101", "I", "2", ""},
        {"UT1X6", "extension", "999", "E", "0", ""},
        {"UT1X7", "vm", "101", "V", "-3", ""},
        {"UT1X8", "group", "x", "G", "", ""},
        {"UT1X9", "login", "q1", "L", "", ""},
        {"UT1X10", "local", "101", "", "", ""},
        {"UT1X<1>", "speed", "1", "", "", ""},
        {"UT", "speed", "1", "", "", ""},
        {"XUT1X2", "speed", "1", "", "", ""},
    }));
    auto line = [](const char* suffix, const char* facility, const char* argument, const char* label, int n) {
        std::string sfx = suffix;
        return "FLEX_BUTTON_FACILITY_ACT" + sfx + "=\"" + facility + "\"\r\nFLEX_BUTTON_FACILITY_ARG" + sfx + "=\"" +
               argument + "\"\r\nFLEX_BUTTON_LABEL" + sfx + "=\"" + label + "\"\r\nFLEX_BUTTON_LINE" + sfx + "=\"" +
               std::to_string(n) + "\"\r\n";
    };
    const char* const one_touch = "X_PANASONIC_IPTEL_ONETOUCH";
    const char* const contact = "X_PANASONIC_IPTEL_CONTACT";
    EXPECT_EQ(s(panasonic_buttons(a100, str(mac), str("UT1X"))),
              line("3", one_touch, "5", "Sp", 1) + "\n" + line("5", contact, "*90101", "I", 2) + "\n" +
                  line("6", contact, "", "E", 1) + "\n" + line("7", contact, "*97101", "V", 1) + "\n" +
                  line("8", contact, "*87", "G", 1) + "\n" + line("9", contact, "*64q1", "L", 1) + "\n" +
                  line("10", contact, "101", "", 1));

    auto element = [](const char* family, const char* label_name, const char* line_name, const char* idx, int code,
                      const char* argument, const char* label, int n) {
        std::string f = family;
        auto one = [](const std::string& name, const std::string& value) {
            return "  <" + name + " perm=\"RW\" access=\"AU\">" + value + "</" + name + ">\n";
        };
        return "<Button idx=\"" + std::string(idx) + "\">\n" + one(f + "_BUTTON_FACILITY_ACT", std::to_string(code)) +
               one(f + "_BUTTON_FACILITY_ARG", argument) + one(f + label_name, label) +
               one(f + line_name, std::to_string(n)) + "</Button>\n";
    };
    auto flex = [&](const char* idx, int code, const char* argument, const char* label, int n) {
        return element("FLEX", "_BUTTON_LABEL", "_BUTTON_LINE", idx, code, argument, label, n);
    };
    auto kem1 = [&](const char* idx, int code, const char* argument, const char* label, int n) {
        return element("KEM1", "_BUTTON_FACILITY_LABEL", "_BUTTON_FACILITY_LINE", idx, code, argument, label, n);
    };
    device_keys(button_json({
        {"Flex4", "none", "", "N", "", ""},
        {"Flex5", "speed", "7", "S", "3", ""},
        {"Flex<&>", "extension", "101", "A & <B> \"C\"", "", ""},
        {"K1", "extension", "my room", "", "", ""},
    }));
    EXPECT_EQ(s(panasonic_buttons(a100, str(mac), str("Flex"))),
              flex("4", 0, "", "N", 1) + "\n" + flex("5", 1, "7", "S", 3) + "\n" +
                  flex("&lt;&amp;&gt;", 2, "101", "A &amp; &lt;B&gt; &quot;C&quot;", 1));
    EXPECT_EQ(s(panasonic_buttons(a100, str(mac), str("K"))), kem1("1", 2, "my room", "my room Room", 1));
    EXPECT_EQ(s(panasonic_buttons(a100, str(mac), str("Flex4"))), kem1("", 0, "", "N", 1));
    std::string every = s(panasonic_buttons(a100, str(mac), str()));
    EXPECT_NE(every.find(kem1("Flex&lt;&amp;&gt;", 2, "101", "A &amp; &lt;B&gt; &quot;C&quot;", 1)), std::string::npos);
    EXPECT_NE(every.find(kem1("K1", 2, "my room", "my room Room", 1)), std::string::npos) << every;

    // Markup and line breaks in labels and parameters.
    device_keys(button_json({
        {"Flex1", "speed", "1&2 <3> \"4\"", "A & <B> \"C\"", "", ""},
        {"Flex2", "extension", "101", "x\r\ny", "", ""},
        {"K1", "speed", "1&2 <3> \"4\"\nK9=1", "A & <B> \"C\"\r\nK8=2", "", ""},
        {"UT1X1", "speed", "a\r\nFLEX_BUTTON_LINE9=\"1\"", "b\nc", "", ""},
    }));
    expect_well_formed(panasonic_buttons(a100, str(mac), str("Flex")));
    expect_well_formed(panasonic_buttons(a100, str(mac), str("K")));
    EXPECT_EQ(s(panasonic_buttons(a100, str(mac), str("UT1X"))),
              line("1", one_touch, "a  FLEX_BUTTON_LINE9=\"1\"", "b c", 1));
    device_keys(button_json({}));
    for (const char* form : {"UT1X", "Flex", "K", ""})
        EXPECT_EQ(s(panasonic_buttons(a100, str(mac), str(form))), "") << form;
}

// Polycom line keys with the attendant list of the busy-lamp keys, and the
// directory numbered like the speed-dial line keys.
TEST_F(function_keys, polycom_keys) {
    set(table_id::domains, domain, "country_code", "41");
    device_keys(button_json({
        {"1", "private", "", "", "2", ""},
        {"2", "speed", "+49 (30) 1234-56", "Home", "", ""},
        {"3", "extension", "101", "", "", ""},
        {"4", "speed", "044 555-12 34", "A & <B> \"C\"", "", ""},
        {"5", "none", "", "", "", ""},
        {"6", "local", "my room", "Lo", "", ""},
        {"7", "intercom", "101", "I", "", ""},
        {"8", "cell", "", "C", "", ""},
        {"9", "extension", "999", "E&", "", ""},
        {"1 0", "private", "", "", "-1", ""},
        {"11", "private", "", "", "-1", ""},
    }));
    auto attendant = [](int n, const char* address, const char* label) {
        std::string r = "attendant.resourceList." + std::to_string(n);
        return r + ".address=\"" + address + "\"\n" + r + ".label=\"" + label + "\"\n" + r + ".type=\"normal\"\n";
    };
    auto line_key = [](const char* n, const char* category, int index) {
        std::string k = std::string("lineKey.") + n;
        return k + ".category=\"" + category + "\"\n" +
               (index ? k + ".index=\"" + std::to_string(index) + "\"\n" : std::string());
    };
    std::string text = s(polycom_buttons(a100, str(mac)));
    EXPECT_EQ(text, attendant(1, "101", "101 Bob") + "\n" + attendant(2, "my room", "Lo") + "\n" +
                        attendant(3, "*90101", "I") + "\n" + attendant(4, "*55", "C") + "\n" +
                        attendant(5, "", "E&amp;") + line_key("1", "Line", 2) + "\n" +
                        line_key("2", "SpeedDial", 1) + "\n" + line_key("3", "BLF", 0) + "\n" +
                        line_key("4", "SpeedDial", 2) + "\n" + line_key("5", "Unassigned", 0) + "\n" +
                        line_key("6", "BLF", 0) + "\n" + line_key("7", "BLF", 0) + "\n" + line_key("8", "BLF", 0) +
                        "\n" + line_key("9", "BLF", 0) + "\n" + line_key("11", "Line", 1));
    // Every line key and attendant setting as an attribute of one element.
    std::string attributes;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end != at) attributes += " " + text.substr(at, end - at);
        at = end + 1;
    }
    expect_well_formed(str(("<phone" + attributes + "/>\n").c_str()));
    EXPECT_EQ(s(polycom_adrbook(a100, str(mac))),
              "<item><sd>1</sd><ct>+4930123456</ct><lb>Home</lb></item>\n"
              "<item><sd>2</sd><ct>+41445551234</ct><lb>A &amp; &lt;B&gt; &quot;C&quot;</lb></item>");
    device_keys(button_json({{"1", "speed", "1&2 <3> \"4\"", "A & <B> \"C\"", "", ""}}));
    expect_well_formed(polycom_adrbook(a100, str(mac)));

    device_keys(button_json({}));
    EXPECT_EQ(s(polycom_buttons(a100, str(mac))), line_key("1", "Line", 1));
    EXPECT_EQ(s(polycom_adrbook(a100, str(mac))), "");
}

}  // namespace
