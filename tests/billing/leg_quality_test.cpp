// The MOS value of a leg's voice-quality report: blocks, labels and keys in
// any case, the range check and the mean of both blocks.
#include "billing/leg_quality.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A report as the call port writes it, with the given QualityEst values of
// the local and the remote block (an empty one leaves that block without).
std::string report(const std::string& local, const std::string& remote) {
    std::string text = "VQSessionReport: CallTerm\r\nCallID: 1@pbx\r\nLocalMetrics:\r\nTimestamps:START=x STOP=y\r\n";
    if (!local.empty()) text += "QualityEst:MOSLQ=4.1 MOSCQ=" + local + "\r\n";
    text += "RemoteMetrics:\r\nJitterBuffer:JBA=0\r\n";
    if (!remote.empty()) text += "QualityEst:MOSLQ=3.9 MOSCQ=" + remote + "\r\n";
    return text;
}

struct quality_case {
    const char* name;
    std::string report;
    int32_t expected;
};

TEST(leg_quality, estimate_of_a_report) {
    const quality_case cases[] = {
        {"both blocks: the mean, a half going up", report("4.2", "3.7"), 40},
        {"an odd sum rounds up", report("4.2", "3.5"), 39},
        {"local block alone", report("4.3", ""), 43},
        {"remote block alone", report("", "3.1"), 31},
        {"empty report", "", no_leg_quality},
        {"no MOSCQ item", "LocalMetrics:\r\nQualityEst:MOSLQ=4.1\r\n", no_leg_quality},
        {"0.9 is below the range", report("0.9", ""), no_leg_quality},
        {"5.5 is above the range", report("5.5", ""), no_leg_quality},
        {"4.25 reads as 65", report("4.25", ""), no_leg_quality},
        {"an invalid block leaves the other", report("0.9", "3.6"), 36},
        {"a value without decimal point", report("4", ""), 40},
        {"the bounds 1.0 and 5.0", report("1.0", "5.0"), 30},
        {"labels and keys in any case", "localmetrics:\nqualityest: moslq=2.0  moscq=2.2\n", 22},
        {"blanks around label and value", " LocalMetrics \r QualityEst : MOSCQ=3.3 \r", 33},
        {"a blank before = splits the item", "LocalMetrics:\rQualityEst:MOSCQ =3.3\r", no_leg_quality},
        {"before any block counts nowhere", "QualityEst:MOSCQ=4.4\nLocalMetrics:\n", no_leg_quality},
        {"the last line of a block counts",
         "LocalMetrics:\nQualityEst:MOSCQ=2.0\nQualityEst:MOSCQ=4.5\nQualityEst:MOSLQ=1.0\n", 45},
        {"a later local block replaces",
         "LocalMetrics:\nQualityEst:MOSCQ=2.0\nRemoteMetrics:\nLocalMetrics:\n"
         "QualityEst:MOSCQ=3.0\n",
         30},
        {"a bare LocalMetrics label", "LocalMetrics\nQualityEst:MOSCQ=2.8", 28},
        {"garbage numbers", "LocalMetrics:\nQualityEst:MOSCQ=x.y MOSCQ\n", no_leg_quality},
        {"huge numbers", "LocalMetrics:\nQualityEst:MOSCQ=99999999999.99999999999\n", no_leg_quality},
    };
    for (const quality_case& c : cases)
        EXPECT_EQ(leg_quality_estimate(str(c.report.data(), int(c.report.size()))), c.expected) << c.name;
}

}  // namespace
