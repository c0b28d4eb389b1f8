#include "apps/voicemail_files.h"

#include "core/format.h"
#include "system/database_services.h"

str personal_greeting_file(int32_t account, const str& key) {
    return str("recordings/personal%d-%s.wav", format_arg_int(account), format_arg_str(key));
}

void install_voicemail_start_services() {
    database_services_to_install().personal_greeting_file = personal_greeting_file;
}
