// The performance probe on the hand clock: the load figures of a period, the
// profiler switch, the public-IP requests and answers, the metrics report,
// and the statistics file written by one run and read by the next (checked
// with python3's JSON reader, which keeps the members' order).
#include "system/performance_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../run_command.h"
#include "core/file.h"
#include "core/json.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "tests/net/webclient_seen.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/resource_usage.h"

namespace {
std::string probe_text(const str& s) { return std::string(s.view()); }

struct probe_fakes {
    std::vector<int32_t> loads;  // consumed one per probe; 0 when used up
    size_t next = 0;
    std::vector<std::string> profiler;
    int32_t attempted = 0, completed = 0, duration = 0;
    uint64_t sip = 0, http = 0;
};
probe_fakes probe_fake;

void install_probe_fakes() {
    probe_fake = probe_fakes();
    performance_sources s;
    s.media_load_percent = [] { return probe_fake.next < probe_fake.loads.size() ? probe_fake.loads[probe_fake.next++] : 0; };
    s.start_profiling = [] { probe_fake.profiler.push_back("start"); };
    s.stop_profiling = [] { probe_fake.profiler.push_back("stop"); };
    s.sip_messages_received = [] { return probe_fake.sip; };
    s.http_requests_handled = [] { return probe_fake.http; };
    s.read_call_totals = [](int32_t& a, int32_t& c, int32_t& d) {
        a = probe_fake.attempted;
        c = probe_fake.completed;
        d = probe_fake.duration;
    };
    s.add_call_totals = [](int32_t a, int32_t c, int32_t d) {
        probe_fake.attempted += a;
        probe_fake.completed += c;
        probe_fake.duration += d;
    };
    performance_sources_to_install() = s;
}

void set_probe_setting(int index, const char* value) { ctrl_write_setting(index, str(value)); }

// Runs the probe for n periods of 3 s.
void run_probes(int n) { run_clock_s(http_thread_queue, int64_t{n} * probe_period_s); }

class performance_probe_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        http_thread_queue.disarm_all();  // the queue holds this case's probes only
        reset_registry_for_test();
        reset_resource_usage_for_test();
        reset_performance_probe_for_test();
        install_probe_fakes();
        profiling_threshold = 1000;
        start_performance_probe();
    }
};

// The keys of stats.json in file order and the lengths of its arrays, read
// by python3.
std::string stats_layout() {
    return run_command(
        "python3 -c \"import json\n"
        "d=json.load(open('stats.json'),object_pairs_hook=list)\n"
        "print(' '.join(k+('['+str(len(v))+']' if isinstance(v,list) else '') for k,v in d))\" 2>&1");
}
}  // namespace

TEST_F(performance_probe_test, the_probe_runs_every_three_seconds_on_a_fixed_grid) {
    uint64_t start = clock_ns();
    EXPECT_EQ(performance_probe_timeout.due(), start + 3000000000u);
    hand_clock_ns = start + 4000000000u;  // one second late
    EXPECT_EQ(run_due_timers(http_thread_queue), 1);
    EXPECT_EQ(performance_probe_timeout.due(), start + 7000000000u);
}

TEST_F(performance_probe_test, a_period_appends_the_highest_and_average_load) {
    resource_usage::slot_of(clock_ns());  // the epoch: now
    probe_fake.loads.assign(119, 10);
    probe_fake.loads.push_back(70);
    run_probes(119);
    EXPECT_EQ(usage_counter(usage_counter_id::cpu_max).newest(), 0);
    run_probes(1);
    EXPECT_EQ(usage_counter(usage_counter_id::cpu_max).newest(), 1);
    // The appended values sit in slot 0; the clock is in slot 1 now.
    int32_t max[usage_slot_count], avg[usage_slot_count];
    usage_counter(usage_counter_id::cpu_max).series(clock_ns(), max);
    usage_counter(usage_counter_id::cpu_avg).series(clock_ns(), avg);
    EXPECT_EQ(max[usage_slot_count - 2], 70);
    EXPECT_EQ(avg[usage_slot_count - 2], 11);  // (1190 + 70 + 60) / 120
}

TEST_F(performance_probe_test, the_profiler_follows_the_threshold) {
    profiling_threshold = 80;
    probe_fake.loads = {90, 80, 81, 0, 101, 100};
    run_probes(6);
    EXPECT_EQ(probe_fake.profiler, (std::vector<std::string>{"start", "stop", "start", "stop", "stop", "start"}));
}

