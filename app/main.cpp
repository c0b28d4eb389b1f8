// calvorn: the process entry.
//
// For now the process takes its working directory, starts its threads and
// waits; the full start-up sequence replaces this.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "core/clock.h"
#include "core/log.h"
#include "system/net_setup.h"
#include "system/syslog_transport.h"
#include "interfaces/object_id.h"
#include "system/registry.h"
#include "system/threads.h"
#include "db/row_file.h"
#include "web/url_encode.h"

namespace {
constexpr const char* version = "0.1.0";

int usage(const char* word) {
    fprintf(stderr, "Error parsing %s\nUsage: calvorn [--version] [--dir DIRECTORY] [--no-daemon]\n", word);
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    const char* dir = nullptr;
    bool no_daemon = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--version") == 0) {
            printf("calvorn %s\n", version);
            return 0;
        }
        if (strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (strcmp(argv[i], "--no-daemon") == 0) {
            no_daemon = true;
        } else {
            return usage(argv[i]);
        }
    }
    if (dir) {
        mkdir(dir, 0777);
        if (chdir(dir) != 0) {
            perror(dir);
            return 1;
        }
    }
    logging_active = true;
    init_scheduler_clock();
    log_scheduler_precision();
    install_url_encoder();
    install_net_settings();
    install_syslog_transport();
    init_channel();
    set_log_stderr(no_daemon);
    install_object_id_maker();
    install_registry_readers();
    install_row_files();
    start_threads();
    fprintf(stderr, "calvorn %s running in the foreground; stop it with Ctrl-C\n", version);
    for (;;) pause();
}
