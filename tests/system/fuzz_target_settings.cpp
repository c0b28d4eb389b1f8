// Fuzz target for the rule on the settings that name a file the server
// writes or a host it contacts: any value of any setting of the list, at
// its level, is judged without a crash and answered with one of the rule's
// words; the delivery-time judges take the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "system/target_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::vector<target_setting>& list = target_settings();
    const target_setting& setting = list[data[0] % list.size()];
    const str value(data + 1, static_cast<int>(size - 1));
    const char* word = refused_target(setting.level, str(setting.name), value);
    if (std::strcmp(word, "") != 0 && std::strcmp(word, "target_file") != 0 && std::strcmp(word, "target_host") != 0)
        abort();
    is_guarded_url(value);
    is_guarded_host(value);
    is_guarded_file(value);
    return 0;
}