TEST_F(performance_probe_test, the_public_address_is_asked_for_at_its_interval) {
    const std::string host = "127.0.0.1:9";
    int32_t before = webclient_requests_to(host);
    // Without a URL, or with an interval of 5 s or less: nothing.
    set_probe_setting(setting_ip_public_ip_interval, "300");
    run_probes(10);
    set_probe_setting(setting_ip_public_ip_service_url, "http://127.0.0.1:9/ip");
    set_probe_setting(setting_ip_public_ip_interval, "5");
    run_probes(10);
    EXPECT_EQ(webclient_requests_to(host), before);
    // Configured later: the first probe after that asks, then every 300 s.
    set_probe_setting(setting_ip_public_ip_interval, "300");
    run_probes(1);
    EXPECT_EQ(webclient_requests_to(host), before + 1);
    EXPECT_EQ(probe_text(webclient_queued("http:" + host).path), "/ip");
    EXPECT_EQ(probe_text(webclient_queued("http:" + host).method), "GET");
    run_probes(98);  // 297 s
    EXPECT_EQ(webclient_requests_to(host), before + 1);
    run_probes(1);  // 300 s
    EXPECT_EQ(webclient_requests_to(host), before + 2);
    run_probes(100);
    EXPECT_EQ(webclient_requests_to(host), before + 3);
}

TEST_F(performance_probe_test, public_ip_answers) {
    log_capture log(log_category::general, 9);
    struct answer_case {
        int32_t status;
        const char* body;
        const char* stored;  // "publicip.txt" afterwards
        bool logged;
    };
    const answer_case cases[] = {
        {200, "{\"ip\":\"203.0.113.7\"}", "203.0.113.7", true},
        {200, "203.0.113.7", "203.0.113.7", false},  // unchanged: no line
        {200, "198.51.100.2", "198.51.100.2", true},
        {200, "{\"address\":\"203.0.113.9\"}", "198.51.100.2", false},
        {200, "0.0.0.0", "198.51.100.2", false},
        {200, "::", "198.51.100.2", false},
        {404, "203.0.113.9", "198.51.100.2", false},
        {200, "not an address", "198.51.100.2", false},
        {204, "2001:db8::5", "[2001:db8::5]", true},
    };
    for (const answer_case& c : cases) {
        size_t lines = log.text().size();
        public_ip_answer(str(), str(), str(), c.status, str(c.body), http_header_list());
        EXPECT_EQ(probe_text(read_file(str("publicip.txt"), true)), c.stored) << c.body;
        bool logged = log.text().find("Use public IP", lines) != std::string::npos;
        EXPECT_EQ(logged, c.logged) << c.body;
    }
    EXPECT_NE(log.text().find("Use public IP [2001:db8::5]"), std::string::npos) << log.text();
}

TEST_F(performance_probe_test, the_metrics_report_goes_out_only_with_a_key) {
    init_tables();
    probe_fake.loads.assign(2 * probe_samples, 20);
    probe_fake.sip = 720;
    const std::string host = metrics_host;
    int32_t before = webclient_requests_to(host);
    run_probes(probe_samples);
    EXPECT_EQ(webclient_requests_to(host), before);  // no key, no report
    EXPECT_TRUE(file_exists(str(stats_file_name)));  // but the statistics file

    set_probe_setting(setting_relic_license_key, "0123456789abcdef");
    set_probe_setting(setting_sys_name, "Branch Office");
    probe_fake.sip = 1440;
    probe_fake.duration = 600;
    run_probes(probe_samples);
    ASSERT_EQ(webclient_requests_to(host), before + 1);
    const webclient_request& r = webclient_queued("https:" + host);
    EXPECT_EQ(probe_text(r.method), "POST");
    EXPECT_EQ(r.use_tls, 1);
    EXPECT_EQ(probe_text(r.host), metrics_host);
    EXPECT_EQ(probe_text(r.path), "/platform/v1/metrics");
    ASSERT_EQ(r.headers.size(), 3);
    EXPECT_EQ(probe_text(r.headers.entries()[0].name), "X-License-Key");
    EXPECT_EQ(probe_text(r.headers.entries()[0].value), "0123456789abcdef");
    EXPECT_TRUE(r.headers.entries()[0].secret);
    EXPECT_EQ(probe_text(r.headers.entries()[1].value), "application/json");

    FILE* f = fopen("report.json", "w");
    fputs(probe_text(r.body).c_str(), f);
    fclose(f);
    std::string checked = run_command(
        "python3 -c \"import json\n"
        "d=json.load(open('report.json'))\n"
        "c=d['components'][0]; m=c['metrics']\n"
        "print(d['agent']['pid'], c['name'], c['duration'], m['Component/Traffic/SIP[packets/sec]'],"
        " m['Component/Load/Media[usage]'], m['Component/PBX/Minutes[units]'], list(m)[0], list(m)[-1])\" 2>&1");
    // 720 SIP messages in 360 s: 720 × 60 / 360 = 120.
    EXPECT_EQ(checked,
              "calvorn Branch Office 360 120 [2400, 120, 20, 20, 48000] 10 Component/Traffic/SIP[packets/sec] "
              "Component/PBX/Calls[units]\n");
}

