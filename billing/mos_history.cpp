#include "billing/mos_history.h"

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/format.h"
#include "media/image/grey_image.h"
#include "media/image/png_codec.h"

namespace {

constexpr uint64_t day_s = 86400;
constexpr uint64_t slot_s = 360;
constexpr int32_t chart_width = 240;
constexpr int32_t rows = 41;  // row 0 is MOS 5.0, row 40 MOS 1.0

// The chart column of a bucket, -1 when it lies outside the day before
// `now`.  The distance is a signed 32-bit number (the saved form's columns
// are counted so); the product is widened so that a bucket months away
// cannot wrap into the window.  Truncation toward zero puts a bucket
// less than one slot before the window into column 0.
int32_t column_of(uint64_t time, uint64_t now) {
    int64_t distance = static_cast<int32_t>(static_cast<uint32_t>(time - now + day_s));
    int64_t column = distance * chart_width / static_cast<int64_t>(day_s);
    return column >= 0 && column < chart_width ? static_cast<int32_t>(column) : -1;
}

// A stored number as an integer, truncated; anything beyond 32 bits (or
// not a number) reads as 0, so that no conversion leaves its range.
int64_t stored_integer(const json_value& value) {
    double d = value.number();
    return d > -2147483648.0 && d < 2147483648.0 ? static_cast<int64_t>(d) : 0;
}

}  // namespace

uint16_t mos_bucket::max_count() const { return *std::max_element(counts.begin(), counts.end()); }

void mos_history::add_call(int32_t mos, uint64_t start, uint64_t end) {
    expire(end);
    int32_t row = mos - 10;
    if (row < 0 || row >= rows || end <= start) return;
    // Only the minutes that begin within the day before the end: a start
    // of 0 (an unreadable start time) would otherwise walk 28 million
    // minutes and make buckets the next leg expires at once.
    uint64_t t = start;
    if (end - start > day_s) t += (end - day_s - start + 59) / 60 * 60;
    while (t < end) {
        uint16_t& counter = bucket_at(t).counts[static_cast<size_t>(row)];
        if (counter < 65535) ++counter;
        if (end - t <= 60) break;
        t += 60;
    }
}

mos_bucket& mos_history::bucket_at(uint64_t t) {
    uint64_t key = t / slot_s * slot_s;
    auto [it, inserted] = buckets_.try_emplace(key);
    if (inserted) it->second.time = key;
    return it->second;
}

void mos_history::expire(uint64_t now) {
    // Before the first day of the clock nothing is a day old.
    if (now < day_s) return;
    std::vector<uint64_t> old;
    for (const auto& [key, bucket] : buckets_)
        if (bucket.time < now - day_s) old.push_back(key);
    for (uint64_t key : old) buckets_.erase(key);
}

uint16_t mos_history::max_count() const {
    uint16_t most = 0;
    for (const auto& [key, bucket] : buckets_) most = std::max(most, bucket.max_count());
    return most;
}

str mos_history::chart_png() const {
    grey_image image;
    image.resize(chart_width, rows);
    const int32_t most = max_count();
    const uint64_t now = now_ms() / 1000;
    for (const auto& [key, bucket] : buckets_) {
        int32_t column = column_of(bucket.time, now);
        if (column < 0) continue;
        for (int32_t y = 0; y < rows; ++y) {
            if (most > 0)
                image.set_pixel(column, y, 0, bucket.counts[static_cast<size_t>(rows - 1 - y)] * 255 / most);
            else
                image.set_pixel(column, y, 255, 0);
        }
    }
    return png_encode_grey(image);
}

str mos_history::to_json(uint64_t now_ms) const {
    const uint64_t now = now_ms / 1000;
    str out("{");
    for (const auto& [key, bucket] : buckets_) {
        int32_t column = column_of(bucket.time, now);
        if (column < 0) continue;
        int32_t first = -1, last = -1;
        for (int32_t r = 0; r < rows; ++r) {
            if (bucket.counts[static_cast<size_t>(rows - 1 - r)] == 0) continue;
            if (first < 0) first = r;
            last = r;
        }
        if (first < 0) continue;
        if (out.length() > 1) out += ',';
        out += str("\"%d\":[%d", format_arg_int(column), format_arg_int(first));
        for (int32_t r = first; r <= last; ++r)
            out += str(",%d", format_arg_int(bucket.counts[static_cast<size_t>(rows - 1 - r)]));
        out += ']';
    }
    out += '}';
    return out;
}

void mos_history::restore(uint64_t saved_ms, uint64_t now_ms, const json_value& form) {
    if (form.type() == json_type::object) {
        for (const auto& [name, value] : form.members()) {
            if (value.type() != json_type::array || value.items().empty()) continue;
            const json_value::item_list& items = value.items();
            // A name without leading digits is column 0.
            int64_t column = name.to_int();
            int64_t row = stored_integer(items[0]);
            uint32_t time = static_cast<uint32_t>(saved_ms / 1000 + static_cast<uint64_t>(column * 360) - day_s);
            mos_bucket& bucket = bucket_at(time);
            bucket.time = time;
            for (size_t i = 1; i < items.size(); ++i) {
                if (row < 0 || row >= rows) continue;
                bucket.counts[static_cast<size_t>(rows - 1 - row)] = static_cast<uint16_t>(stored_integer(items[i]));
                ++row;
            }
        }
    }
    expire(now_ms / 1000);
}
