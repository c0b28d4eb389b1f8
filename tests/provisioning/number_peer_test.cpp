// The global and dialling forms against libphonenumber's view (Debian's
// python3-phonenumbers, tests/provisioning/number_peer.py): numbers of every
// type of Germany, France, the United Kingdom, Australia, Japan, the United
// States and Switzerland, as callers in each of those countries dial them
// (and, in their own country, without trunk prefix), converted for a domain
// of the caller's country.  The forms must agree wherever the
// national rules and the numbering plan agree; where the rules deliberately
// differ, the difference is listed below with its reason, and a difference
// not listed (or a listed one that no longer occurs) fails the test.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "../run_command.h"
#include "../test_sources.h"
#include "db/schema.h"
#include "provisioning/number_formats.h"
#include "tests/test_util.h"

namespace {

struct domain_codes {
    const char* region;
    const char* country;
    const char* area;
};
const domain_codes domains[] = {{"DE", "49", "030"}, {"FR", "33", ""},   {"GB", "44", ""}, {"AU", "61", "02"},
                                {"JP", "81", "03"},  {"US", "1", "212"}, {"CH", "41", ""}};

// conversion, caller's region, number's region, number type (or "nsn" for
// a number dialled without trunk prefix): why the forms differ.
const std::map<std::string, const char*> explained = {
    // National numbers without trunk prefix: the plan dials Australia's 13,
    // 1300, 1800 and 1900 numbers and Germany's pager numbers (0164 and
    // 0168 written as 164 and 168) without "0".  The rules know no such
    // numbers: dialled without "0" they take the domain's area code, and
    // their dialling form has the "0" like every national number.
    {"to_global AU AU toll_free", "a national number without trunk prefix takes the area code"},
    {"to_global AU AU premium", "a national number without trunk prefix takes the area code"},
    {"to_global AU AU shared_cost", "a national number without trunk prefix takes the area code"},
    {"to_global DE DE pager", "a national number without trunk prefix takes the area code"},
    {"to_local AU AU toll_free", "every national number is dialled with the trunk prefix"},
    {"to_local AU AU premium", "every national number is dialled with the trunk prefix"},
    {"to_local AU AU shared_cost", "every national number is dialled with the trunk prefix"},
    {"to_local DE DE pager", "every national number is dialled with the trunk prefix"},
    // The general rule drops the domain's own area code (030 here); the
    // Australian and Japanese rules keep it.
    {"to_local DE DE fixed", "a number in the own area is dialled without area code"},
    // A number dialled without trunk prefix is a local number of the
    // domain's area (Germany, Australia, Japan); without an area code it
    // stays as dialled (France, the United Kingdom); North American ten
    // digits read as phonenumbers reads them.  In Switzerland the last nine
    // digits are the national number, which holds but for the twelve-digit
    // voicemail numbers (0860 and nine digits).
    {"to_global DE DE nsn", "a number without trunk prefix is local to the area"},
    {"to_global AU AU nsn", "a number without trunk prefix is local to the area"},
    {"to_global JP JP nsn", "a number without trunk prefix is local to the area"},
    {"to_global FR FR nsn", "a number without trunk prefix needs an area code"},
    {"to_global GB GB nsn", "a number without trunk prefix needs an area code"},
    {"to_global CH CH nsn", "the last nine digits of a longer number"},
};

TEST(number_peer, global_and_dialling_forms_agree_with_phonenumbers_but_for_the_listed_rules) {
    int status = -1;
    std::string lines =
        run_command("/usr/bin/python3 '" + test_source_file("provisioning/number_peer.py") + "'", &status);
    ASSERT_EQ(status, 0) << "python3-phonenumbers is missing: " << lines;
    init_tables();
    std::map<std::string, int32_t> domain_of;
    for (const domain_codes& d : domains) {
        db_table& t = memory_table(table_id::domains);
        int32_t r = t.new_row(false);
        t.set(r, str("country_code"), str(d.country), db_write::none);
        t.set(r, str("area_code"), str(d.area), db_write::none);
        domain_of[d.region] = r;
    }
    std::set<std::string> differing;
    std::map<std::string, std::string> example;
    std::istringstream in(lines);
    std::string caller, region, type, form, dialled, e164;
    int compared = 0;
    while (in >> caller >> region >> type >> form >> dialled >> e164) {
        int32_t domain = domain_of.at(caller);
        std::string global = text(to_global_number(domain, str(dialled.c_str())));
        std::string key = "to_global " + caller + " " + region + " " + (form == "nsn" ? form : type);
        if (global != e164 && differing.insert(key).second) example[key] = dialled + " -> " + global + ", peer " + e164;
        // The dialling form is compared with the form a caller uses: the
        // national one in the own country, the international one abroad.
        if (form == (caller == region ? "national" : "dialled")) {
            std::string local = text(to_local_number(domain, str(e164.c_str())));
            key = "to_local " + caller + " " + region + " " + type;
            if (local != dialled && differing.insert(key).second)
                example[key] = e164 + " -> " + local + ", peer " + dialled;
            // Whatever the form, it converts back.
            EXPECT_EQ(text(to_global_number(domain, str(local.c_str()))), e164) << caller << " " << local;
        }
        ++compared;
    }
    EXPECT_GT(compared, 1500);
    for (const std::string& key : differing)
        EXPECT_TRUE(explained.count(key)) << "not explained: " << key << " (" << example[key] << ")";
    for (const auto& [key, reason] : explained)
        EXPECT_TRUE(differing.count(key)) << "no longer differs: " << key << " (" << reason << ")";
}

}  // namespace
