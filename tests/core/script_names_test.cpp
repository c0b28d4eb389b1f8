// Which names of web files a browser could run as a script or module: in
// every case, with the dots, slashes, blanks and control bytes at the end
// that a URL or a file system drops, and through escapes (an escape of an
// escape too); no other name.  The same spellings of documents that run
// script where a browser opens or frames them.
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

// Documents that run script where a browser opens or frames them, in the
// same spellings; pictures, style sheets, texts and sounds are none.
TEST(script_names, every_spelling_of_a_script_document_and_nothing_else) {
    const struct {
        const char* name;
        bool document;
    } cases[] = {
        {"img/badge.svg", true}, {"img/badge.SVG", true}, {"img/badge.svgz", true}, {"help.xml", true},
        {"help.XML.", true},     {"a.xsl", true},         {"a.xslt", true},         {"a.xhtml", true},
        {"a.xht", true},         {"a.html", true},        {"a.HTML/", true},        {"a.htm%2E", true},
        {"a%2Esvg", true},       {"a.sv%67", true},       {"a.shtml", true},        {"a.mht", true},
        {"a.mhtml", true},       {"a.svg%2500", true},    {"img/logo.png", false},  {"css/client.css", false},
        {"notes.txt", false},    {"ring.wav", false},     {"a.svg.png", false},     {"a.xmlx", false},
        {"dict.json", false},    {"js/app.js", false},    {"a.svg%2Ex", false},     {"", false},
    };
    for (const auto& k : cases) EXPECT_EQ(is_script_document(str(k.name)), k.document) << k.name;
}