TEST_F(performance_probe_test, the_statistics_file_holds_every_series_in_order) {
    probe_fake.attempted = 4;
    probe_fake.completed = 3;
    probe_fake.duration = 125;
    count_traffic(usage_counter_id::sip_udp);
    run_probes(probe_samples);
    ASSERT_TRUE(file_exists(str(stats_file_name)));
    std::string series_keys;
    for (const char* k : {"cmax", "cavg", "mem", "mjs", "calls", "legs", "regs", "subs", "radd", "rsub", "sipall",
                          "sipudp", "siptcp", "siptls", "httpall", "httptcp", "httptls", "tcpsyn", "tftp", "snmp",
                          "ftp", "ntp", "csta", "ldap", "ldaps"})
        series_keys += std::string(k) + "[240] ";
    EXPECT_EQ(stats_layout(), "time " + series_keys + "catt ccom duration mos[0]\n");
    json_value file(read_file(str(stats_file_name), true));
    EXPECT_EQ(file.get_int(str("catt")), 4);
    EXPECT_EQ(file.get_int(str("duration")), 125);
    EXPECT_EQ(file.get_array(str("cmax")).items().back().number(), 0);
    std::string raw = probe_text(read_file(str(stats_file_name), true));
    EXPECT_EQ(raw.find(' '), std::string::npos);
    EXPECT_EQ(raw.find('\n'), std::string::npos);
}

TEST_F(performance_probe_test, write_stats_false_neither_writes_nor_reads) {
    set_probe_setting(setting_write_stats, "false");
    run_probes(probe_samples);
    EXPECT_FALSE(file_exists(str(stats_file_name)));
    write_file(str("{\"time\":\"1.000\",\"catt\":5}"), str(stats_file_name));
    load_stats();
    EXPECT_EQ(probe_fake.attempted, 0);
}

namespace {
// A statistics file written `age_s` seconds ago (on the wall clock) whose
// "sipall" series ends with 7 and whose "calls" series is all 3.
void write_stats_file(int64_t age_s) {
    std::string sipall = "[", calls = "[";
    for (int i = 0; i < usage_slot_count; ++i) {
        sipall += std::string(i ? "," : "") + (i == usage_slot_count - 1 ? "7" : "1");
        calls += std::string(i ? "," : "") + "3";
    }
    sipall += "]";
    calls += "]";
    uint64_t written = now_ms() - static_cast<uint64_t>(age_s * 1000);
    std::string probe_text = "{\"time\":\"" + std::to_string(written / 1000) + "." + std::to_string(written % 1000 + 1000).substr(1) +
                       "\",\"sipall\":" + sipall + ",\"calls\":" + calls +
                       ",\"catt\":2,\"ccom\":5,\"duration\":300,\"mos\":{}}";
    write_file(str(probe_text.c_str()), str(stats_file_name));
}
}  // namespace

TEST_F(performance_probe_test, a_file_of_two_hours_ago_keeps_its_values_in_time) {
    probe_fake.attempted = 1;
    write_stats_file(2 * 3600);
    load_stats();
    EXPECT_EQ(probe_fake.attempted, 3);
    EXPECT_EQ(probe_fake.completed, 5);
    EXPECT_EQ(probe_fake.duration, 300);
    int32_t s[usage_slot_count];
    usage_counter(usage_counter_id::sip_all).series(clock_ns(), s);
    // Two hours are 20 slots without a value; the file's last value just
    // before them.
    for (int i = usage_slot_count - 20; i < usage_slot_count; ++i) EXPECT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[usage_slot_count - 21], 7);
    EXPECT_EQ(s[usage_slot_count - 22], 1);
    EXPECT_EQ(s[0], 1);
}

TEST_F(performance_probe_test, a_file_of_two_days_ago_only_adds_the_call_totals) {
    write_stats_file(2 * 86400);
    load_stats();
    EXPECT_EQ(probe_fake.attempted, 2);
    EXPECT_EQ(probe_fake.completed, 5);
    EXPECT_EQ(probe_fake.duration, 300);
    int32_t s[usage_slot_count];
    usage_counter(usage_counter_id::sip_all).series(clock_ns(), s);
    EXPECT_EQ(std::vector<int32_t>(s, s + usage_slot_count), std::vector<int32_t>(usage_slot_count, 0));
}

TEST_F(performance_probe_test, a_file_from_the_future_restores_no_series) {
    write_stats_file(-3600);
    load_stats();
    EXPECT_EQ(probe_fake.completed, 5);
    int32_t s[usage_slot_count];
    usage_counter(usage_counter_id::calls_global).series(clock_ns(), s);
    EXPECT_EQ(s[usage_slot_count - 1], 0);
}

TEST_F(performance_probe_test, damaged_statistics_files) {
    const char* files[] = {"", "not json", "[1,2,3]", "{\"time\":12,\"sipall\":\"x\"}", "{\"catt\":\"many\"}"};
    for (const char* f : files) {
        write_file(str(f), str(stats_file_name));
        load_stats();
    }
    EXPECT_EQ(probe_fake.attempted, 0);
}
