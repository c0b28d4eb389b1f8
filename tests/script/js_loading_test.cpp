// Loading script files: the start-up list and the manifest's order, the
// text cache with the off hook, compilation and run errors with their two
// forms, the global "filename", and the system's copy as the only source.
#include <gtest/gtest.h>

#include "script/js_host.h"
#include "script_fixture.h"

namespace {

// A suite of its own over script_host with no set-up added: each test calls js_init itself, so
// files can be stored before the host starts.
class script_loading : public script_host {};

}  // namespace

TEST_F(script_loading, start_scripts_then_the_manifest_in_name_order) {
    store("polyfills.js", "var order = 'p';");
    store("stats.js", "order += 's';");
    // The manifest names b.js before a.js, so following the order of its keys would give "psba".
    // The absent missing.js is passed over without a log line.
    store("manifest.json", "{\"b.js\":1,\"a.js\":1,\"missing.js\":1}");
    store("a.js", "order += 'a';");
    store("b.js", "order += 'b';");
    js_init();
    EXPECT_EQ(value("order"), "psab");
    EXPECT_EQ(value("filename"), "b.js");
    duk_context* first = js_context;
    // A second js_init keeps the running context. The pointer shows this; the string alone would
    // also come out as "psab" from a fresh context.
    js_init();
    EXPECT_EQ(js_context, first);
    EXPECT_EQ(value("order"), "psab");
    EXPECT_EQ(lines(), "");
}

TEST_F(script_loading, the_cache_and_the_off_hook) {
    js_init();
    js_load_script(js_context, str("x.js"));
    EXPECT_EQ(value("typeof runs"), "undefined") << "a missing file is not evaluated";
    // "var runs" keeps the value of an existing global, so each evaluation adds one. "offs" is
    // assigned without var inside the hook and so becomes a global that value() can read.
    store("x.js", "var runs = (typeof runs == 'number' ? runs : 0) + 1;"
                  "system.off = function () { offs = (typeof offs == 'number' ? offs : 0) + 1; };");
    js_load_script(js_context, str("x.js"));
    js_load_script(js_context, str("x.js"));
    EXPECT_EQ(value("runs"), "1");
    EXPECT_EQ(value("typeof offs"), "undefined");
    store("x.js", "");
    js_load_script(js_context, str("x.js"));
    js_load_script(js_context, str("x.js"));
    EXPECT_EQ(value("offs"), "1") << "the off hook runs once before the changed (empty) text";
    EXPECT_EQ(value("runs"), "1");
    // The same name in another context is cached apart.
    duk_context* trunk = js_create_context(js_context_kind::trunk);
    // The trunk loads this text first. With one cache entry per name, the load into js_context
    // would count as unchanged and runs would stay 1.
    store("x.js", "var runs = 7;");
    js_load_script(trunk, str("x.js"));
    js_load_script(js_context, str("x.js"));
    EXPECT_EQ(value("runs"), "7");
}

TEST_F(script_loading, errors_are_logged_once_per_text) {
    js_init();
    lines();
    // The cases share one file name and depend on their order: the fourth text only installs a
    // throwing hook, and its error appears when the fifth replaces it. A thrown string carries no
    // position, hence the form without file and line.
    const struct {
        const char* text;
        std::string line;
    } cases[] = {
        {"var = ;", "Compilation for e.js failed: SyntaxError"},
        {"throw 'plain';", "Script error Load e.js\n"},
        {"\n\nthrow new Error('x');", "Script error Load e.js (e.js:3)\n"},
        {"system.off = function () { throw new TypeError('t'); };", ""},
        {"1;", "Script error Turn off e.js (e.js:1)\n"},
    };
    for (const auto& c : cases) {
        store("e.js", c.text);
        js_load_script(js_context, str("e.js"));
        std::string logged = lines();
        // rfind from position 0 is a prefix test, so the engine's own wording after "SyntaxError"
        // does not matter.
        EXPECT_EQ(logged.rfind(c.line, 0), 0u) << c.text << ": " << logged;
        // A text that failed is remembered like one that ran, so loading it again neither
        // evaluates nor logs.
        js_load_script(js_context, str("e.js"));
        EXPECT_EQ(lines(), "") << c.text << " again";
    }
}

TEST_F(script_loading, only_the_system_copy_is_evaluated) {
    js_init();
    store("d.js", "var copy = 'system';");
    js_reload_script(str("d.js"));
    EXPECT_EQ(value("copy"), "system");
    db_table& pages = memory_table(table_id::webpages);
    int32_t row = pages.new_row(false);
    pages.set(row, str("name"), str("d.js"), db_write::none);
    pages.set(row, str("domain"), str("1"), db_write::none);
    // Only the last write notifies, when name and domain are already in the row.
    pages.set(row, str("content"), str("var copy = 'domain';"), db_write::notify);
    js_reload_script(str("d.js"));
    EXPECT_EQ(value("copy"), "system");
}
