#include "system/host_control.h"

#include "core/log.h"

namespace {
host_actions actions;

void log_refused(const char* what) { log_message(log_category::general, 1, what); }
}  // namespace

host_actions& host_actions_to_install() { return actions; }

bool host_reboot() {
    if (!actions.reboot) {
        log_refused("Host reboot requested, but this process does not reboot its host");
        return false;
    }
    return actions.reboot();
}

bool host_configure_network(const str& configuration) {
    if (!actions.configure_network) {
        log_refused("Host network change requested, but this process does not change its host");
        return false;
    }
    return actions.configure_network(configuration);
}
