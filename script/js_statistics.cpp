/*
 * Builds a one-line JSON object of script resource counts by walking a fixed table of names and
 * count functions.
 */
#include "core/format.h"
#include "script/js_host.h"
#include "script/natives/hash_natives.h"
#include "script/natives/png_natives.h"
#include "script/natives/timer_natives.h"

namespace {

struct statistics_row {
    const char* name;
    int32_t (*count)();
};

// The counters of the report, in its order.
constexpr statistics_row statistics_rows[] = {
    {"jsTimeouts", js_timer_count},
    {"cryptoMd5", js_hash_count<hash_kind::md5>},
    {"cryptoSha1", js_hash_count<hash_kind::sha1>},
    {"cryptoSha256", js_hash_count<hash_kind::sha256>},
    {"cryptoSha384", js_hash_count<hash_kind::sha384>},
    {"cryptoSha512", js_hash_count<hash_kind::sha512>},
    {"png24_images", js_canvas_count},
    {"pngFonts", js_font_count},
};

}  // namespace

str js_statistics() {
    str members;
    for (const statistics_row& row : statistics_rows) {
        int32_t count = row.count();
        // Zero counts are left out, so the comma test below looks at the text built so far, not at
        // the row's position: two timers and one canvas give {"jsTimeouts":2,"png24_images":1},
        // and all zeros give {}.
        if (count == 0) continue;
        if (!members.empty()) members += ",";
        members += str("\"%s\":%d", format_arg_cstr(row.name), format_arg_int(count));
    }
    return str("{%s}", format_arg_str(members));
}
