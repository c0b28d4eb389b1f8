// The one seam through which the system changes its host: rebooting it and
// rewriting its network configuration.
//
// Nothing is installed by default, so a process whose settings never ask
// for a host change (and every test) leaves the host alone: without an
// installed action the calls log what was asked and return false.  The
// automatic reboot and the host network settings install the actions that
// do the work; tests install recorders in their place.
#pragma once

#include "core/str.h"

struct host_actions {
    bool (*reboot)() = nullptr;
    // Writes the host's network configuration (the text of its interfaces
    // file) and applies it.
    bool (*configure_network)(const str& configuration) = nullptr;
};
host_actions& host_actions_to_install();

// True when the installed action ran and reported success.
bool host_reboot();
bool host_configure_network(const str& configuration);
