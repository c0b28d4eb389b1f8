// The lines of an answer that carries a file, by who made the file, its
// name and its type: the system's own files as they are, page copies with
// the pages' own policy, every other stored file sandboxed, and a document
// that can carry script a download too unless the super administrator
// stored it.
#include "web/http/stored_file_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each header line ends in CRLF, since the expected text is compared with the whole result and not
// searched for in it.
constexpr const char* sandboxed = "Content-Security-Policy: sandbox; default-src 'none'\r\n";
// Begins with the same policy line as the sandboxed text, so a download is sandboxed as well; the
// order of the two lines counts in the comparison.
constexpr const char* downloaded =
    "Content-Security-Policy: sandbox; default-src 'none'\r\nContent-Disposition: attachment\r\n";

}  // namespace

TEST(stored_file_policy, who_made_the_file_its_name_and_type_decide_its_lines) {
    // Value-initialized, it stands for a file nobody stored; the table expects no lines for it
    // even when it is an SVG or XML document.
    const file_origin shipped{};
    const file_origin super{true, access_tier::super_admin}, ops{true, access_tier::system_admin},
        boss{true, access_tier::domain_admin}, user{true, access_tier::user}, sender{true, access_tier::anyone};
    // Either the name or the type is enough to make a download: "img/badge.SVG" comes with
    // application/octet-stream, so its ending decides, while a received part has an empty name, so
    // its type decides. Text/html with a page's name gets no lines, but the same type without a
    // name is a download.
    const struct {
        file_origin origin;
        const char* name;
        const char* type;
        const char* lines;
        const char* what;
    } cases[] = {
        {shipped, "img/logo.svg", "image/svg+xml", "", "the system's own picture"},
        {shipped, "help.xml", "text/xml", "", "the system's own document"},
        {ops, "reg_index.htm", "text/html", "", "a page copy: the page policy of its form"},
        {user, "doc/guide.html", "text/html; charset=utf-8", "", "a page copy of a folder"},
        {ops, "img/logo.png", "image/png", sandboxed, "a picture"},
        {boss, "css/site.css", "text/css", sandboxed, "a style sheet"},
        {user, "notes.txt", "text/plain", sandboxed, "a text"},
        {ops, "img/badge.svg", "image/svg+xml", downloaded, "an SVG"},
        {ops, "img/badge.SVG", "application/octet-stream", downloaded, "an SVG by another spelling"},
        {boss, "img/badge.svgz", "application/octet-stream", downloaded, "a compressed SVG"},
        {ops, "help.xml", "text/xml", downloaded, "an XML document"},
        {user, "a.xhtml", "application/octet-stream", downloaded, "XHTML"},
        {ops, "a.xsl", "application/octet-stream", downloaded, "an XSL style sheet"},
        {ops, "a.HTML", "application/octet-stream", downloaded, "HTML that is no page"},
        {ops, "a.html.", "application/octet-stream", downloaded, "HTML with a trailing dot"},
        {ops, "a.svg%20", "application/octet-stream", downloaded, "an escaped blank"},
        {sender, "", "text/html", downloaded, "a received HTML part: no page copy"},
        {sender, "", "image/svg+xml", downloaded, "a received SVG picture"},
        {sender, "", "Application/XHTML+XML; charset=x", downloaded, "a type of any case with parameters"},
        {sender, "", "image/png", sandboxed, "a received picture"},
        {sender, "", "audio/wav", sandboxed, "a sound"},
        {super, "img/top.svg", "image/svg+xml", sandboxed, "the super administrator's SVG: shown, sandboxed"},
        {super, "help.xml", "text/xml", sandboxed, "the super administrator's XML"},
    };
    // Compares the complete text, so an extra, missing or reordered line fails the row.
    for (const auto& k : cases)
        EXPECT_EQ(std::string(stored_file_lines(k.origin, str(k.name), str(k.type))), k.lines) << k.what;
}

// The first argument is the domain and the second the account, both as stored text: two empty ones
// mean a system copy, "3" alone a domain's, "3" with "7" an account's.
TEST(stored_file_policy, a_file_without_its_tier_counts_as_the_lowest_tier_of_its_level) {
    EXPECT_EQ(lowest_tier_storing_at(str(), str()), access_tier::system_admin);
    EXPECT_EQ(lowest_tier_storing_at(str("3"), str()), access_tier::domain_admin);
    EXPECT_EQ(lowest_tier_storing_at(str("3"), str("7")), access_tier::user);
    EXPECT_EQ(recorded_tier(str("0"), access_tier::user), access_tier::super_admin);
    EXPECT_EQ(recorded_tier(str("2"), access_tier::user), access_tier::domain_admin);
    // Only an exact record counts; an empty, out-of-range, padded or non-numeric one yields the
    // fallback passed as second argument.
    for (const char* record : {"", "4", "00", "x", "-1"})
        EXPECT_EQ(recorded_tier(str(record), access_tier::user), access_tier::user) << record;
    // The fallback here is a tier outside the list, so a record that could not be read back would
    // show as a mismatch.
    for (access_tier t :
         {access_tier::super_admin, access_tier::system_admin, access_tier::domain_admin, access_tier::user})
        EXPECT_EQ(recorded_tier(tier_record(t), access_tier::anyone), t);
}
