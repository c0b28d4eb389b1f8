#include "billing/installs.h"

#include "billing/cdr_date.h"
#include "system/database_services.h"

void install_billing() { database_services_to_install().cdr_local_date = cdr_local_date; }
