// Fuzz target for the device syslog receiver, the reader of datagrams from
// any device on the syslog port.  Beyond not crashing: a line is kept
// exactly when its priority field parses and is at most 191, the kept
// message is the text after the field, the list stays within its limit, and
// the JSON export parses back with the message unchanged.
#include <cstdint>
#include <cstdlib>

#include "core/json.h"
#include "core/log.h"
#include "net/ip_adr.h"
#include "system/device_syslog.h"
#include "system/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static const str owner = parse_ip_address(str("192.0.2.1"));
    static bool ready = [] {
        ctrl_write_setting(setting_syslog_max_size, str("2"));
        device_syslog_add_id(1, owner);
        return true;
    }();
    (void)ready;
    str text(data, static_cast<int>(size));
    int32_t priority = -1;
    str message;
    bool parsed = parse_syslog_priority(text, priority, message);
    size_t before = device_syslog_records(1).size();
    if (!device_syslog_receive(owner, text)) abort();
    const auto& list = device_syslog_records(1);
    bool kept = parsed && priority <= 191;
    if (kept) {
        if (list.empty() || !(list.back().msg == message)) abort();
        if (list.back().facility != priority / 8 || list.back().level != priority % 8) abort();
        if (message.empty() || message.length() + 3 > text.length()) abort();
    } else if (list.size() != before) {
        abort();
    }
    if (list.size() > 3) abort();
    json_value exported(device_syslog_json(1));
    if (exported.type() != json_type::array || exported.items().size() != list.size()) abort();
    if (kept && !(exported.items().back().get_string(str("msg")) == message)) {
        // The JSON string form carries any byte; only invalid UTF-8 may be
        // replaced on the way.
        bool ascii = true;
        for (int i = 0; i < message.length(); ++i) ascii = ascii && message.at(i) < 0x80;
        if (ascii) abort();
    }
    return 0;
}
