// A trunk's registration metrics on the hand clock: the full report of a
// long grant, the interval report once five minutes have passed, with the
// mean delay and the counts of failures by kind, and nothing without a
// REGISTER outstanding.
#include "trunks/registration_metrics.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "tests/test_util.h"

namespace {

struct answer_step {
    int32_t advance_s;  // before the REGISTER
    int32_t delay_ms;   // until its answer
    int32_t status;
    int32_t granted_s;
    const char* report;
};

}  // namespace

TEST(registration_metrics, reports_for_a_table_of_answers) {
    use_hand_clock();
    const answer_step steps[] = {
        {0, 120, 200, 3600, "x-RegData: RPN=sip.example\r\nx-RegMetrics: RRD=120 RRS=200\r\n"},
        {0, 80, 401, 0, ""},  // the full report began the interval
        {100, 30, 200, 120, ""},
        {100, 41, 408, 0, ""},
        {60, 10, 407, 0, ""},
        {39, 20, 200, 120, ""},  // 299 s into the interval
        {1, 20, 200, 120,
         "x-RegData: RPN=sip.example\r\nx-RegIntMetrics: RMD=23 RSC=3 RFC=3 RFT=1 RFU=2 RDU=0\r\n"},
        {10, 5, 401, 0, ""},
        {300, 7, 200, 60, "x-RegData: RPN=sip.example\r\nx-RegIntMetrics: RMD=7 RSC=1 RFC=1 RFU=1 RDU=0\r\n"},
        {0, 2000, 500, 300, "x-RegData: RPN=sip.example\r\nx-RegMetrics: RRD=2000 RRS=500\r\n"},
    };
    registration_metrics m;
    for (const answer_step& s : steps) {
        SCOPED_TRACE(s.status);
        advance_clock_s(s.advance_s);
        record_registration_sent(m, str("SIP.example"));
        EXPECT_EQ(text(registration_metrics_report(m, 180, s.granted_s)), "") << "provisional answers do not count";
        advance_clock_ms(s.delay_ms);
        EXPECT_EQ(text(registration_metrics_report(m, s.status, s.granted_s)), s.report);
        EXPECT_EQ(m.last_delay_ms, s.delay_ms);
        EXPECT_EQ(text(registration_metrics_report(m, s.status, 3600)), "") << "no REGISTER outstanding";
    }
}

TEST(registration_metrics, no_registrar_no_report) {
    registration_metrics m;
    EXPECT_EQ(text(reg_data_header(m, true)), "");
    EXPECT_EQ(text(reg_data_header(m, false)), "");
}
