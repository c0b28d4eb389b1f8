#include "system/failover.h"

bool failover_monitoring = false;
bool failover_not_taken_over = false;
