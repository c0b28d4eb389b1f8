#include "provisioning/number_display.h"

#include "system/database_services.h"

str format_number_display(int32_t, const str&) { return str(); }

void install_provisioning_start_services() {
    database_services_to_install().format_number_display = format_number_display;
}
