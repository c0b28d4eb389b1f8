// Fuzz target for the user-agent tests of the outgoing legs: a device's
// User-Agent text (sent by whoever registers) against the patterns of the
// setting "toheader_ua" (quotes, backslashes and "*" prefixes).  Input: the
// setting, a line feed, then the user agent.
// Beyond not crashing: the answer is the same when asked again (the caches
// agree with the patterns), and a mobile app's user agent begins with
// "ZelboPhone/".
#include <cstdint>
#include <cstdlib>

#include "calls/outgoing_legs.h"
#include "db/schema.h"
#include "system/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static bool ready = [] {
        init_tables();
        return true;
    }();
    (void)ready;
    str input(data, static_cast<int>(size));
    int newline = input.find_char('\n');
    str setting = newline < 0 ? input : input.left(newline);
    str user_agent = newline < 0 ? str() : input.mid(newline + 1);
    ctrl_write_registry(setting_toheader_ua, setting, false);
    bool own = user_agent_needs_own_to(1, user_agent);
    if (user_agent_needs_own_to(1, user_agent) != own) std::abort();
    if (is_mobile_app_user_agent(user_agent) && user_agent.left(11) != "ZelboPhone/") std::abort();
    return 0;
}
