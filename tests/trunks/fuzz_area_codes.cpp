// Fuzz target for the area-code file: the input is loaded as
// "areacodes.xml", and every group it made is looked up again.
#include <cstdint>

#include "trunks/area_code_groups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    load_area_codes(str(data, static_cast<int>(size)));
    for (const auto& [name, description] : area_code_descriptions()) {
        if (!area_exists(name) || description.empty()) __builtin_trap();
        (void)area_code_set(name).size();
    }
    return 0;
}
