#include "apps/installs.h"

#include "accounts/permission_groups.h"
#include "apps/account_lists.h"
#include "apps/attendant_events.h"
#include "apps/file_written_handler.h"
#include "apps/voicemail_files.h"
#include "channel/ctrl_messages.h"
#include "system/database_services.h"

void install_apps() {
    group_services_to_install().account_in_list = account_in_list;
    database_services_to_install().personal_greeting_file = personal_greeting_file;
    set_ctrl_message_handler(ctrl_message::ctrl_on_file_written, ctrl_on_file_written);
    install_attendant_events();
}
