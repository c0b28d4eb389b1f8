// The natives over the system's data: files confined to the working
// directory, the text encodings, the clock and time zones, the table
// handles and the domain natives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../accounts/account_fixture.h"
#include "../hand_clock.h"
#include "../run_command.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "billing/mos_charts.h"
#include "billing/mos_history.h"
#include "core/setting_list.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "script/js_call_frame.h"
#include "script/natives/table_natives.h"
#include "script_fixture.h"
#include "system/registry.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// Runs the system natives from small scripts and checks their results from both sides: value()
// gives what the script sees, while files, tables, the registry and the log show what the call did
// in C++. Each test works in a fresh directory below /tmp, with the process moved into it, so
// relative paths in scripts and in the test name the same files. Time comes from hand_wall_ms.
// Many tests go through a table of expressions in order on one shared state, so an earlier row can
// prepare a later one.
class script_data_natives : public script_host {
protected:
    // The old working directory is saved before the move, and the host starts only after it, so
    // that it already runs inside work. The level above, top, gives the tests a place just outside
    // the permitted directory.
    void SetUp() override {
        use_hand_clock();
        char dir[] = "/tmp/calvorn-script-files-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        top = dir;
        ASSERT_EQ(mkdir((top + "/work").c_str(), 0755), 0);
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        ASSERT_EQ(chdir((top + "/work").c_str()), 0);
        script_host::SetUp();
        js_init();
        lines();
    }
    // The host is taken down while its directory still exists; the process then leaves the tree
    // before it is deleted. The clock variable is global and is put back to 0 for the tests that
    // follow.
    void TearDown() override {
        hand_wall_ms = 0;
        script_host::TearDown();
        EXPECT_EQ(chdir(previous), 0);
        EXPECT_EQ(system(("rm -rf " + top).c_str()), 0);
    }
    static bool run(const std::string& text) { return js_run_rest_script(str(text.c_str())); }
    static std::string file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in the directory above the working directory.
    std::string outside() {
        // The listing goes to a file beside top, not in it, or it would list itself. substr(5)
        // cuts the leading "/tmp/" to get the bare directory name.
        std::string names;
        std::string listing = "ls -A " + top + " > " + top + "/../" + top.substr(5) + ".ls";
        EXPECT_EQ(system(listing.c_str()), 0);
        names = file("/tmp/" + top.substr(5) + ".ls");
        unlink(("/tmp/" + top.substr(5) + ".ls").c_str());
        return names;
    }

    std::string top;  // holds "work", the working directory
    char previous[4096] = {};
};

}  // namespace

