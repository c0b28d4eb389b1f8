// Header lines of outgoing mail: which values are sent as they are, the
// RFC 2047 Q encoding of the others with its folding, and the address part
// kept unencoded; every encoded value is decoded again by Python's
// email.header and must come back unchanged.
#include "interfaces/email/header_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/interfaces/email_test_util.h"
#include "tests/run_command.h"

namespace {

// The test reads some cases back by position (0, 1, 2, 8 and 9), so a new case belongs at the end
// of the list, or those indexes must move with it.
struct header_case {
    const char* why;
    const char* name;
    std::string value;
    bool address;
    // With nullptr the test skips the exact comparison; the folding checks and the decoding by
    // Python still apply to the line.
    const char* expected;  // the whole line; nullptr: checked by its shape only
};

// The literal is split because a hex escape takes in as many hex digits as follow: "\x9Fe" would
// be read as one escape too large for a char.
const std::string greeting =
    "Gr\xC3\xBC\xC3\x9F"
    "e";  // the German for greetings

std::vector<header_case> header_cases() {
    // 71 - 9 gives 62 letters, so name and value fill exactly 71 columns, the longest line that
    // passes unencoded. One letter more, in at_72, tips the line into encoding.
    std::string at_71(71 - 9, 'a');  // "Subject: " is 9 columns
    std::string at_72(72 - 9, 'a');
    // 30 letters, one blank and 32 letters make 63 characters, again 72 columns with the name. The
    // value is encoded for its length alone, which lets the test see what becomes of the blank.
    std::string spaced_72 = std::string(30, 'b') + " " + std::string(72 - 9 - 31, 'c');
    std::string long_text;
    // Ten words of 6 characters and thirty of 7, blanks included, make 270 characters. The value
    // also ends with a blank, which has to survive the decoding.
    for (int i = 0; i < 40; ++i) long_text += "word" + std::to_string(i) + " ";
    std::string long_umlauts;
    // Each of these characters is two bytes and takes six columns once encoded (=C3=BC), so sixty
    // of them need 360 columns and have to fold several times.
    for (int i = 0; i < 60; ++i) long_umlauts += "\xC3\xBC";  // a fold must not split one
    return {
        {"plain ASCII of 71 columns passes", "Subject", at_71, false, nullptr},
        {"72 columns are encoded", "Subject", at_72, false, nullptr},
        {"blanks become underscores", "Subject", spaced_72, false, nullptr},
        {"UTF-8 greeting", "Subject", greeting, false, "Subject:  =?UTF-8?Q?Gr=C3=BC=C3=9Fe?="},
        {"=? starts an encoded word", "Subject", "a=?b", false, "Subject:  =?UTF-8?Q?a=3D=3Fb?="},
        {"= before a letter is plain", "Subject", "a=b", false, "Subject: a=b"},
        {"line breaks are encoded", "Subject", "x\r\nBcc: y", false, "Subject:  =?UTF-8?Q?x=0D=0ABcc:_y?="},
        {"question mark and underscore", "X-A", "\xC3\xA9?_", false, "X-A:  =?UTF-8?Q?=C3=A9=3F=5F?="},
        {"long value folds", "Subject", long_text, false, nullptr},
        {"long UTF-8 folds between characters", "Subject", long_umlauts, false, nullptr},
        {"address stays unencoded", "To", "J\xC3\xBCrgen <j@example.com>", true,
         "To:  =?UTF-8?Q?J=C3=BCrgen?= <j@example.com>"},
        {"address on a line of its own", "To",
         "J\xC3\xBCrgen M\xC3\xBCller-L\xC3\xBC"
         "denscheidt <juergen.mueller-luedenscheidt@example.com>",
         true,
         "To:  =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller-L=C3=BCdenscheidt?=\r\n"
         " <juergen.mueller-luedenscheidt@example.com>"},
        {"address flag off encodes it all", "To", "J\xC3\xBCrgen <j@example.com>", false,
         "To:  =?UTF-8?Q?J=C3=BCrgen_<j@example.com>?="},
        {"address with a line break is encoded too", "To", "J\xC3\xBCrgen <j@x\r\n>", true,
         "To:  =?UTF-8?Q?J=C3=BCrgen_<j@x=0D=0A>?="},
    };
}

// The value of each line, unfolded and decoded by Python, hex-encoded one
// per line.
std::vector<std::string> python_decoded(const std::vector<std::string>& lines) {
    // The lines hold CR LF at their folds, so they are written as hex to keep one header per line
    // of the file.
    std::ofstream out("headers.txt", std::ios::binary);
    for (const std::string& l : lines) out << hex(to_str(l)) << "\n";
    out.close();
    std::ofstream script("decode.py");
    // The fold's CR LF is removed but its blank stays, because decode_header drops white space
    // between two encoded words. The leading blanks go too, since an encoded line has two after
    // the colon. decode_header hands back str for a value without encoded words and bytes
    // otherwise; latin-1 maps bytes and characters one to one, so both end as the original bytes.
    script << "import binascii\n"
              "from email.header import decode_header\n"
              "for line in open('headers.txt'):\n"
              "    text = binascii.unhexlify(line.strip()).decode('latin-1')\n"
              "    value = text.split(':', 1)[1].replace('\\r\\n', '')\n"
              "    value = value.lstrip(' ')\n"
              "    out = b''\n"
              "    for part, charset in decode_header(value):\n"
              "        out += part if isinstance(part, bytes) else part.encode('latin-1')\n"
              "    print(binascii.hexlify(out).decode())\n";
    // Closing flushes the script to disk before the interpreter opens it.
    script.close();
    std::istringstream result(run_command(std::string(debian_python3) + " decode.py"));
    std::vector<std::string> decoded;
    for (std::string l; std::getline(result, l);) decoded.push_back(l);
    return decoded;
}

TEST(header_encoding, lines_and_their_decoding) {
    std::vector<header_case> cases = header_cases();
    std::vector<std::string> lines;
    for (const header_case& c : cases) {
        std::string line = to_std(mime_encoded_header_line(str(c.name), to_str(c.value), c.address));
        lines.push_back(line);
        if (c.expected) {
            EXPECT_EQ(line, c.expected) << c.why;
        }
        // Every physical line stays within 71 columns and continues with a
        // blank and a new encoded word.
        size_t start = 0;
        // The loop has no condition of its own: the last piece has no CR LF behind it, must still
        // be measured, and ends the loop at the break below.
        for (size_t end = line.find("\r\n");; end = line.find("\r\n", start)) {
            std::string physical = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_LE(physical.size(), 71u) << c.why << ": " << physical;
            if (start > 0) {
                EXPECT_EQ(physical[0], ' ') << c.why;
            }
            if (end == std::string::npos) break;
            // Skips the CR LF, which therefore does not count towards the 71 columns.
            start = end + 2;
        }
    }
    EXPECT_EQ(lines[0], "Subject: " + cases[0].value);
    // 21 characters are "Subject:" (8), two blanks, the opening of the encoded word (10) and the
    // first letter of the value.
    EXPECT_EQ(lines[1].substr(0, 21), "Subject:  =?UTF-8?Q?a");
    EXPECT_NE(lines[2].find("b_c"), std::string::npos) << lines[2];
    // 270 characters cannot fit on three lines of 71 columns (213), so there must be at least
    // three line breaks.
    EXPECT_GE(std::count(lines[8].begin(), lines[8].end(), '\n'), 3) << lines[8];
    for (size_t at = lines[8].find("\r\n"); at != std::string::npos; at = lines[8].find("\r\n", at + 1))
        EXPECT_EQ(lines[8].substr(at + 2, 11), " =?UTF-8?Q?");
    // No encoded word of the umlauts ends inside a character.
    EXPECT_EQ(lines[9].find("=C3?="), std::string::npos) << lines[9];

    std::vector<std::string> decoded = python_decoded(lines);
    // Stops here when Python gave too few lines, because the loop below indexes decoded by case.
    ASSERT_EQ(decoded.size(), cases.size()) << "python3 email.header did not run";
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(decoded[i], hex(to_str(cases[i].value))) << cases[i].why;
    }
}

// The function sees the value without the header's name, so this covers only the content rules,
// not the limit of 71 columns. "=" alone passes, even at the end; "=?" does not, since a reader
// could take it for an encoded word.
TEST(header_encoding, which_values_need_it) {
    struct need_case {
        std::string value;
        bool needed;
    };
    // The last value is given its length of 5, as a std::string built from a plain literal would
    // end at the NUL and test only "nul".
    const need_case cases[] = {
        {"", false},        {"plain text", false}, {"a=b", false},
        {"a=?", true},      {"tab\there", true},   {"\x7F", true},
        {"\xC3\xBC", true}, {"end=", false},       {std::string("nul\0x", 5), true},
    };
    for (const need_case& c : cases) EXPECT_EQ(needs_header_encoding(to_str(c.value)), c.needed) << c.value;
}

}  // namespace
