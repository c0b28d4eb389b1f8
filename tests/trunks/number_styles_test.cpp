// Global numbers written in each number style, and the codes a trunk's
// numbers are written with.
#include "trunks/number_styles.h"

#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"
#include "tests/test_util.h"

// Formats global numbers in each style with given country and area codes, then checks that a
// number without a leading "+" is left alone.
TEST(number_styles, every_style_with_its_numbers) {
    struct style_case {
        const char* style;
        const char* cc;
        const char* ac;
        const char* number;
        const char* expected;
    };
    // The row styles differ in how much they strip. For "+493012345" with codes 49 and 30, "row"
    // removes both and gives "12345", "row3" keeps the area and gives "03012345", and "row2" keeps
    // the country too and gives "00493012345". "no0" removes the country code without putting a 0
    // in front. An unknown name such as "NANPA" gets no special form: under country code 44, a +1
    // number is written with 00.
    const style_case cases[] = {
        {"nanpa", "", "", "+12125551234", "2125551234"},
        {"nanpa", "", "", "+4930123456", "0114930123456"},
        {"nanpa2", "", "", "+12125551234", "12125551234"},
        {"nanpa2", "", "", "+4930123456", "0114930123456"},
        {"aus", "", "", "+61298765432", "0298765432"},
        {"aus", "", "", "+12125551234", "001112125551234"},
        {"jpn", "", "", "+81312345678", "0312345678"},
        {"jpn", "", "", "+4930123", "0104930123"},
        {"no0", "49", "", "+4930123", "30123"},
        {"no0", "49", "", "+33123456", "0033123456"},
        {"no0", "", "", "+4930123", "004930123"},
        {"row", "49", "30", "+493012345", "12345"},
        {"row", "49", "30", "+49891234", "0891234"},
        {"row", "49", "30", "+33123456", "0033123456"},
        {"row", "49", "", "+493012345", "03012345"},
        {"row2", "49", "30", "+493012345", "00493012345"},
        {"row3", "49", "30", "+493012345", "03012345"},
        {"row3", "49", "30", "+33123456", "0033123456"},
        {"plus", "49", "30", "+493012345", "+493012345"},
        {"noplus", "49", "30", "+493012345", "493012345"},
        {"norewrite", "49", "30", "+493012345", "+493012345"},
        // No style: by the country code.
        {"", "44", "", "+44201234", "0201234"},
        {"", "1", "", "+12125551234", "2125551234"},
        {"", "61", "", "+61298765432", "0298765432"},
        {"", "81", "", "+81312345678", "0312345678"},
        {"", "", "", "+44201234", "0044201234"},
        {"NANPA", "44", "", "+12125551234", "0012125551234"},  // names are exact
    };
    for (const style_case& c : cases)
        EXPECT_EQ(text(format_number_style(str(c.number), str(c.style), str(c.cc), str(c.ac))), c.expected)
            << c.style << " " << c.number;
    const char* const styles[] = {"nanpa", "nanpa2", "aus", "jpn", "no0", "row", "row2", "row3",
                                  "plus", "noplus", "norewrite", "", "other"};
    // "1212555" begins with the very country and area codes passed in, so a style that stripped
    // digits without first looking for "+" would fail here.
    for (const char* style : styles)
        EXPECT_EQ(text(format_number_style(str("1212555"), str(style), str("1"), str("212"))), "1212555") << style;
}

// The codes are taken as a pair. Trunk 1 has country code 41 and no area code, and must not pick
// up the domain's 30, which belongs to country code 49. The result is true when the domain's pair
// was used.
TEST(number_styles, trunk_codes_fall_back_to_the_domain_only_when_both_are_empty) {
    init_tables();
    db_table& domains = memory_table(table_id::domains);
    domains.set(1, str("country_code"), str("49"), db_write::none);
    domains.set(1, str("area_code"), str("30"), db_write::none);
    db_table& trunks = memory_table(table_id::trunks);
    trunks.set(1, str("country_code"), str("41"), db_write::none);
    // Gives trunk 2 a row without codes, to set it apart from trunk 9, which has no row at all.
    trunks.set(2, str("name"), str("plain"), db_write::none);
    str cc, ac;
    EXPECT_FALSE(trunk_number_codes(1, 1, cc, ac));
    EXPECT_EQ(text(cc), "41");
    EXPECT_EQ(text(ac), "");
    // cc and ac still hold the values of trunk 1, so this call must overwrite both.
    EXPECT_TRUE(trunk_number_codes(1, 2, cc, ac));
    EXPECT_EQ(text(cc), "49");
    EXPECT_EQ(text(ac), "30");
    EXPECT_TRUE(trunk_number_codes(1, 9, cc, ac));  // a missing trunk reads empty
    EXPECT_EQ(text(cc), "49");
}
