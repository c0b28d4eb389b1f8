// Fuzz target for the settings file reader and writer.  Beyond not
// crashing: a text the check passes is read; what the writer then makes
// passes the check itself, and from the second round on reading and
// writing changes no value.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "system/installs.h"
#include "system/registry.h"

namespace {
std::vector<str> values() {
    std::vector<str> out;
    for (int i = 0; i < setting_count; ++i) out.push_back(ctrl_read_registry_raw(i));
    return out;
}

// A fresh registry (as at process start) reading the text.
void read_fresh(const str& text) {
    reset_registry_for_test();
    install_system();
    read_settings_text(text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    if (!settings_file_problem(text).empty()) return 0;
    read_fresh(text);
    str first = settings_file_text();
    if (!settings_file_problem(first).empty()) abort();
    read_fresh(first);
    std::vector<str> second = values();
    read_fresh(settings_file_text());
    if (values() != second) abort();
    return 0;
}
