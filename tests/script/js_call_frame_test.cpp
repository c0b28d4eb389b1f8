// The script call frame in its three forms, its reports and its catch-all,
// the REST script, and the value helpers between str and the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "script_fixture.h"

namespace {

// Calls functions of the script's system object from C++ and compares what they deliver and what
// they log. call() drives js_call_system with a fixed label and argument, and the tests install
// the functions through a stored file or a REST script. lines() hands over the log text gathered
// since its last call, so it has to be read between steps that are judged apart. js_context is one
// global engine, so a value left on its stack by one call would be seen by the next.
class script_frame : public script_host {
protected:
    void SetUp() override {
        script_host::SetUp();
        js_init();
        lines();
    }
    // Calls system.NAME in the form with one string argument; the result's
    // text, or "-" when nothing was delivered.
    static std::string call(js_call_form form, const char* name) {
        std::string result = "-";
        js_call_system(
            js_context, {str(), str("Test %s"), str("testLabel"), "JavaScript threw error for test"}, form, name,
            [](duk_context* ctx) {
                // The callback pushes the arguments and returns how many it pushed.
                js_push_str(ctx, str("arg"));
                return 1;
            },
            [&](duk_context* ctx) { result = duk_safe_to_string(ctx, -1); });
        return result;
    }
};

}  // namespace

