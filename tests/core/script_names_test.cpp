// Which names of web files a browser could run as a script or module: in
// every case, with the dots, slashes, blanks and control bytes at the end
// that a URL or a file system drops, and through escapes (an escape of an
// escape too); no other name.
#include "core/script_names.h"

#include <gtest/gtest.h>

TEST(script_names, every_spelling_of_a_script_and_nothing_else) {
    const struct {
        const char* name;
        bool script;
    } cases[] = {
        {"js/app.js", true},
        {"js/app.JS", true},
        {"js/Hook.Js", true},
        {"js/app.mjs", true},
        {"js/app.MJS", true},
        {"js/app.cjs", true},
        {"js/app.js.", true},
        {"js/app.js..", true},
        {"js/app.js/", true},
        {"js/app.js\\", true},
        {"js/app.js ", true},
        {"js/app.js./ .", true},
        {"js/app.js%2E", true},
        {"js/app%2Ejs", true},
        {"js/app%2ejs", true},
        {"js/app.js%252E", true},
        {"js/app%25252Ejs", true},
        {"js/app.js%00", true},
        {"js/app.js%20", true},
        {"js/app.j%73", true},
        {".js", true},
        {"js/app.json", false},
        {"js/app.jsx", false},
        {"js/app.js.txt", false},
        {"js/app.css", false},
        {"js/appjs", false},
        {"js/app.js%2", false},
        {"js/app.js%zz", false},
        {"js/app.htm", false},
        {"", false},
        {"js", false},
        {"manifest.json", false},
        {"js/app.js%2Ex", false},
    };
    for (const auto& k : cases) EXPECT_EQ(is_page_script(str(k.name)), k.script) << k.name;
}
