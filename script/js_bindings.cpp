#include "script/js_bindings.h"

#include "script/natives/console_natives.h"
#include "script/natives/file_natives.h"
#include "script/natives/random_natives.h"
#include "script/natives/system_natives.h"
#include "script/natives/text_natives.h"
#include "script/natives/time_natives.h"
#include "script/natives/timer_natives.h"

namespace {

constexpr js_binding console_rows[] = {
    {"log", js_console_log, DUK_VARARGS, true},
    {"trace", js_console_trace, DUK_VARARGS, true},
};

constexpr js_binding json_rows[] = {
    {"stringify", js_json_stringify, 1, true},
    {"parse", js_json_parse, 1, true},
};

constexpr js_binding system_rows[] = {
    {"randomBytes", js_random_bytes, DUK_VARARGS, true},
    {"random", js_random, 2, true},
    {"setTimeout", js_set_timeout, 2, false},
    {"clearTimeout", js_clear_timeout, 1, false},
    {"setting", js_setting, DUK_VARARGS, false},
    {"reload", js_reload, 1, false},
    {"version", js_version, 0, true},
    {"readFile", js_read_file, DUK_VARARGS, false},
    {"writeFile", js_write_file, 2, false},
    {"deleteFile", js_delete_file, 1, false},
    {"hasAudioFile", js_has_audio_file, 1, false},
    {"addAudioFile", js_add_audio_file, 2, false},
    {"format", js_format, DUK_VARARGS, true},
    {"decodeDataUrl", js_decode_data_url, 1, true},
    {"encodeDataUrl", js_encode_data_url, 2, true},
    {"encodeCSV", js_encode_csv, 2, true},
    {"MySQLEncode", js_mysql_encode, 1, true},
    {"time", js_time, 0, true},
    {"date", js_date, DUK_VARARGS, true},
    {"timeZone", js_time_zone, DUK_VARARGS, true},
};

}  // namespace

const js_binding_list js_binding_lists[3] = {
    {"console", console_rows},
    {"JSON", json_rows},
    {"system", system_rows},
};
