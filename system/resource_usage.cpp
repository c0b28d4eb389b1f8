#include "system/resource_usage.h"

void resource_usage_add(const char*) {}
