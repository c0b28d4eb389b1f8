// CSV records and fields as uploaded files hold them: quoted line breaks,
// doubled quotes, text after a closing quote, unclosed quotes, CRLF line
// ends; the separator of a file's first line; a field quoted for output.
#include "core/csv_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every record of the text, each as its fields joined by '|'.
std::vector<std::string> read_all(const char* text, char separator) {
    // csv_next_record() cuts the record off the front of this copy, so the loop ends when nothing
    // is left.
    str rest(text);
    std::vector<std::string> out;
    // The guards here and below end the loops if a call removes nothing, so such an error shows as
    // a wrong result instead of a hang.
    for (int guard = 0; !rest.empty() && guard < 100; ++guard) {
        str record = csv_next_record(rest);
        std::string fields;
        // Fields are read until the record is empty, so an empty last field is not listed: "a;"
        // would give just "a". An empty record gives an empty string.
        for (int n = 0; !record.empty() && n < 100; ++n) {
            if (n) fields += "|";
            fields += std::string(csv_next_field(record, separator).view());
        }
        out.push_back(fields);
    }
    return out;
}

TEST(csv_text, records_and_fields) {
    // In the row with blank trailing lines, the first cut returns "a" and leaves "\r\n"; that is
    // not empty, so a second, empty record follows. A line end at the very end of the text adds no
    // further record.
    struct row {
        const char* name;
        const char* text;
        char separator;
        std::vector<std::string> records;
    } rows[] = {
        {"CRLF line ends are trimmed", "a;b\r\nc;d", ';', {"a|b", "c|d"}},
        {"quoted separator stays in the field", "\"x;y\";z", ';', {"x;y|z"}},
        {"line break inside quotes is one record", "\"a\nb\";c\nd", ';', {"a\nb|c", "d"}},
        {"text after the closing quote is dropped", "\"ab\"junk;c", ';', {"ab|c"}},
        {"unclosed quote takes the rest", "\"ab;c", ';', {"ab;c"}},
        {"doubled quotes give one", "\"say \"\"hi\"\"\",x", ',', {"say \"hi\"|x"}},
        {"doubled quote does not end a record's quotes", "\"a\"\"\nb\"\nc", ';', {"a\"\nb", "c"}},
        {"blanks are kept", " a ; b ", ';', {" a | b "}},
        {"blank trailing lines leave no record text", "a\r\n\r\n", ';', {"a", ""}},
        {"TAB separator", "n\tt\r\n", '\t', {"n|t"}},
        {"no separator: the whole record", "abc", ',', {"abc"}},
        {"empty fields in the middle", "a;;b", ';', {"a||b"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(read_all(r.text, r.separator), r.records);
    }
}

// A field ending in a separator leaves an empty record behind, and an empty
// record gives an empty field.
TEST(csv_text, field_cut_leaves_the_rest) {
    // After the first cut the record is empty although an empty field still follows, so a caller
    // that needs it must go by the number of columns, not by what is left.
    str record("a;");
    EXPECT_EQ(csv_next_field(record, ';'), str("a"));
    EXPECT_TRUE(record.empty());
    EXPECT_TRUE(csv_next_field(record, ';').empty());
    // The blank and x between the closing quote and the separator are dropped together with the
    // separator.
    str quoted("\"q\" x;rest;more");
    EXPECT_EQ(csv_next_field(quoted, ';'), str("q"));
    EXPECT_EQ(quoted, str("rest;more"));
}

TEST(csv_text, separator_of_the_first_line) {
    // The answer is ';' whenever no other separator is found. For "a;b",c the semicolon inside the
    // quotes does not count and the comma after them decides. A backslash before a quote keeps the
    // field open, whereas a doubled quote does not lead on to the TAB behind it.
    struct row {
        const char* name;
        const char* text;
        char separator;
    } rows[] = {
        {"no separator on the first line", "name\na,b", ';'},
        {"comma header", "name,type\n", ','},
        {"TAB header", "alias\ttype", '\t'},
        {"quoted first field then TAB", "\"alias\"\ttype\r\n", '\t'},
        {"quoted first field then comma", "\"a;b\",c", ','},
        {"doubled quote in the first field is examined", "\"a\"\"b\"\tc", ';'},
        {"escaped quote is passed over", "\"a\\\"b\",c", ','},
        {"quoted field to the end", "\"abc", ';'},
        {"line end inside the first quoted field", "\"a\nb\",c", ';'},
        {"empty text", "", ';'},
        {"semicolon", "a;b,c", ';'},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(csv_detect_separator(str(r.text)), r.separator);
    }
}

TEST(csv_text, quoted_for_output) {
    // Quotes are added only where needed: for the separator in use, a quote, or a line break of
    // either kind. So a;b is quoted for ';' but left alone for ','.
    struct row {
        const char* field;
        char separator;
        const char* out;
    } rows[] = {
        {"a;b", ';', "\"a;b\""},  {"a;b", ',', "a;b"},         {"say \"x\"", ',', "\"say \"\"x\"\"\""},
        {"abc", ';', "abc"},      {"a\nb", ';', "\"a\nb\""},  {"a\rb", '\t', "\"a\rb\""},
        {"", ';', ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        str out = csv_quote_field(str(r.field), r.separator);
        EXPECT_EQ(out, str(r.out));
        // The separator is a single char without a terminating zero, so its length is given. The
        // further field z shows that reading stops at the right separator, also after an empty
        // field.
        str line = out + str(&r.separator, 1) + str("z");
        EXPECT_EQ(csv_next_field(line, r.separator), str(r.field)) << "reads back";
    }
}

}  // namespace
