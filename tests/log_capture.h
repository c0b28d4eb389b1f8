// Collects what the code under test adds to the global in-memory log.
#pragma once

#include <string>

#include "core/log.h"

class log_capture {
public:
    log_capture(log_category category, int level) {
        logging_active = true;
        set_log_length(-1);
        clear_log();
        set_log_level(category, str(level, 0));
    }
    ~log_capture() { logging_active = false; }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    // The texts logged so far, one per line.
    std::string text() const {
        std::string out;
        for (const log_entry& e : global_log().entries) {
            out.append(e.text.view());
            out += '\n';
        }
        return out;
    }
};
