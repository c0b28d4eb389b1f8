// Temporary: the shape of the one logging function until it lands.
#pragma once
#include "core/format.h"
#include "core/log.h"
#define log_message(category, level, ...)                                                               \
    do {                                                                                                \
        if (log_enabled(category, level)) log_add_message_global(category, level, 0, str(__VA_ARGS__), str()); \
    } while (0)
