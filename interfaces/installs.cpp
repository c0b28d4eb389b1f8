#include "interfaces/installs.h"

#include "db/db_table.h"
#include "interfaces/object_id.h"

void install_interfaces() { set_object_id_maker(new_object_id); }
