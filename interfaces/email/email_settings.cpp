/*
 * Adapts the registry's read into an output argument to a returned text.
 */
#include "interfaces/email/email_settings.h"

#include "system/registry.h"

str email_setting(int index) {
    str value;
    ctrl_read_registry(index, value);
    return value;
}
