// Stand-in for the failover monitor with its configuration file, polls and take-over.
#include "system/failover.h"

bool failover_monitoring = false;
bool failover_not_taken_over = false;
