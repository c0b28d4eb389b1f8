// The look-alike key of names: what a reader cannot tell apart folds to
// one key (blanks, controls and invisible characters, case, full-width and
// mathematical forms, ligatures, Greek and Cyrillic letters that look
// Latin), and what a reader tells apart keeps its own.
#include "core/look_alike_names.h"

#include <gtest/gtest.h>

#include <string>

#include "../test_util.h"

namespace {

// Runs a table of names through look_alike_key and compares each result byte for byte with the key
// written beside it. A row holds the input, its expected key and a phrase that is printed when the
// row fails. Two checks after the table cover a pair that must keep different keys and a name that
// folds to nothing.
struct key_case {
    const char* name;
    const char* key;
    const char* what;
};

// Some literals are split after a hex escape because the next letter is itself a hex digit: "\x8B"
// joined to "ad" would be read as one longer escape. Where an n or m follows, as in "\x81nance",
// no split is needed.
const key_case key_cases[] = {
    {"admin", "admin", "plain"},
    {" admin", "admin", "a leading blank"},
    {"ad min\t\r\n", "admin", "blanks, tab, CR and LF inside and after"},
    {"ADMIN", "admin", "case"},
    {"ad\x01mi\x7Fn", "admin", "control bytes"},
    {"ad\xC2\xA0min\xC2\x85", "admin", "no-break space and a C1 control"},
    {"\xE2\x80\x8B" "ad\xE2\x80\x8Dmi\xE2\x80\x8En\xEF\xBB\xBF", "admin", "zero-width space, joiner, mark, BOM"},
    {"ad\xC2\xADmin\xEF\xB8\x8F", "admin", "soft hyphen and variation selector"},
    {"\xE3\x80\x80" "admin\xE2\x80\x83", "admin", "ideographic and em space"},
    {"\xEF\xBD\x81\xEF\xBD\x84\xEF\xBD\x8D\xEF\xBD\x89\xEF\xBD\x8E", "admin", "full-width letters"},
    {"\xEF\xBC\xA1\xEF\xBC\xA4MIN\xEF\xBC\x91", "admin1", "full-width capitals and digit"},
    {"\xF0\x9D\x90\x9A\xF0\x9D\x90\x9D\xF0\x9D\x90\xA6\xF0\x9D\x90\xA2\xF0\x9D\x90\xA7", "admin", "mathematical bold"},
    {"ops\xF0\x9D\x9F\x8F", "ops1", "a mathematical digit"},
    {"\xEF\xAC\x81nance", "finance", "the fi ligature"},
    {"\xD0\xB0" "dmin", "admin", "a Cyrillic a"},
    {"\xD0\x90\xD0\x94MIN", "a\xD0\xB4min", "a Cyrillic A, and De, which looks like no Latin letter"},
    {"\xCE\x91" "DMIN", "admin", "a Greek capital Alpha"},
    {"b\xD0\xBE\xD1\x95\xD1\x95", "boss", "Cyrillic o and dze"},
    {"\xD0\xA3ops", "yops", "a capital Cyrillic U lower-cases to the look-alike of y"},
    {"\xE2\x84\xAA" "elvin", "kelvin", "the Kelvin sign"},
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "accents stay: a reader sees them"},
    {"opsl", "opsl", "an l stays an l"},
    {"ops1", "ops1", "and a 1 a 1"},
    {"\xFF" "admin", "\xFF" "admin", "a byte of no UTF-8 character stays"},
};

}  // namespace

TEST(look_alike_names, what_a_reader_cannot_tell_apart_has_one_key) {
    for (const key_case& k : key_cases) {
        const str key = look_alike_key(str(k.name));
        EXPECT_EQ(text_of(key), k.key) << k.what;
        // Folding must be complete after one pass. This fails if a step leaves something that a
        // second pass would still change, such as a capital produced from a full-width form.
        EXPECT_TRUE(look_alike_key(key) == key) << k.what << ": the key of the key";
    }
    EXPECT_FALSE(look_alike_key(str("ops")) == look_alike_key(str("ops2")));
    // A blank, a control and a zero-width space are all dropped, so the key is empty.
    EXPECT_EQ(text_of(look_alike_key(str(" \t\xE2\x80\x8B"))), "") << "nothing a reader sees";
}