TEST_F(script_data_natives, files_stay_in_the_working_directory) {
    ASSERT_TRUE(run("system.writeFile('a/b/c.txt', 'hello')"));
    EXPECT_EQ(file("a/b/c.txt"), "hello");
    // After C++ and script unescaping the path is a\b\c.txt: backslashes are taken as separators.
    EXPECT_EQ(value("system.readFile('a\\\\b\\\\c.txt')"), "hello");
    EXPECT_EQ(value("system.readFile('a/b/c.txt', true, 1)"), "");
    // 104 and 105 are the codes of "hi". The shorter content replaces all of "hello", with no rest
    // left behind.
    ASSERT_TRUE(run("system.writeFile('a/b/c.txt', new Uint8Array([104, 105]))"));
    EXPECT_EQ(value("system.readFile('a/b/c.txt')"), "hi");
    EXPECT_EQ(lines(), "");

    // The link lies inside the working directory but leads to its parent, so out/secret looks like
    // an inner path and would reach the file outside.
    ASSERT_EQ(symlink(top.c_str(), "out"), 0);
    std::ofstream(top + "/secret") << "outside";
    const char* refused[] = {"../x", "/tmp/x", "a/../b", "out/secret", "out/new", "./a", "a//b", ""};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        std::string p = std::string("'") + path + "'";
        ASSERT_TRUE(run("system.writeFile(" + p + ", 'x')"));
        EXPECT_EQ(value(("system.readFile(" + p + ")").c_str()), "");
        ASSERT_TRUE(run("system.deleteFile(" + p + ")"));
    }
    // Neither x nor new has appeared above the working directory, and the secret survived both the
    // write and the delete. The refused calls did not throw: each script ran to its end.
    EXPECT_EQ(outside(), "secret\nwork\n");
    EXPECT_EQ(file(top + "/secret"), "outside");
    std::string logged = lines();
    EXPECT_NE(logged.find("Script file path ../x refused"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Script file path a/../b refused"), std::string::npos) << logged;

    EXPECT_EQ(value("try { system.writeFile('a/n.txt', 7) } catch (e) { e.name }"), "TypeError");
    ASSERT_TRUE(run("system.deleteFile('a/b/c.txt')"));
    EXPECT_EQ(access("a/b/c.txt", F_OK), -1);
}

TEST_F(script_data_natives, audio_files_and_the_tone_list) {
    const struct {
        const char* path;
        const char* has;
    } cases[] = {
        {"audio_xx/one.wav", "false"},       {"audio_xx/a/b.wav", "false"}, {"sounds/one.wav", "false"},
        {"audio_xx/..", "false"},            {"audio_xx/empty.wav", "false"},
    };
    ASSERT_EQ(mkdir("audio_xx", 0755), 0);
    // The temporary stream creates an empty file, which does not count as an audio file.
    std::ofstream("audio_xx/empty.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(value((std::string("system.hasAudioFile('") + c.path + "')").c_str()), c.has);
    }
    ASSERT_TRUE(run("system.addAudioFile('audio_xx/one.wav', 'RIFF')"));
    EXPECT_EQ(value("system.hasAudioFile('audio_xx/one.wav')"), "true");
    // A path one level too deep is dropped without an error, and its directory is not created.
    ASSERT_TRUE(run("system.addAudioFile('audio_xx/a/b.wav', 'RIFF')"));
    EXPECT_EQ(access("audio_xx/a", F_OK), -1);
    // one.wav does not put the language xx on the tone list; ringback.wav does.
    EXPECT_EQ(ctrl_read_registry(setting_languages_tones).view().find("xx"), std::string_view::npos);
    ASSERT_TRUE(run("system.addAudioFile('audio_xx/ringback.wav', 'RIFF')"));
    EXPECT_NE(ctrl_read_registry(setting_languages_tones).view().find("xx"), std::string_view::npos);
}

TEST_F(script_data_natives, formats_data_urls_csv_and_sql_literals) {
    // %d cuts 7.9 to 7, and a placeholder without an argument becomes empty. The four base64
    // characters iVBO decode to 3 bytes; a charset parameter, an empty payload or a missing
    // "data:" gives undefined. A CSV field is quoted when it holds the delimiter or a quote, and
    // with the two-character delimiter ';;' the comma counts again. The SQL form drops the
    // four-byte character. Its literal is split before b, since C++ would otherwise read b as
    // another hex digit of \x80.
    const struct {
        const char* expression;
        const char* result;
    } cases[] = {
        {"system.format('%s-%d', true, 7.9)", "true-7"},
        {"system.format('%s|%d|%s', 'x')", "x||"},
        {"system.format('100%% %s')", "100% "},
        {"system.format()", ""},
        {"var d = system.decodeDataUrl('data:image/png;base64,iVBO'); d.type + ':' + d.content.length", "image/png:3"},
        {"String(system.decodeDataUrl('data:text/plain;charset=utf-8;base64,YQ=='))", "undefined"},
        {"String(system.decodeDataUrl('data:text/plain;base64,'))", "undefined"},
        {"String(system.decodeDataUrl('text/plain;base64,YQ=='))", "undefined"},
        {"system.encodeDataUrl('abc', 'text/plain')", "data:text/plain;base64,YWJj"},
        {"system.encodeCSV('a,b', ',')", "\"a,b\""},
        {"system.encodeCSV('a,b', ';')", "a,b"},
        {"system.encodeCSV('a,b', ';;')", "\"a,b\""},
        {"system.encodeCSV('say \"hi\"', ',')", "\"say \"\"hi\"\"\""},
        {"system.MySQLEncode(\"it's 50%_\\\\ \\n\")", "it\\'s 50\\%\\_\\\\ \\n"},
        {"system.MySQLEncode('a\\u0000\\u001a\"\xf0\x9f\x98\x80" "b')", "a\\0\\Z\\\"b"},
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.expression), c.result) << c.expression;
}

