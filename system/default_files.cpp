#include "system/default_files.h"

#include <sys/stat.h>

#include "core/file.h"

bool install_default_time_zones() {
    struct stat st;
    if (stat("timezones.xml", &st) == 0) return true;
    return write_file(str(default_time_zones_text(), default_time_zones_length()), str("timezones.xml"));
}