TEST_F(script_frame, the_three_forms_over_missing_throwing_and_defined_functions) {
    store("f.js",
          "system.echo = function (a) { return this === system ? 'm:' + a : 'f:' + a; };\n"
          "system.fails = function () {\n throw new Error('no'); };\n"
          "system.plain = function () { throw 'no'; };\n");
    js_load_script(js_context, str("f.js"));
    const struct {
        js_call_form form;
        const char* name;
        std::string result;
        std::string logged;
    } cases[] = {
        {js_call_form::function, "absent", "-", ""},
        {js_call_form::method, "absent", "-", "Script error testLabel (undefined:undefined)\n"},
        {js_call_form::function, "echo", "f:arg", ""},
        {js_call_form::method, "echo", "m:arg", ""},
        {js_call_form::function, "fails", "-", "Script error testLabel (f.js:3)\n"},
        {js_call_form::method, "plain", "-", "Script error testLabel\n"},
        // An event handler the script leaves out is no error; one it has
        // runs as a method and its failure is one.
        {js_call_form::handler, "absent", "-", ""},
        {js_call_form::handler, "echo", "m:arg", ""},
        {js_call_form::handler, "plain", "-", "Script error testLabel\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.form, c.name), c.result) << c.name;
        std::string logged = lines();
        // An empty text is a prefix of any log, so the silent cases need an exact comparison; the
        // others compare only the start, since more text may follow the position.
        if (c.logged.empty()) {
            EXPECT_EQ(logged, "") << c.name;
        } else {
            EXPECT_EQ(logged.rfind(c.logged, 0), 0u) << c.name << ": " << logged;
        }
    }
    // Without system.emit the data is not built and nothing is logged.
    int built = 0;
    EXPECT_FALSE(js_emit(js_context, {str(), str("Emit x"), str("Calls x"), "JavaScript threw error for emit x"},
                         str("x"), [&](duk_context* ctx) {
                             ++built;
                             duk_push_object(ctx);
                             return 1;
                         }));
    EXPECT_EQ(built, 0);
    EXPECT_EQ(lines(), "");
    // seen is assigned without var and so becomes a global that value() can read; 'x' + 'object'
    // gives xobject.
    EXPECT_TRUE(js_run_rest_script(str("system.emit = function (n, d) { seen = n + typeof d; };")));
    EXPECT_TRUE(js_emit(js_context, {str(), str("Emit x"), str("Calls x"), "JavaScript threw error for emit x"},
                        str("x"), [](duk_context* ctx) {
                            duk_push_object(ctx);
                            return 1;
                        }));
    EXPECT_EQ(value("seen"), "xobject");
    EXPECT_EQ(duk_get_top(js_context), 0);
}

TEST_F(script_frame, a_system_replaced_by_undefined_hits_the_catch_all_and_the_engine_goes_on) {
    // kept holds the object, so that the last step can put the same system back.
    EXPECT_TRUE(js_run_rest_script(str("var kept = system; system = undefined;")));
    // The function form reads the function outside a protected call; the
    // method form's read is part of its protected call.
    EXPECT_EQ(call(js_call_form::function, "echo"), "-");
    EXPECT_EQ(lines(), "JavaScript threw error for test\n");
    EXPECT_EQ(call(js_call_form::method, "echo"), "-");
    EXPECT_EQ(lines(), "Script error testLabel (undefined:undefined)\n");
    EXPECT_EQ(duk_get_top(js_context), 0);
    EXPECT_TRUE(js_run_rest_script(str("system = kept; system.echo = function (a) { return a + '!'; };")));
    EXPECT_EQ(call(js_call_form::function, "echo"), "arg!");
}

TEST_F(script_frame, rest_scripts) {
    value("delete filename");  // a script file an earlier case of the process loaded
    const struct {
        const char* text;
        bool result;
        std::string logged;
    } cases[] = {
        {"var r = 1;", true, ""},
        {"var = ;", false, "Compilation failed: SyntaxError"},
        {"throw 'x';", false, "Script error Load script\n"},
        {"\nthrow new RangeError('x');", false, "Script error Load script (script:2)\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(js_run_rest_script(str(c.text)), c.result) << c.text;
        std::string logged = lines();
        EXPECT_EQ(logged.rfind(c.logged, 0), 0u) << c.text << ": " << logged;
        if (c.logged.empty()) {
            EXPECT_EQ(logged, "");
        }
    }
    EXPECT_EQ(value("r"), "1");
    // Running a REST script leaves no filename global behind, though its reports name the source
    // as script.
    EXPECT_EQ(value("typeof filename"), "undefined");
}

TEST_F(script_frame, value_helpers) {
    duk_context* ctx = js_context;
    duk_peval_string(ctx, "({s: 'text', n: 3.9, m: -3.9, nan: NaN, big: 1e12, u: undefined, t: true, "
                          "b: new Uint8Array([65, 0, 66]), d: new DataView(new Uint8Array([1, 2, 3]).buffer, 1)})");
    // Numbers are cut towards zero (3.9 to 3, -3.9 to -3), NaN becomes 0 and 1e12 stops at
    // 2147483647; values that are not numbers give the default, here -1. For text the default
    // stands in only for a property that is absent: u is present but undefined and yields an empty
    // text.
    const struct {
        const char* name;
        int32_t as_int;
        std::string as_text;  // js_prop_str_or with the default "dflt"
    } cases[] = {
        {"s", -1, "text"}, {"n", 3, ""},     {"m", -3, ""},      {"nan", 0, ""}, {"big", 2147483647, ""},
        {"u", -1, ""},     {"t", -1, ""},    {"b", -1, ""},      {"none", -1, "dflt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(js_prop_int_or(ctx, -1, c.name, -1), c.as_int) << c.name;
        EXPECT_EQ(std::string(js_prop_str_or(ctx, -1, c.name, str("dflt")).view()), c.as_text) << c.name;
    }
    EXPECT_TRUE(js_prop_bool_or(ctx, -1, "t", false));
    EXPECT_TRUE(js_prop_bool_or(ctx, -1, "n", true));
    EXPECT_EQ(js_prop_bytes(ctx, -1, "b"), str("A\0B", 3));
    // The view starts at byte 1 of its three-byte buffer, so only the bytes 2 and 3 belong to it.
    EXPECT_EQ(js_prop_bytes(ctx, -1, "d"), str("\2\3", 2));
    EXPECT_EQ(js_prop_text_or_bytes(ctx, -1, "s"), str("text"));
    js_set_prop_str(ctx, -1, "w", str("x\0y", 3));
    js_set_prop_int(ctx, -1, str("i"), 7);
    js_set_prop_bool(ctx, -1, "f", false);
    js_set_prop_number(ctx, -1, "h", 0.5);
    EXPECT_EQ(js_prop_str(ctx, -1, "w"), str("x\0y", 3));
    EXPECT_EQ(js_prop_int_or(ctx, -1, "i", 0), 7);
    EXPECT_FALSE(js_prop_bool_or(ctx, -1, "f", true));
    duk_pop(ctx);
    js_push_str(ctx, str());
    EXPECT_TRUE(duk_is_string(ctx, -1));
    EXPECT_EQ(js_value_str(ctx, -1), str());
    js_push_str_bytes(ctx, str());
    EXPECT_TRUE(duk_is_buffer_data(ctx, -1));
    EXPECT_EQ(duk_get_length(ctx, -1), 0u);
    js_push_str_array(ctx, {str("a"), str("b")});
    js_push_int_array(ctx, {1, -2});
    // The encoder replaces the value at its index by its JSON text, so the int array at the top is
    // now a string and the string array stays at -2.
    duk_json_encode(ctx, -1);
    EXPECT_STREQ(duk_get_string(ctx, -1), "[1,-2]");
    duk_json_encode(ctx, -2);
    EXPECT_STREQ(duk_get_string(ctx, -2), "[\"a\",\"b\"]");
    duk_push_int(ctx, 5);
    EXPECT_EQ(js_value_str(ctx, -1), str()) << "a number is no text";
    EXPECT_EQ(js_value_str(ctx, 40), str()) << "past the top";
    duk_set_top(ctx, 0);
    // A string where bytes are wanted throws a TypeError into the script.
    duk_push_c_function(
        ctx, [](duk_context* c) -> duk_ret_t {
            js_value_bytes(c, 0);
            return 0;
        },
        1);
    duk_put_global_string(ctx, "bytesOf");
    EXPECT_EQ(value("try { bytesOf('s'); 'no' } catch (e) { e.name }"), "TypeError");
    EXPECT_EQ(value("try { bytesOf(new Uint8Array(2)); 'ok' } catch (e) { e.name }"), "ok");
}
