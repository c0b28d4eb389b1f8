// The order of NAPTR and SRV records: by order/priority, then preference or
// weight, equal keys in answer order, the answer ending at an empty line, and
// randomising only within one priority.
#include "sip/dns_record_order.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

std::string record_lines(const std::vector<str>& lines) {
    std::string out;
    for (const str& l : lines) {
        out.append(l.view());
        out += '|';
    }
    return out;
}

}  // namespace

TEST(dns_record_order, records_sort_by_order_then_preference_and_stay_stable) {
    struct {
        const char* answer;
        const char* sorted;
    } cases[] = {
        {"20 0 5060 b.example\n10 5 5060 c.example\n10 1 5061 a.example\n",
         "10 1 5061 a.example|10 5 5060 c.example|20 0 5060 b.example|"},
        // NAPTR: order, preference, flags, services, regexp, replacement.
        {"100 50 \"s\" \"SIP+D2T\" \"\" _sip._tcp.x\r\n90 50 \"s\" \"SIP+D2U\" \"\" _sip._udp.x",
         "90 50 \"s\" \"SIP+D2U\" \"\" _sip._udp.x|100 50 \"s\" \"SIP+D2T\" \"\" _sip._tcp.x|"},
        {"1 1 first\n1 1 second\n0 70000 third\n", "0 70000 third|1 1 first|1 1 second|"},  // 70000 clamps
        {"5 0 a\n\n1 0 after-the-end\n", "5 0 a|"},
        {"x y garbage\n", "x y garbage|"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(record_lines(sort_dns_records(str(c.answer), false)), c.sorted) << c.answer;
}

TEST(dns_record_order, randomising_never_crosses_a_priority) {
    str answer("2 0 5060 low.example\n1 100 5060 a.example\n1 100 5060 b.example\n");
    bool a_first = false, b_first = false;
    for (int i = 0; i < 200 && !(a_first && b_first); ++i) {
        std::vector<str> lines = sort_dns_records(answer, true);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2], "2 0 5060 low.example");
        (lines[0] == "1 100 5060 a.example" ? a_first : b_first) = true;
    }
    EXPECT_TRUE(a_first && b_first);  // both targets of priority 1 get picked first sometimes
}
