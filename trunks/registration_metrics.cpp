// A trunk's registration metrics.
#include "trunks/registration_metrics.h"

#include "core/clock.h"
#include "core/format.h"

void record_registration_sent(registration_metrics& m, const str& registrar_host) {
    m.send_time_ns = clock_ns();
    m.registrar = registrar_host.to_lower();
}

str registration_metrics_report(registration_metrics& m, int32_t status, int32_t granted_s) {
    // A provisional answer leaves the send time in place, so the delay runs to the final answer.
    // That one clears the send time, so a repeated answer is not counted twice.
    if (m.send_time_ns == 0 || status < 200) return str();
    const uint64_t now = clock_ns();
    const uint64_t elapsed = now > m.send_time_ns ? now - m.send_time_ns : 0;
    // Rounded to the nearest millisecond: 1,500,000 ns gives 2, 1,499,999 ns gives 1.
    m.last_delay_ms = static_cast<int32_t>((elapsed + 500000) / 1000000);
    m.send_time_ns = 0;
    m.last_status = static_cast<uint32_t>(status);
    if (status >= 300) {
        ++m.failures;
        if (status == 408) ++m.timeout_failures;
        if (status == 401 || status == 407) ++m.authentication_failures;
    } else {
        m.delay_sum_ms += m.last_delay_ms;
        ++m.delay_count;
        ++m.successes;
    }
    str report;
    if (granted_s >= m.report_interval_s) {
        report = reg_data_header(m, true);
    } else if (m.last_report_ns == 0) {
        // The first answer without a long grant only starts the period; its counts stay and go
        // into a later report.
        m.last_report_ns = now;
        return str();
    } else if ((now - m.last_report_ns + 500000000) / 1000000000 >= static_cast<uint64_t>(m.report_interval_s)) {
        // The elapsed time is rounded to whole seconds, so 299.5 s already counts as 300.
        report = reg_data_header(m, false);
    } else {
        return str();
    }
    // Both report branches end here, after the header has read the counters, so a full report also
    // starts a new period from zero.
    m.last_report_ns = now;
    m.delay_sum_ms = m.delay_count = m.successes = m.failures = m.timeout_failures = m.authentication_failures = 0;
    return report;
}

str reg_data_header(const registration_metrics& m, bool full) {
    if (m.registrar.empty()) return str();
    str text("x-RegData: RPN=%s\r\n", format_arg_str(m.registrar));
    if (full)
        return text + str("x-RegMetrics: RRD=%d RRS=%d\r\n", format_arg_int(m.last_delay_ms),
                          format_arg_int(static_cast<int32_t>(m.last_status)));
    // Only accepted answers feed the mean, so a period of refusals has count 0 and must not
    // divide. Half the count is added for rounding: 25 ms over 2 answers gives 26 / 2 = 13.
    const int32_t mean = m.delay_count == 0 ? 0 : (m.delay_sum_ms + m.delay_count / 2) / m.delay_count;
    text += str("x-RegIntMetrics: RMD=%d RSC=%d", format_arg_int(mean), format_arg_int(m.successes));
    if (m.failures > 0) text += str(" RFC=%d", format_arg_int(m.failures));
    if (m.timeout_failures > 0) text += str(" RFT=%d", format_arg_int(m.timeout_failures));
    if (m.authentication_failures > 0) text += str(" RFU=%d", format_arg_int(m.authentication_failures));
    return text + str(" RDU=%d\r\n", format_arg_int(m.rdu));
}
