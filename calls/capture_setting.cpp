#include "calls/capture_setting.h"

#include "core/clock.h"
#include "db/schema.h"

bool pcap_setting_active(const str& value) {
    if (value.empty()) return false;
    if (value == "true") return true;
    if (value.field(1, ' ').empty()) return false;
    str first = value.field(0, ' ');
    int point = first.find_char('.');
    int64_t seconds = first.left(point < 0 ? first.length() : point).to_int64();
    int64_t ms = point < 0 ? 0 : first.mid(point + 1).left(3).to_int();
    if (seconds < 0 || ms < 0) return false;
    uint64_t limit = static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(ms);
    return limit != 0 && limit > now_ms();
}

str pcap_setting_value(const str& text) {
    // A whole number of seconds, bounded so that the expiry cannot wrap.
    if (text.empty() || text.length() > 9) return text;
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return text;
    uint64_t until = now_ms() + static_cast<uint64_t>(text.to_int()) * 1000;
    return format_seconds_ms(until) + " " + text;
}

bool check_pcap_setting(int32_t trunk) {
    db_table& trunks = memory_table(table_id::trunks);
    str value = trunks.get(trunk, str("pcap"));
    if (pcap_setting_active(value)) return true;
    if (!value.empty() && trunks.exists(trunk)) trunks.set(trunk, str("pcap"), str(), db_write::notify);
    return false;
}
