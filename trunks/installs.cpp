#include "trunks/installs.h"

#include "accounts/permission_groups.h"
#include "core/time_zone.h"
#include "db/row_domain.h"
#include "system/database_services.h"
#include "system/maintenance.h"
#include "trunks/account_names.h"

void install_trunks() {
    db_account_services& db = db_account_services_to_install();
    db.account_domain = account_domain;
    db.account_name = account_name;
    set_time_zone_account_domain(account_domain);
    group_services_to_install().account_name = account_name;
    database_services_to_install().account_address = account_address;
    maintenance_services& maintenance = maintenance_services_to_install();
    maintenance.account_domain = account_domain;
    maintenance.account_name = account_name;
}
