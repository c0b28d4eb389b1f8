#include "billing/leg_quality.h"

#include "core/no_destroy.h"

namespace {

const str& blank_set() {
    static const no_destroy<str> set(" \t\r\n");
    return set.value;
}

bool valid_mos(int64_t mos) { return mos >= 10 && mos <= 50; }

// "4.2" as 42, "4" as 40, "4.25" as 65: ten times the whole part plus the
// fraction's digits read as a number (so two digits leave the range).
int64_t mos_number(const str& text) {
    int point = text.find_char('.');
    if (point < 0) return int64_t(10) * text.to_int();
    return int64_t(10) * text.left(point).to_int() + text.mid(point + 1).to_int();
}

// The MOSCQ number of a QualityEst value ("MOSLQ=4.1 MOSCQ=4.2"); `none`
// when it has no MOSCQ item (the last one wins when it has several).
int64_t moscq_of(const str& value, int64_t none) {
    int64_t found = none;
    int start = 0;
    for (int i = 0; i <= value.length(); ++i) {
        if (i < value.length() && value.at(i) != ' ') continue;
        str item = value.substr(start, i - start);
        start = i + 1;
        int equals = item.find_char('=');
        if (equals < 0 || !item.left(equals).trim_set(blank_set()).equals_nocase("MOSCQ")) continue;
        found = mos_number(item.mid(equals + 1));
    }
    return found;
}

}  // namespace

int32_t leg_quality_estimate(const str& report) {
    enum class block { none, local, remote };
    block current = block::none;
    int64_t local = no_leg_quality, remote = no_leg_quality;
    int start = 0;
    const int n = report.length();
    for (int i = 0; i <= n; ++i) {
        if (i < n && report.at(i) != '\r' && report.at(i) != '\n') continue;
        str line = report.substr(start, i - start);
        if (i < n && report.at(i) == '\r' && report.at(i + 1) == '\n') ++i;
        start = i + 1;
        if (line.empty()) continue;
        int colon = line.find_char(':');
        str label = (colon < 0 ? line : line.left(colon)).trim_set(blank_set());
        if (label.equals_nocase("LocalMetrics")) {
            current = block::local;
        } else if (label.equals_nocase("RemoteMetrics")) {
            current = block::remote;
        } else if (label.equals_nocase("QualityEst") && current != block::none) {
            int64_t& target = current == block::local ? local : remote;
            target = moscq_of(colon < 0 ? str() : line.mid(colon + 1).trim_set(blank_set()), target);
        }
    }
    if (valid_mos(local) && valid_mos(remote)) return static_cast<int32_t>((local + remote + 1) / 2);
    if (valid_mos(local)) return static_cast<int32_t>(local);
    if (valid_mos(remote)) return static_cast<int32_t>(remote);
    return no_leg_quality;
}
