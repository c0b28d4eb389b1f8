// The natives of "console", "JSON" and "system" that this host offers:
// log lines, JSON, random values, timers on the hand clock, settings,
// reload and version, the statistics, and what a trunk's context lacks.
#include <gtest/gtest.h>

#include <set>

#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "core/timer.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_memory.h"
#include "script/natives/timer_natives.h"
#include "script_fixture.h"
#include "system/memory_report.h"
#include "system/process.h"
#include "system/resource_usage.h"

namespace {

// Fixture for natives called from a running host: SetUp puts the clock under the test's control,
// starts the main context and empties the log, so that each test compares only the lines it causes
// itself.
class script_natives : public script_host {
protected:
    void SetUp() override {
        // The clock is switched before the host starts, so timers set by a script are measured
        // against hand_clock_ns, which the tests advance by hand.
        use_hand_clock();
        script_host::SetUp();
        js_init();
        // lines() returns the text logged so far and empties the log, so calling it here drops the
        // start-up output.
        lines();
    }
    void TearDown() override {
        // Some tests end with timers still armed, one of them with ten thousand. They are taken
        // off the queue before the host they call into is torn down.
        http_thread_queue.disarm_all();
        script_host::TearDown();
    }
    // Tells only whether the text ran without failing; value() is the one that returns a result.
    // Variables declared here stay global and can be read by a later value().
    static bool run(const char* text) { return js_run_rest_script(str(text)); }
};

}  // namespace

TEST_F(script_natives, console_log_and_trace) {
    // A leading number is the level and the remaining strings are joined by a space. Where a
    // number stands in place of a string, the call throws a plain string: an Error object would
    // read "Error: ..." through String(e). An unknown category of console.trace falls back to
    // SCRIPT, and a trace without text logs nothing.
    const struct {
        const char* call;
        std::string logged;
        std::string result;
    } cases[] = {
        {"console.log(3, 'a', 'b')", "a b\n", "undefined"},
        {"console.log('x')", "x\n", "undefined"},
        {"console.log('a', 3)", "", "console.log without string argument"},
        {"console.log(7, 'quiet')", "", "undefined"},
        {"console.trace('SCRIPT', 3, '', 'traced', 'att')", "traced\n", "undefined"},
        {"console.trace('sip', 3, '', 'lower case is SCRIPT')", "lower case is SCRIPT\n", "undefined"},
        {"console.trace('SIP', 3, '', 'in SIP')", "", "undefined"},
        {"console.trace('SCRIPT', 3, '')", "", "undefined"},
    };
    // At level 5 the calls with level 3 pass and the one with level 7 is dropped without an error.
    set_log_level(log_category::script, str("5"));
    for (const auto& c : cases) {
        // Both outcomes become the value of the try statement: String() turns a normal return into
        // "undefined", and the catch branch yields the thrown text.
        std::string text = std::string("try { String(") + c.call + ") } catch (e) { String(e) }";
        EXPECT_EQ(value(text.c_str()), c.result) << c.call;
        EXPECT_EQ(lines(), c.logged) << c.call;
    }
    // A text of 70000 characters is cut to 65536 and still logged as one entry. The count of one
    // relies on lines() having emptied the log in the last round of the loop.
    std::string big = "console.log('" + std::string(70000, 'x') + "')";
    value(big.c_str());
    ASSERT_EQ(global_log().entries.size(), 1u);
    EXPECT_EQ(global_log().entries.back().text.length(), 65536);
}

TEST_F(script_natives, console_trace_reaches_the_domain_log) {
    install_accounts();
    create_domain({str("pbx.example")});
    int32_t domain = find_domain_exact(str("pbx.example"));
    // Both levels are raised, as one call is expected in two logs: the global one and that of the
    // domain. The message has level 4 and so just passes.
    set_log_level(log_category::prov, str("4"));
    set_domain_log_level(domain, log_category::prov, str("4"));
    set_domain_log_length(domain, -1);
    value("console.trace('TFTP', 4, 'pbx.example', 'provisioned', 'details')");
    ASSERT_EQ(global_log().entries.size(), 1u);
    // The script says "TFTP" but the entry is filed under prov. The third argument, a domain name,
    // has been resolved to the number of the domain.
    EXPECT_EQ(global_log().entries.back().category, static_cast<int32_t>(log_category::prov));
    EXPECT_EQ(global_log().entries.back().domain, domain);
    ASSERT_EQ(domain_log(domain).entries.size(), 1u);
    EXPECT_EQ(domain_log(domain).entries.back().attachment, str("details"));
}