TEST_F(script_data_natives, date_and_time_on_the_hand_clock) {
    hand_wall_ms = uint64_t{1700000000} * 1000 + 250;  // Tue 14 Nov 2023 22:13:20 GMT
    // The second argument of date is seconds to go back, up to 345599999: 3600 turns 22:13 into
    // 21:13. From 345600000 on it is a point in time of its own, here exactly 4000 days after
    // 1970-01-01, a Sunday, which is wday 0. A negative value is ignored: the seconds stay 20.
    const struct {
        const char* expression;
        const char* result;
    } cases[] = {
        {"system.time()", "1700000000"},
        {"var t = system.date(''); [t.year, t.month, t.day, t.hours, t.minutes, t.seconds, t.wday, t.milliseconds].join()",
         "2023,11,14,22,13,20,2,250"},
        {"var t = system.date('', 3600); [t.day, t.hours, t.minutes].join()", "14,21,13"},
        {"var t = system.date('', 345599999); [t.year, t.month].join()", "2012,12"},
        {"var t = system.date('', 345600000); [t.year, t.month, t.day, t.wday].join()", "1980,12,14,0"},
        {"var t = system.date('', -5); t.seconds", "20"},
        {"system.timeZone()", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.expression), c.result) << c.expression;
}

TEST_F(script_data_natives, table_handles) {
    create_domain({str("pbx.example")});
    std::string domain = std::to_string(find_domain(str("pbx.example")));
    // The table natives take their table from the name property of the object they are called on.
    // Copying the functions to a plain object with a name is therefore enough to make a handle.
    ASSERT_TRUE(run("var t = {name: 'domains'}; for (var k in system) if (k.indexOf('table') == 0) t[k] = system[k];"
                    "var w = {name: 'weblogin'}; w.tableGet = system.tableGet;"
                    "var b = {name: 'billcdr'}; b.tableCount = system.tableCount; b.tableSearch = system.tableSearch;"));
    // The order matters: tableSet and tableSetTemp change the row that later searches look for.
    // system itself is no handle, so the same call on it yields nothing. Searches take pairs of
    // field and value; a field without its value, a number as the value or seven arguments match
    // no row. After the temporary rename domainGet still finds the domain as pbx.example. In
    // globalNumber the leading 0 gives way to +49, so 0301234 becomes +49301234.
    const struct {
        std::string expression;
        std::string result;
    } cases[] = {
        {"t.tableGet(" + domain + ", 'name')", "pbx.example"},
        {"system.tableGet(" + domain + ", 'name')", ""},
        {"t.tableHas(" + domain + ") + ',' + t.tableHas(0) + ',' + t.tableHas(999)", "true,false,false"},
        {"t.tableSet(" + domain + ", 'display', 'Example') === t", "true"},
        {"t.tableGet(" + domain + ", 'display')", "Example"},
        {"t.tableSetTemp(" + domain + ", 'name', 'temp.example') === t", "true"},
        {"t.tableCount()", "1"},
        {"t.tableCount('name', 'temp.example')", "1"},
        {"t.tableCount('name')", "0"},
        {"t.tableCount('name', 'temp.example', 'display', 'Example')", "1"},
        {"JSON.stringify(t.tableSearch())", "[" + domain + "]"},
        {"JSON.stringify(t.tableSearch('name', 'temp.example', 'display', 'Example'))", "[" + domain + "]"},
        {"JSON.stringify(t.tableSearch('name', 3))", "[]"},
        {"JSON.stringify(t.tableSearch(1, 2, 3, 4, 5, 6, 7))", "[]"},
        {"w.tableGet(1, 'name')", ""},
        {"b.tableCount('a', 'b', 'c', 'd')", "0"},
        {"system.domainGet('', '*')", "0"},
        {"system.domainGet('pbx.example', '*')", domain},
        {"system.domainGet(" + domain + ", 'display')", "Example"},
        {"system.findUser('" + domain + "', 'x')", "0"},
        {"system.globalNumber('0301234', '49', '30')", "+49301234"},
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.expression.c_str()), c.result) << c.expression;
    EXPECT_NE(log.text().find("Table weblogin not found"), std::string::npos);
    ASSERT_TRUE(run("system.domainSet('pbx.example', 'display', 'Stored')"));
    EXPECT_EQ(memory_table(table_id::domains).get(std::stoi(domain), str("display")), "Stored");
    EXPECT_EQ(value("var id = t.tableAddRow(false); t.tableRemoveRow(id); t.tableHas(id)"), "false");
}

// The rightmost character that differs decides. 99990100 is below 00000101 because 0 is less than
// 1 in the last place; 19990101 is not below 20000101, as the last four places agree and then 9
// meets 0. The values with letters, abc and x0101, come out as below.
TEST(below_limit, compares_from_the_right) {
    const struct {
        const char* value;
        const char* limit;
        bool below;
    } cases[] = {
        {"abc", "20240101", true},          {"20240101", "20240101", false}, {"99990100", "00000101", true},
        {"00000102", "99990101", false},    {"19990101", "20000101", false},  {"20010101", "20000101", false},
        {"x0101", "20000101", true},
    };
    for (const auto& c : cases) EXPECT_EQ(below_limit(str(c.value), str(c.limit)), c.below) << c.value << " " << c.limit;
}

