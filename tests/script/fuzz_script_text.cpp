// Fuzz target for script texts as the system administrator posts or stores
// them: the input runs as a REST script and is then loaded as a script file
// in the main context, whose calls are bounded in time and memory.  Beyond
// not crashing: the engine's value stack is empty after each entry, and the
// engine still runs a plain script afterwards.
#include <cstdint>
#include <cstdlib>

#include "db/schema.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "system/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static bool ready = [] {
        init_settings();
        init_tables();
        js_init();
        return js_context != nullptr;
    }();
    if (!ready) std::abort();
    str text(data, static_cast<int>(size));
    js_run_rest_script(text);
    js_eval_script(js_context, str("fuzz.js"), text);
    if (duk_get_top(js_context) != 0) std::abort();
    // A script may have replaced "system"; the plain script only needs the
    // engine.
    if (!js_run_rest_script(str("var fuzz_alive = 1;"))) std::abort();
    return 0;
}
