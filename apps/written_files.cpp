// Stand-in for the voicemail code's handling of written files.
#include "apps/written_files.h"

#include "core/log.h"

void handle_written_file(int32_t number, const str& text, const str& file_name) {
    log_message(log_category::app, 9, "File %s written for %d %s, not handled yet", format_arg_str(file_name),
                format_arg_int(number), format_arg_str(text));
}
