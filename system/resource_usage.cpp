// Stand-in for the resource usage counters with their 24-hour histories.
#include "system/resource_usage.h"

void resource_usage_add(const char*) {}
