// Conversions from several threads at once while the year caches fill: the
// results equal those computed again on one thread afterwards.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/date_text.h"
#include "core/file.h"
#include "core/time_zone.h"

namespace {
// Writes a two-zone table to disk, loads it through this reader, then lets four threads convert
// random times to local time and back while also asking for lists and parameters. Each thread
// appends only to its own result vector, so joining the threads is enough before the results are
// read. One thread then repeats the conversions and compares. The expected values are the
// library's own later answers, so the test shows that threads agree, not that the daylight rules
// are right.
str read_zone_file(const str& name) { return read_file(name, true); }

// North starts in month 3 and stops in month 10, while South starts in month 10 and stops in month
// 4, so its daylight period runs across the new year. With both offsets added, North reaches 3600
// + 3600 = 7200 seconds.
const char* zones_xml =
    "<timezones>"
    "<zone name=\"North\"><gmt_offset>3600</gmt_offset><dst_offset>3600</dst_offset>"
    "<dst_start_month>3</dst_start_month><dst_start_day_of_week>1</dst_start_day_of_week>"
    "<dst_start_week_of_month>last</dst_start_week_of_month><dst_start_time>2:00</dst_start_time>"
    "<dst_stop_month>10</dst_stop_month><dst_stop_day_of_week>1</dst_stop_day_of_week>"
    "<dst_stop_week_of_month>last</dst_stop_week_of_month><dst_stop_time>3:00</dst_stop_time></zone>"
    "<zone name=\"South\"><gmt_offset>36000</gmt_offset><dst_offset>3600</dst_offset>"
    "<dst_start_month>10</dst_start_month><dst_start_day_of_week>1</dst_start_day_of_week>"
    "<dst_start_week_of_month>1</dst_start_week_of_month><dst_start_time>2:00</dst_start_time>"
    "<dst_stop_month>4</dst_stop_month><dst_stop_day_of_week>1</dst_stop_day_of_week>"
    "<dst_stop_week_of_month>1</dst_stop_week_of_month><dst_stop_time>3:00</dst_stop_time></zone>"
    "</timezones>";

struct result {
    local_time t;
    uint32_t back;
};
}  // namespace

TEST(time_zone_threads, conversions_while_caches_fill) {
    write_file(str(zones_xml), str("timezones.xml"));
    set_time_zone_web_files(read_zone_file);
    load_time_zones();
    locking_disabled = false;

    // GMT has no entry in the table above, so a zone outside the loaded file is converted too.
    const str names[] = {str("North"), str("South"), str("GMT")};
    constexpr int thread_count = 4, per_thread = 3000;
    std::vector<std::vector<uint32_t>> times(thread_count);
    std::vector<std::vector<result>> results(thread_count);
    for (int k = 0; k < thread_count; ++k) {
        // A fixed seed for each thread keeps the inputs the same from run to run. The largest
        // possible time is 946684800 + 3155759999 = 4102444799, which still fits in 32 unsigned
        // bits.
        std::mt19937 rng(k);
        // 2000 to 2099: every thread meets years the others have not built.
        for (int i = 0; i < per_thread; ++i) times[k].push_back(946684800u + rng() % 3155760000u);
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < thread_count; ++k) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, k] {
            for (int i = 0; i < per_thread; ++i) {
                const str& zone = names[i % 3];
                local_time t = get_localtime3(times[k][i], zone);
                // The result is recorded, not compared with the input: when daylight time ends an
                // hour repeats, and two different times then share one local time.
                uint32_t back = get_time(zone, t.year, t.month, t.day, t.hour, t.minute, t.second);
                results[k].push_back({t, back});
                // Six times in each thread, at 0, 500 and so on to 2500, which meets every zone
                // twice.
                if (i % 500 == 0) {
                    get_timezone_list(str());
                    get_parameter(zone, str("dst-spa"), str());
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();

    for (int k = 0; k < thread_count; ++k) {
        for (int i = 0; i < per_thread; ++i) {
            const str& zone = names[i % 3];
            local_time t = get_localtime3(times[k][i], zone);
            const result& r = results[k][i];
            // The offset is compared as well, since it alone tells the two passes through a
            // repeated hour apart.
            ASSERT_TRUE(t.year == r.t.year && t.month == r.t.month && t.day == r.t.day && t.hour == r.t.hour &&
                        t.minute == r.t.minute && t.second == r.t.second && t.utc_offset == r.t.utc_offset);
            ASSERT_EQ(get_time(zone, t.year, t.month, t.day, t.hour, t.minute, t.second), r.back);
        }
    }
}
