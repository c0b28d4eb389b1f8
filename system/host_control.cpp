#include "system/host_control.h"

#include "core/log.h"

namespace {
host_actions actions;

void log_refused(const char* what) {
    if (log_enabled(log_category::general, 1))
        log_add_message_global(log_category::general, 1, 0, str(what), str());
}
}  // namespace

void set_host_actions(const host_actions& a) { actions = a; }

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
