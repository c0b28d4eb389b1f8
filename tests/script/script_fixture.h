// The script host in the test's process: settings and tables, the stored
// system files that scripts are read from, the SCRIPT log captured, and
// ctrl_run_mutex held as the control half holds it.  Shared by the test
// files of this folder, so everything is inline.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "db/schema.h"
#include "script/installs.h"
#include "script/js_host.h"
#include "system/registry.h"
#include "web/files/web_file_store.h"

class script_host : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        init_tables();
        install_script();
        ctrl_run_mutex.lock("script_host", 1);
    }
    void TearDown() override { ctrl_run_mutex.unlock("script_host", 2); }

    static void store(const char* name, const std::string& text) {
        store_system_file(str(name), str(text.data(), static_cast<int>(text.size())), access_tier::super_admin);
    }
    // The value of the expression in the main context as text (its error's
    // text when it throws).
    static std::string value(const char* expression) {
        duk_peval_string(js_context, expression);
        std::string text = duk_safe_to_string(js_context, -1);
        duk_pop(js_context);
        return text;
    }
    // The SCRIPT lines logged since the last call.
    std::string lines() {
        std::string text;
        for (const log_entry& e : global_log().entries)
            if (e.category == static_cast<int32_t>(log_category::script)) text.append(e.text.view()) += '\n';
        clear_log();
        return text;
    }

    log_capture log{log_category::script, 9};
};
