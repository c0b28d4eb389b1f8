// The default zone file, the zones it ships, and
// the settings the time-zone code reads from the registry.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/date_text.h"
#include "core/file.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "core/xml.h"
#include "system/default_time_zones.h"
#include "system/registry.h"
#include "system/time_zone_settings.h"
#include "tests/test_util.h"

namespace {
str built_in() { return str(default_time_zones_text(), default_time_zones_length()); }
// The web server's data files, as far as the zones need them: the file of
// the working directory.
str working_file_text(const str& name) { return read_file(name, true); }

time_t utc(int year, int month, int day) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return timegm(&t);
}
}  // namespace

// The shipped file holds the zones of the tz database in the file's format,
// with today's rules for the zones the glibc comparison checks.
TEST(default_files, shipped_zones) {
    // The zone file as the web files give it by default.
    set_time_zone_web_files([](const str&) { return built_in(); });
    reset_time_zones_for_test();
    load_time_zones();
    timezone_lock.lock("test", 1);
    auto& zones = time_zone_table();
    EXPECT_GT(zones.size(), 400u);
    EXPECT_EQ(zones.count(str("UTC")), 1u);
    int with_dst = 0;
    for (auto& [name, z] : zones) {
        SCOPED_TRACE(text(name));
        EXPECT_GE(z.gmt_offset, -12 * 3600);
        EXPECT_LE(z.gmt_offset, 14 * 3600);
        if (z.dst_offset == 0) continue;
        ++with_dst;
        for (const dst_rule* r : {&z.start, &z.stop}) {
            EXPECT_TRUE(r->month >= 1 && r->month <= 12);
            EXPECT_TRUE(r->day >= 1 || (r->day_of_week >= 1 && r->day_of_week <= 7));
            EXPECT_TRUE(r->time >= 0 && r->time <= 86400 + z.dst_offset);
        }
    }
    EXPECT_GT(with_dst, 50);
    const time_zone& berlin = zones[str("Europe/Berlin")];
    EXPECT_EQ(berlin.gmt_offset, 3600);
    EXPECT_EQ(berlin.dst_offset, 3600);
    EXPECT_EQ(berlin.start.month, 3);
    EXPECT_EQ(berlin.start.week_of_month, 9);
    EXPECT_EQ(berlin.stop.time, 3 * 3600);
    timezone_lock.unlock("test", 2);

    // Zones that have followed one rule since 2012 convert as glibc
    // does, sampled every 3 hours and 7 minutes up to 2099.
    for (const char* name : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Europe/London", "Europe/Dublin",
                             "America/St_Johns", "Pacific/Auckland", "Asia/Tokyo"}) {
        SCOPED_TRACE(name);
        setenv("TZ", name, 1);
        tzset();
        int mismatches = 0;
        for (time_t t = utc(2012, 1, 1); t < utc(2099, 12, 31); t += 11220) {
            tm h{};
            localtime_r(&t, &h);
            local_time o = get_localtime3(static_cast<uint32_t>(t), str(name));
            if (o.utc_offset != h.tm_gmtoff || o.hour != h.tm_hour || o.minute != h.tm_min || o.day != h.tm_mday)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(time_zone_settings, registry_values) {
    set_time_zone_settings(read_setting_for_time_zones, own_address_towards);
    ctrl_write_registry(setting_timezone, str("Europe/Berlin"), false);
    EXPECT_EQ(system_timezone(), str("Europe/Berlin"));
    ctrl_write_registry(setting_ntp_host, str("ntp.example.org"), false);
    EXPECT_EQ(ntp_server_for(str("127.0.0.1")), str("ntp.example.org"));
    // With its own NTP server the system names its address towards the
    // device.
    ctrl_write_registry(setting_ip_ntp_port, str("123"), false);
    EXPECT_EQ(ntp_server_for(str("127.0.0.1")), str("127.0.0.1"));
    ctrl_write_registry(setting_ip_ntp_port, str("4123"), false);
    EXPECT_EQ(ntp_server_for(str("127.0.0.1")), str("127.0.0.1:4123"));
    int probe = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 loop{};
    loop.sin6_family = AF_INET6;
    loop.sin6_addr = in6addr_loopback;
    loop.sin6_port = htons(9);
    bool ipv6 = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&loop), sizeof loop) == 0;
    if (probe >= 0) close(probe);
    if (ipv6) {
        EXPECT_EQ(ntp_server_for(str("::1")), str("[::1]:4123"));
        ctrl_write_registry(setting_ip_ntp_port, str("123"), false);
        EXPECT_EQ(ntp_server_for(str("[::1]")), str("::1"));
    }
}

// A zone file that cannot be used is logged with what is wrong, and the
// program's own zones serve instead of GMT alone.
TEST(default_files, an_unusable_zone_file_falls_back_to_the_built_in_zones) {
    struct fallback_case {
        const char* name;
        str text;
        const char* reason;
    };
    // The program's own file passes the check it is the fallback of.
    ASSERT_EQ(text(xml_document_problem(built_in())), "");
    std::string whole = text(built_in());
    std::string cut = whole.substr(0, whole.find("</zone>", whole.size() / 2) + 7);
    const fallback_case cases[] = {
        {"garbage", str("<<<>>>"), "a \"<\" that starts no tag"},
        {"cut short", str(cut.c_str()), "element <timezones> is not closed"},
        {"another kind of file", str("<zones><zone name=\"A\"/></zones>"), "its root element is <zones>"},
        {"emptied", str(""), "it is missing or empty"},
    };
    for (const fallback_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.text, str("timezones.xml"));
        // The zones load once per process: each file in a child.
        pid_t pid = fork();
        if (pid == 0) {
            logging_active = true;
            set_log_length(-1);
            set_log_level(log_category::general, str("1"));
            set_time_zone_web_files(working_file_text);
            reset_time_zones_for_test();  // what an earlier case of this process read
            clear_log();
            load_time_zones(built_in());
            timezone_lock.lock("test", 1);
            bool zones = time_zone_table().size() > 400 && time_zone_table().count(str("Europe/Berlin")) == 1;
            timezone_lock.unlock("test", 2);
            std::string logged;
            for (const log_entry& e : global_log().entries) logged += text(e.text) + "\n";
            bool line = logged.find("The time zone file timezones.xml cannot be used (") != std::string::npos &&
                        logged.find(c.reason) != std::string::npos &&
                        logged.find("the built-in zones are used") != std::string::npos;
            if (!line) fprintf(stderr, "%s", logged.c_str());
            _exit(zones && line ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}
