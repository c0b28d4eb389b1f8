/*
 * Passes ctrl_read_registry on as a function pointer; no setting is read here.
 */
#include "system/net_setup.h"

#include "net/net_settings.h"
#include "system/registry.h"

void install_net_settings() { set_net_setting_reader(ctrl_read_registry); }
