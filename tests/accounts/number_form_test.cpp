// Numbers as people type them: the separators are cleaned away and only a
// plain number (digits, separators, one leading '+') reaches the domain's
// conversion; anything else comes back lower-cased and unconverted.  The
// conversion is a marker here, so each case shows what it was handed.
#include "accounts/number_form.h"

#include <gtest/gtest.h>

#include "core/format.h"

namespace {

str marked(int32_t domain, const str& number) { return str("G%d(%s)", format_arg_int(domain), format_arg_str(number)); }

TEST(number_form, cleaned_and_converted) {
    number_form_services_to_install().to_global_number = marked;
    struct row {
        const char* text;
        const char* normalized;
        const char* stripped;
    } rows[] = {
        {"(0211) 12-34 5/6.7", "G7(02111234567)", "02111234567"},
        {"+49 211 1234", "G7(+492111234)", "+492111234"},
        {" +49211", " +49211", " +49211"},  // the '+' is not the first character
        {"49+211", "49+211", "49+211"},
        {"sip:Alice@Example.COM", "sip:alice@example.com", "sip:alice@example.com"},
        {"*72", "*72", "*72"},
        {"Bob", "bob", "bob"},
        {"", "G7()", ""},
        {"--", "G7()", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(strip_number_separators(str(r.text)), str(r.stripped));
        EXPECT_EQ(normalize_number(7, str(r.text)), str(r.normalized));
    }
    number_form_services_to_install().to_global_number = nullptr;
    EXPECT_EQ(normalize_number(7, str("0211/12")), str("021112")) << "without the conversion the digits stay";
}

}  // namespace
