#include "system/threads.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "core/log.h"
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

    pthread_t logging;
    auto body = [](void*) -> void* { run_logging_loop(); };
    if (pthread_create(&logging, nullptr, body, nullptr) != 0) {
        fprintf(stderr, "Could not start the logging thread\n");
        exit(2);
    }
    pthread_detach(logging);
}
