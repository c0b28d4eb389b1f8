#include "system/database_load.h"

void load_database() {}