TEST_F(script_data_natives, rest_calls_with_a_login_of_their_own) {
    create_domain({str("pbx.example")});
    // The count is compared after the calls: the login made for a call must be gone when it
    // returns.
    size_t logins = session_map().size();
    set_log_level(log_category::script, str("8"));
    EXPECT_NE(value("system.restApi({path: '/rest/system/domains'})").find("pbx.example"), std::string::npos);
    EXPECT_EQ(value("system.restApi({path: '/rest/system/no-such-resource'})"), "");
    // A bare path is not accepted in place of the options object. String() makes the undefined
    // result visible as text.
    EXPECT_EQ(value("String(system.restApi('/rest/system/domains'))"), "undefined");
    EXPECT_EQ(session_map().size(), logins);
    ASSERT_TRUE(run("system.restApi({method: 'POST', path: '/rest/system/no-such-resource',"
                    "  body: JSON.stringify({name: 'n', password: 'hush-hush', api_key: 'k9'})})"));
    std::string logged;
    // The request body may be in an entry's attachment and not in its text, so both are searched
    // for the password and the key.
    for (const log_entry& e : global_log().entries) logged += std::string(e.text.view()) + " " + std::string(e.attachment.view()) + "\n";
    EXPECT_NE(logged.find("REST API: POST /rest/system/no-such-resource"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"password\":\"********\""), std::string::npos) << logged;
    EXPECT_EQ(logged.find("hush-hush"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("k9"), std::string::npos) << logged;
    EXPECT_EQ(session_map().size(), logins);
}

TEST_F(script_data_natives, usage_histories_and_the_pbx_address) {
    EXPECT_EQ(value("var r = system.resource('system', 'calls_global'); r.data.length + ' ' + (r.max >= 0)"), "240 true");
    // An unknown counter gives a full history of 240 zeros, not an error.
    EXPECT_EQ(value("var r = system.resource('system', 'no_such_counter');"
                    "r.data.length + ' ' + r.max + ' ' + r.data.every(function (v) { return v == 0; })"),
              "240 0 true");
    EXPECT_EQ(value("system.resource('domain', 'pbx.example', 'calls').data.length"), "240");
    // The call-quality chart, decoded by Pillow: 240 x 41 with an alpha
    // channel, the newest column holding two minutes at MOS 4.2 (opaque)
    // and one at 3.0 (half as opaque), every other pixel transparent.
    hand_wall_ms = 1709683300 * 1000ull;  // a slot began at ...3200
    // The call values are tenths of a MOS and land in row 50 minus the value: 42 in row 8, 30 in
    // row 20. The first call lasts 120 seconds and the second 60, so the alpha values are 255 and
    // 127, half of 255 cut to a whole number.
    system_mos_history().add_call(42, 1709683200, 1709683320);
    system_mos_history().add_call(30, 1709683240, 1709683300);
    ASSERT_EQ(duk_peval_string(js_context, "system.resource('system', 'mos')"), 0);
    duk_size_t size = 0;
    // The bytes belong to the engine's buffer, so they are written out before the value is popped.
    const char* png = static_cast<const char*>(duk_get_buffer_data(js_context, -1, &size));
    std::ofstream(top + "/mos.png", std::ios::binary).write(png, static_cast<std::streamsize>(size));
    duk_pop(js_context);
    // The history is shared by the process; an empty one takes its place so that these two calls
    // do not show up elsewhere.
    system_mos_history() = mos_history();
    EXPECT_EQ(run_command(std::string(debian_python3) + " -c \"from PIL import Image\n"
                          "i = Image.open('" + top + "/mos.png'); i.load(); a = i.convert('LA').getchannel('A')\n"
                          "print(i.format, i.size, a.getpixel((239, 8)), a.getpixel((239, 20)),"
                          " sum(1 for v in a.getdata() if v))\" 2>&1"),
              "PNG (240, 41) 255 127 2\n");
    EXPECT_EQ(value("typeof system.pbxAddress({})"), "string");
    EXPECT_EQ(value("try { system.pbxAddress(3) } catch (e) { e.name }"), "TypeError");
    EXPECT_EQ(value("typeof system.macInfo()"), "string");
}

TEST_F(script_data_natives, only_a_waiting_request_takes_a_script_answer) {
    http_request& other = connection_map()[7001];
    http_request& guest = connection_map()[7002];
    guest.answer_deferred = true;
    // None of the four calls may answer: 7001 is not waiting, 7003 does not exist, '7002' is a
    // string where a number is wanted, and 5 is no text. They are ignored without an exception, so
    // the script still succeeds.
    ASSERT_TRUE(run("system.guestLoginCallback(7001, '{\"a\":1}'); system.guestLoginCallback(7003, '{}');"
                    "system.guestLoginCallback('7002', '{}'); system.guestLoginCallback(7002, 5);"));
    EXPECT_EQ(other.last_reply, "");
    EXPECT_EQ(guest.last_reply, "");
    ASSERT_TRUE(run("system.guestLoginCallback(7002, '{\"token\":\"t\"}')"));
    EXPECT_EQ(guest.last_reply, "{\"token\":\"t\"}");
    EXPECT_FALSE(guest.answer_deferred);
    // The first answer cleared answer_deferred, so a second one finds no waiting request and the
    // reply stays.
    ASSERT_TRUE(run("system.guestLoginCallback(7002, '{\"second\":1}')"));
    EXPECT_EQ(guest.last_reply, "{\"token\":\"t\"}");
    connection_map().erase(7001);
    connection_map().erase(7002);
}

TEST_F(script_data_natives, account_settings_agents_and_caller_ids) {
    create_domain({str("pbx.example")});
    create_domain({str("other.example")});
    int32_t domain = find_domain(str("pbx.example")), other = find_domain(str("other.example"));
    int32_t a40 = account_world::extension(domain, "40"), a41 = account_world::extension(domain, "41");
    int32_t o40 = account_world::extension(other, "40");
    int32_t group = create_user(domain, 0, {str("73")}, str("acds"), true, false).to_int();
    // The group gets its settings row by hand: the id of the new acds row is stored in the users
    // table. Its agents are listed as 41 before 40, to show below that the result is sorted by
    // account id.
    memory_table(table_id::users).set(group, str("id"), str(account_world::row(table_id::acds, {{"all_agents", "41 40"}}), 0),
                                      db_write::none);
    // Both domains have an extension 40; the different names show which of the two a lookup
    // reached.
    for (auto [account, first] : {std::pair{a40, "Ann"}, std::pair{o40, "Olga"}})
        set_account_settings(account, str("first_name"), str(first));
    set_account_settings(a40, str("eani"), str("+4930111"));
    const std::string a = std::to_string(a40), o = std::to_string(o40), g = std::to_string(group);
    // A quoted '40' is looked up as an alias within the domain, a number as an account id. agents
    // gives an array for the group and an empty text for an extension.
    const struct {
        std::string expression;
        std::string result;
    } cases[] = {
        {"system.accountGet('pbx.example', '40', 'alias-name')", "40"},
        {"system.accountGet('pbx.example', " + a + ", 'first_name')", "Ann"},
        {"system.accountGet('other.example', " + o + ", 'first_name')", "Olga"},
        // A number is an account id only in its own domain.
        {"system.accountGet('pbx.example', " + o + ", 'first_name')", ""},
        {"system.accountGet('pbx.example', " + o + ", 'type')", ""},
        {"system.accountGet('pbx.example', '40', 'type')", "extensions"},
        {"system.accountGet('pbx.example', '40', 'eani-number')", "+4930111"},
        {"system.accountGet('pbx.example', '40', 'eani-name')", std::string(account_display_name(a40).view())},
        {"system.accountGet('pbx.example', '41', 'eani-number')", ""},
        {"JSON.stringify(system.accountGet('pbx.example', '73', 'agents'))",
         "[" + std::to_string(std::min(a40, a41)) + "," + std::to_string(std::max(a40, a41)) + "]"},
        {"system.accountGet('pbx.example', " + g + ", 'agents') instanceof Array", "true"},
        {"system.accountGet('pbx.example', '40', 'agents')", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.expression.c_str()), c.result) << c.expression;
    // Without this the eani-name case above could pass by comparing two empty texts.
    EXPECT_NE(account_display_name(a40), str());

    // accountSet goes through the validating path: a reused password is refused.
    ctrl_write_registry(setting_password_history, str("4"), false);
    // The second call names the account of the other domain by its id and must change nothing, so
    // Olga keeps her name. The last call goes back to the first password, which is still in the
    // history, so second-Secret2 remains. Neither refusal throws into the script.
    ASSERT_TRUE(run("system.accountSet('pbx.example', '40', 'first_name', 'Anna');"
                    "system.accountSet('pbx.example', " + o + ", 'first_name', 'Nobody');"
                    "system.accountSet('pbx.example', '40', 'password', 'first-Secret1');"
                    "system.accountSet('pbx.example', '40', 'password', 'second-Secret2');"
                    "system.accountSet('pbx.example', '40', 'password', 'first-Secret1');"));
    EXPECT_EQ(value("system.accountGet('pbx.example', '40', 'first_name')"), "Anna");
    EXPECT_EQ(value("system.accountGet('other.example', '40', 'first_name')"), "Olga");
    EXPECT_EQ(value("system.accountGet('pbx.example', '40', 'password')"), "second-Secret2");
}

TEST_F(script_data_natives, accounts_from_csv_only_on_a_system_without_extensions) {
    create_domain({str("pbx.example")});
    create_domain({str("other.example")});
    int32_t domain = find_domain(str("pbx.example")), other = find_domain(str("other.example"));
    // The bare string creates nothing, as account 49 shows; the CSV has to come in the csv
    // property of an object. It names no domain, and the accounts go to pbx.example, the first one
    // created.
    ASSERT_TRUE(run("system.createAccounts('type,alias\\nextensions,49\\n');"
                    "system.createAccounts({csv: 'type,alias,first_name\\nextensions,50,Eve\\nextensions,51,Max\\n'});"));
    EXPECT_EQ(find_account(domain, str("49")), 0);
    int32_t eve = find_account(domain, str("50"));
    ASSERT_NE(eve, 0);
    EXPECT_EQ(account_domain(eve), domain);
    EXPECT_NE(find_account(domain, str("51")), 0);
    EXPECT_EQ(find_account(other, str("50")), 0);
    EXPECT_EQ(value("system.accountGet('pbx.example', '50', 'first_name')"), "Eve");
    // The same form that worked before is now refused, because extensions 50 and 51 exist.
    ASSERT_TRUE(run("system.createAccounts({csv: 'type,alias\\nextensions,52\\n'});"));
    EXPECT_EQ(find_account(domain, str("52")), 0);
    EXPECT_EQ(memory_table(table_id::extensions).row_count(), 2);
}

// dropStats deletes from the front while the cell is below the limit: at
// most 25 rows a call, a cell equal to the limit stops it.
TEST_F(script_data_natives, old_statistics_rows_are_dropped_from_the_front) {
    set_log_level(log_category::general, str("9"));
    disk_table& hours = disk_table_of(table_id::gstath);
    // 27 rows below the limit, one equal to it and one behind that make 29. The first call takes
    // 25 and leaves 4, the second takes the other 2 and stops at the equal row, and the third
    // finds nothing to drop. The last row, 19990101, is never reached.
    for (int i = 0; i < 27; ++i) account_world::disk_row(table_id::gstath, {{"hour", "abc"}});
    int32_t equal = account_world::disk_row(table_id::gstath, {{"hour", "20240101"}});
    account_world::disk_row(table_id::gstath, {{"hour", "19990101"}});
    int32_t login = account_world::disk_row(table_id::weblogin, {{"time", "1"}});
    const struct {
        const char* call;
        uint32_t left;
        const char* logged;
    } steps[] = {
        {"system.dropStats('gstath', 'hour', '20240101')", 4, "Dropped 25 records in table gstath"},
        {"system.dropStats('gstath', 'hour', '20240101')", 2, "Dropped 2 records in table gstath"},
        {"system.dropStats('gstath', 'hour', '20240101')", 2, ""},
        {"system.dropStats('no_such_table', 'hour', '20240101')", 2, ""},
    };
    for (const auto& s : steps) {
        // The log is emptied before each step, or the message of an earlier call would satisfy or
        // spoil the check.
        clear_log();
        ASSERT_TRUE(run(s.call)) << s.call;
        EXPECT_EQ(hours.size(), s.left) << s.call;
        if (*s.logged)
            EXPECT_NE(log.text().find(s.logged), std::string::npos) << s.call << "\n" << log.text();
        else
            EXPECT_EQ(log.text().find("Dropped"), std::string::npos) << s.call << "\n" << log.text();
    }
    EXPECT_EQ(hours.first(), equal);
    // The same call works on another table: from the right, 1 is compared with the 4 of 2024 and
    // is below it, so the row goes.
    ASSERT_TRUE(run("system.dropStats('weblogin', 'time', '2024')"));
    EXPECT_FALSE(disk_table_of(table_id::weblogin).exists(login));
}
