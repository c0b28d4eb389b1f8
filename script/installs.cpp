#include "script/installs.h"

#include "accounts/account_change_services.h"
#include "accounts/device_registrations.h"
#include "script/check_sync.h"

void install_script() {
    account_change_services_to_install().js_check_sync = js_check_sync;
    device_registration_services_to_install().check_sync_event = check_sync_event;
}
