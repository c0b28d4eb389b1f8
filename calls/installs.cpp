#include "calls/installs.h"

#include "calls/coline_release.h"
#include "system/database_services.h"

void install_calls() { database_services_to_install().release_colines_of_leg = release_colines_of_leg; }
