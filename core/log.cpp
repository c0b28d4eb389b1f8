#include "core/log.h"

#include <cstdio>

bool logging_active = false;

namespace {
int32_t thresholds[log_category_count];
}

bool log_enabled(log_category category, int level) {
    int c = static_cast<int>(category);
    if (!logging_active || c < 0 || c >= log_category_count) return false;
    return category == log_category::packets || thresholds[c] >= level;
}

void log_add_message_global(log_category, int level, int32_t, const str& text, const str& attachment) {
    fprintf(stderr, "[%d] %.*s\n", level, text.length(), text.view().data());
    if (!attachment.empty()) fprintf(stderr, "%.*s\n", attachment.length(), attachment.view().data());
}

void set_log_level(log_category category, const str& text) {
    int c = static_cast<int>(category);
    if (c < 0 || c >= log_category_count) return;
    str t = text.trim_set(whitespace_str);
    thresholds[c] = t.is_integer() ? t.to_int() : t.equals_nocase("true") ? 5 : 0;
}
