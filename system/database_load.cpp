#include "system/database_load.h"

void load_database() {}

void check_recording_timestamps() {}

void init_permission_groups() {}
