#include "media/installs.h"

#include "channel/call_ports.h"
#include "media/media_services.h"
#include "system/threads.h"

namespace {
[[noreturn]] void rtp_thread_main() {
    build_media_aes_tables();
    prepare_rtp_thread();
    run_pbxsrv_rtp();
}

[[noreturn]] void media_file_thread_main() { run_media_file_thread(); }
}  // namespace

void install_media() {
    thread_entries& threads = thread_entries_to_install();
    threads.rtp = rtp_thread_main;
    threads.media_file = media_file_thread_main;
}
