// The generated German area-code table against the published figures of the
// German numbering plan: the lengths of its geographic codes, the
// three-digit codes, the codes that begin with another code, and samples.
// Where the geocoding data the table is made from (Debian's
// python3-phonenumbers) differs from those figures, the difference is
// listed below with its reason; a new difference fails the test.
#include "provisioning/area_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> geographic_codes() {
    std::set<std::string> codes;
    for (int i = germany_mobile_prefix_count + germany_service_prefix_count; i < germany_area_codes_count; ++i)
        codes.insert(germany_area_codes[i]);
    return codes;
}

// The published plan: 4 two-digit, 86 three-digit, 3888 four-digit and 1222
// five-digit geographic codes, from 201 to 9978.
const std::map<size_t, int> published_lengths = {{2, 4}, {3, 86}, {4, 3888}, {5, 1222}};
const char* const published_three_digit[] = {
    "201", "202", "203", "208", "209", "211", "212", "214", "221", "228", "231", "234", "241", "251", "261",
    "271", "281", "291", "331", "335", "340", "341", "345", "351", "355", "361", "365", "371", "375", "381",
    "385", "391", "395", "421", "430", "431", "441", "451", "461", "471", "481", "491", "511", "521", "531",
    "541", "551", "561", "571", "581", "591", "611", "621", "631", "641", "651", "661", "671", "681", "711",
    "721", "731", "741", "751", "761", "771", "781", "791", "811", "821", "831", "841", "851", "861", "871",
    "881", "906", "911", "921", "931", "941", "951", "961", "971", "981", "991"};
// The 28 pairs of codes in which one begins with the other.
const std::pair<const char*, const char*> published_pairs[] = {
    {"212", "2129"},   {"3929", "39291"}, {"3929", "39292"}, {"3929", "39293"}, {"3929", "39294"}, {"3929", "39295"},
    {"3929", "39296"}, {"3929", "39297"}, {"3929", "39298"}, {"3933", "39335"}, {"3960", "39600"}, {"3960", "39601"},
    {"3960", "39602"}, {"3960", "39603"}, {"3960", "39604"}, {"3960", "39605"}, {"3960", "39606"}, {"3960", "39607"},
    {"3960", "39608"}, {"430", "4302"},   {"430", "4303"},   {"430", "4305"},   {"430", "4307"},   {"430", "4308"},
    {"900", "9003"},   {"900", "9005"},   {"900", "9007"},   {"900", "9009"}};

// How the generated table differs, and why.
const char* const explained_differences[] = {
    // The geocoding data counts 465 (Sylt) and 760 (Oberried) as three-digit
    // codes and lacks 430, whose area it lists under 4302 to 4308; it has
    // eight five-digit codes more and eight four-digit codes fewer.
    "3 digits: 87 codes, published 86",
    "4 digits: 3880 codes, published 3888",
    "5 digits: 1231 codes, published 1222",
    "three-digit code 430 missing",
    "three-digit code 465 not published",
    "three-digit code 760 not published",
    // The data knows only the longer code of these pairs: 3929, 3960 and
    // 430 are split up in it, 39335 is part of 3933, and 9003 to 9009 are
    // no longer assigned.
    "pair 3929/39291: 3929 missing",
    "pair 3933/39335: 39335 missing",
    "pair 3960/39600: 3960 missing",
    "pair 430/4302: 430 missing",
    "pair 900/9003: 9003 missing",
    "pair 900/9005: 9005 missing",
    "pair 900/9007: 9007 missing",
    "pair 900/9009: 9009 missing",
};

TEST(area_codes, the_german_table_matches_the_published_plan_but_for_the_listed_differences) {
    std::set<std::string> geo = geographic_codes();
    std::vector<std::string> differences;
    std::map<size_t, int> lengths;
    for (const std::string& c : geo) ++lengths[c.size()];
    for (auto [length, count] : published_lengths)
        if (lengths[length] != count)
            differences.push_back(std::to_string(length) + " digits: " + std::to_string(lengths[length]) +
                                  " codes, published " + std::to_string(count));
    std::set<std::string> three(std::begin(published_three_digit), std::end(published_three_digit));
    ASSERT_EQ(three.size(), 86u);
    for (const std::string& c : three)
        if (!geo.count(c)) differences.push_back("three-digit code " + c + " missing");
    for (const std::string& c : geo)
        if (c.size() == 3 && !three.count(c)) differences.push_back("three-digit code " + c + " not published");
    std::set<std::string> all(germany_area_codes, germany_area_codes + germany_area_codes_count);
    std::set<std::string> reported;
    for (auto [shorter, longer] : published_pairs)
        for (const char* member : {shorter, longer})
            if (!all.count(member) && reported.insert(member).second)
                differences.push_back(std::string("pair ") + shorter + "/" + longer + ": " + member + " missing");
    std::vector<std::string> expected(std::begin(explained_differences), std::end(explained_differences));
    EXPECT_EQ(differences, expected);

    // Every pair of codes where one begins with the other is a published
    // pair (the shorter wins the German search, so the longer never
    // matches).
    for (const std::string& a : all)
        for (auto it = all.upper_bound(a); it != all.end() && it->compare(0, a.size(), a) == 0; ++it) {
            bool published = false;
            for (auto [shorter, longer] : published_pairs) published |= a == shorter && *it == longer;
            EXPECT_TRUE(published) << a << " begins " << *it;
        }
    EXPECT_EQ(*geo.begin(), "201");
    EXPECT_EQ(*geo.rbegin(), "9978");
    for (const char* sample : {"30", "40", "69", "89", "2041", "2236", "3301", "33631", "9978"})
        EXPECT_TRUE(geo.count(sample)) << sample;
    EXPECT_EQ(germany_mobile_prefix_count, 29);
    EXPECT_EQ(germany_service_prefix_count, 3);
    EXPECT_EQ(std::string(germany_area_codes[0]), "1511");
    EXPECT_EQ(std::string(germany_area_codes[31]), "700");
}

TEST(area_codes, the_fixed_tables_hold_their_counts) {
    EXPECT_EQ(italy_area_codes_count, 158);
    EXPECT_EQ(netherlands_area_codes_count, 166);
    EXPECT_EQ(austria_area_codes_count, 18);
    EXPECT_EQ(japan_area_codes_count, 581);
    EXPECT_EQ(find_area_code(austria_area_codes, austria_area_codes_count, str("688")), 13);
    EXPECT_EQ(find_area_code(japan_area_codes, japan_area_codes_count, str("13379")) >= 0, true);
    EXPECT_EQ(find_area_code(italy_area_codes, italy_area_codes_count, str("")), -1);
    EXPECT_EQ(find_area_code(italy_area_codes, italy_area_codes_count, str("0")), -1);
}

}  // namespace
