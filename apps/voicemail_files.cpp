// Stand-in for the voicemail code's files.
#include "apps/voicemail_files.h"

#include "core/format.h"

str personal_greeting_file(int32_t account, const str& key) {
    return str("recordings/personal%d-%s.wav", format_arg_int(account), format_arg_str(key));
}