TEST_F(script_natives, json_and_random) {
    // An empty range such as random(5, 5) gives 0, not its bound. randomBytes returns a Uint8Array
    // without an alphabet and a string with one, so an empty alphabet gives an empty string. The
    // last case pins the names and order of the natives on console and JSON.
    const struct {
        const char* expression;
        std::string result;
    } cases[] = {
        {"JSON.stringify({a: [1, 'x']})", "{\"a\":[1,\"x\"]}"},
        {"typeof JSON.stringify(undefined)", "undefined"},
        {"JSON.parse('{\"a\":2}').a", "2"},
        {"try { JSON.parse('{') } catch (e) { e.name }", "SyntaxError"},
        {"random(5, 5)", "0"},
        {"try { random('a', 2) } catch (e) { e.name }", "TypeError"},
        {"system.randomBytes(0).length + ':' + (system.randomBytes(0) instanceof Uint8Array)", "0:true"},
        {"system.randomBytes(16).length", "16"},
        {"/^[ab]{4}$/.test(system.randomBytes(4, 'ab'))", "true"},
        {"system.randomBytes(4, '')", ""},
        {"try { system.randomBytes(-1) } catch (e) { e.name }", "RangeError"},
        {"try { system.randomBytes('x') } catch (e) { e.name }", "TypeError"},
        {"try { system.randomBytes(2, 5) } catch (e) { e.name }", "TypeError"},
        {"Object.keys(console).join() + '|' + Object.keys(JSON).join()", "log,trace|stringify,parse"},
    };
    // Makes the bare name random that two of the cases call, so it has to run before the loop.
    EXPECT_TRUE(run("var random = system.random;"));
    for (const auto& c : cases) EXPECT_EQ(value(c.expression), c.result) << c.expression;
    std::set<std::string> seen;
    // The upper bound is excluded: ten values, 0 to 9. With even draws, the chance that 300 of
    // them miss one value is about 2 in 10 to the 13th, so the test does not fail by chance in
    // practice.
    for (int i = 0; i < 300; ++i) seen.insert(value("system.random(0, 10)"));
    EXPECT_EQ(seen, (std::set<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(script_natives, timers_on_the_hand_clock) {
    EXPECT_EQ(js_statistics(), str("{}"));
    EXPECT_TRUE(run("var fired = []; var a = system.setTimeout(function () { fired.push('a'); }, 1.9);"
                    "var b = system.setTimeout(function () { fired.push('b'); }, 5);"
                    "var c = system.setTimeout(function () { fired.push('c'); }, '5');"));
    // Ids start at 1, so a valid id is true in a condition. The delay '5' is a string and is
    // refused: the call returns undefined and uses up no timer.
    EXPECT_EQ(value("a + ',' + b + ',' + c"), "1,2,undefined");
    EXPECT_EQ(js_statistics(), str("{\"jsTimeouts\":2}"));
    str report = get_meminfo();
    EXPECT_GE(report.find(str("\"script\":{\"jsTimeouts\":2}")), 0) << report.view();
    // One millisecond is enough for the delay of 1.9, whose fraction is dropped; the timer of 5 ms
    // is not yet due.
    hand_clock_ns += 1000000;
    run_due_timers(http_thread_queue);
    EXPECT_EQ(value("fired.join()"), "a");
    // Clearing an unknown id or a string does nothing and raises no error, so the script as a
    // whole succeeds.
    EXPECT_TRUE(run("system.clearTimeout(b); system.clearTimeout(99); system.clearTimeout('x');"));
    // Now at 11 ms, past the 5 ms of timer b, so b would have fired had it not been cleared.
    hand_clock_ns += 10000000;
    run_due_timers(http_thread_queue);
    EXPECT_EQ(value("fired.join()"), "a");
    EXPECT_EQ(js_statistics(), str("{}"));
    // A timer set by a timer's function keeps the name of the first.
    store("t.js", "system.setTimeout(function () { names = []; system.setTimeout(function () {"
                  " throw new Error('late'); }, 0); }, 0);");
    js_load_script(js_context, str("t.js"));
    // One call runs both timers: the inner one is set with delay 0 while the outer function runs
    // and is therefore already due.
    run_due_timers(http_thread_queue);
    EXPECT_EQ(lines(), "Script error Timeout (t.js:1)\n");
    EXPECT_EQ(js_timer_count(), 0);
    // The function of a timer is stored in the stash only.
    EXPECT_TRUE(run("system.setTimeout(function () {}, 1000);"));
    // No script variable refers to this function, yet the timer still counts as pending.
    EXPECT_EQ(js_timer_count(), 1);
}

TEST_F(script_natives, the_ten_thousand_and_first_timer_is_refused) {
    // The loop bound and the expected "10000" are written out while the last check uses
    // js_timer_limit, so changing the limit means changing all three. ids counts true results,
    // which works because no id is 0.
    EXPECT_TRUE(run("var ids = 0; for (var i = 0; i < 10000; i++) if (system.setTimeout(function () {}, 60000)) ids++;"
                    "var last = system.setTimeout(function () {}, 60000);"));
    EXPECT_EQ(value("ids + ':' + last"), "10000:undefined");
    // The refused call returns undefined and logs one line; the timers already set stay counted.
    EXPECT_EQ(lines(), "Too many script timers\n");
    EXPECT_EQ(js_timer_count(), js_timer_limit);
}

TEST_F(script_natives, settings_reload_and_version) {
    ctrl_write_setting(setting_log_sip_register, str("true"));
    // A value is stored first, so the empty result expected below means that the setting is
    // withheld, not that it is unset.
    ctrl_write_setting(setting_pw_pass, str("0123456789abcdef0123456789abcdef"));
    // Names are matched without regard to case. Two cases throw plain strings: an unknown name
    // throws that name, and a refused write throws the value it was given. The order matters,
    // because the case that writes 'false' changes what the first two read.
    const struct {
        const char* expression;
        std::string result;
    } cases[] = {
        {"system.setting('log_sip_register')", "true"},
        {"system.setting('LOG_SIP_REGISTER')", "true"},
        {"try { system.setting('no_such_setting') } catch (e) { typeof e + ':' + e }", "string:no_such_setting"},
        {"try { system.setting('zoho_client_id', 'v') } catch (e) { e }", "v"},
        {"try { system.setting() } catch (e) { e.name }", "Error"},
        {"'[' + system.setting('zoho_client_id') + system.setting('zoho_client_secret') + ']'", "[]"},
        {"system.setting('log_sip_register', 'false'); system.setting('log_sip_register')", "false"},
        // The super administrator's credential never reaches a script.
        {"'[' + system.setting('pw_pass') + system.setting('PW_PASS') + ']'", "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.expression), c.result) << c.expression;
    // The write made by the script reached the registry itself, not just what scripts read back.
    EXPECT_EQ(ctrl_read_registry(setting_log_sip_register), str("false"));
    std::string versions = value("var v = system.version(); [v.version, v.arch, v.build].join('|')");
    EXPECT_EQ(versions, std::string(product_version()) + "|" + build_platform() + "|" + build_date());
    store("r.js", "var reloaded = (typeof reloaded == 'number' ? reloaded : 0) + 1;");
    // Both reloads succeed, but the second finds the text unchanged and does not evaluate it
    // again, so the counter stays at 1.
    EXPECT_TRUE(run("system.reload('r.js'); system.reload('r.js');"));
    EXPECT_EQ(value("reloaded"), "1");
    // Only a file that the super administrator alone stores runs: a page
    // or a text of the same content does not.
    store("r.txt", "var text_ran = true;");
    // The refusal does not throw: the calling script still succeeds, and only the log line tells
    // that the file was not run.
    EXPECT_TRUE(run("system.reload('r.txt');"));
    EXPECT_EQ(value("typeof text_ran"), "undefined");
    EXPECT_NE(lines().find("Not loading r.txt: no script file"), std::string::npos) << lines();
    // Naming the file in the manifest is enough: the same reload, with r.txt unchanged, now
    // evaluates it.
    store("manifest.json", "{\"r.txt\":1}");
    EXPECT_TRUE(run("system.reload('r.txt');"));
    EXPECT_EQ(value("typeof text_ran"), "boolean") << "named by the manifest";
}

TEST_F(script_natives, a_trunk_context_has_only_the_side_effect_free_natives) {
    duk_context* trunk = js_create_context(js_context_kind::trunk);
    // Object.keys lists properties in the order they were added, so the string pins both the set
    // of natives and their order. A new native has to be entered at its own place, and in both
    // lists if a trunk gets it too.
    duk_peval_string(trunk, "Object.keys(system).join()");
    std::string crypto = "createHmac,createCipher,createSign";
    // Five digests with four steps each give twenty names, from cryptoMd5Construct to
    // cryptoSha512Destruct.
    for (const char* group : {"Md5", "Sha1", "Sha256", "Sha384", "Sha512"})
        for (const char* step : {"Construct", "Update", "Digest", "Destruct"})
            crypto += std::string(",crypto") + group + step;
    const std::string sip = "parseSipContact,parseSipUri,parseSipRoute";
    EXPECT_EQ(duk_get_string(trunk, -1), "randomBytes,random," + crypto + "," + sip +
                                             ",version,format,decodeDataUrl,encodeDataUrl,encodeCSV,time,date,"
                                             "timeZone,domainGlobalNumber,domainLocalNumber,globalNumber,"
                                             "localNumber,saxWrite");
    // duk_peval_string left its result on the trunk's stack; the pop restores the balance, and the
    // string read from it is not used afterwards.
    duk_pop(trunk);
    // The main context adds what a trunk must not have, such as timers, settings, canvases, files,
    // tables and outgoing requests. The crypto and SIP groups are the same in both.
    EXPECT_EQ(value("Object.keys(system).join()"),
              "randomBytes,random,setTimeout,clearTimeout," + crypto +
                  ",setting,pngCreate,pngDestruct,pngSize,pngColor,pngFill,pngInsert,pngSerialize,pngDonut,"
                  "pngGraph,pngFont,pngWrite,reload," +
                  sip +
                  ",version,readFile,writeFile,deleteFile,"
                  "hasAudioFile,addAudioFile,format,decodeDataUrl,encodeDataUrl,encodeCSV,MySQLEncode,time,date,"
                  "timeZone,tableAddRow,tableRemoveRow,tableGet,tableHas,tableSet,tableSetTemp,tableCount,"
                  "tableSearch,dropStats,domainGet,domainSet,accountGet,accountSet,domainGlobalNumber,"
                  "domainLocalNumber,globalNumber,localNumber,saxWrite,findUser,invalidateCache,createAccounts,"
                  "http,MySQLQuery,email,parseEmailAdr,lang,getPage,resource,macInfo,pbxAddress,restApi,"
                  "guestLoginCallback,pnpFile,generateCsr,parseKey,importCertificate,certificateValidity,"
                  "defaultCertificate,hasCertificate,deleteCertificate,getIP,httpRepresentation,setLocation");
}

TEST_F(script_natives, the_memory_counter_shows_the_heap_in_kib) {
    // More than 1024 bytes in use means that the shifted value is at least 1, so a counter that
    // was never written could not pass as 0.
    ASSERT_GT(js_memory_bytes, 1024);
    resource_usage_do_tick();
    int32_t series[usage_slot_count];
    usage_counter(usage_counter_id::memory_javascript).series(clock_ns(), series);
    // The newest sample is in the last slot. The shift by 10 rounds down to whole KiB: 1049000
    // bytes, for example, show as 1024.
    EXPECT_EQ(series[usage_slot_count - 1], static_cast<int32_t>(js_memory_bytes >> 10));
}
