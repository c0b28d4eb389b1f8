// Stand-in for the restart inside the process: failover file and database.
#include "system/system_restart.h"

#include "system/database_load.h"
#include "system/failover.h"

void system_restart() {
    failover_load();
    load_database();
}
