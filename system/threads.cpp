#include "system/threads.h"

#include "core/named_mutex.h"
#include "core/str.h"
#include "system/registry.h"

void start_threads() {
    ctrl_run_mutex.set_name("ctrl_run_mutex");
    srv_run_mutex.set_name("srv_run_mutex");
    str level;
    ctrl_read_registry(setting_thread_level, level);
    level += nul_str;
    apply_thread_level(level.c_str());
    locking_disabled = false;
}
