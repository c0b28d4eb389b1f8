// The world of the translation dictionary's tests: default settings, empty
// tables and an empty dictionary, with ctrl_run_mutex held for the case.
#pragma once

#include <gtest/gtest.h>

#include "core/named_mutex.h"
#include "db/schema.h"
#include "system/registry.h"
#include "web/files/translation_dictionary.h"

class dictionary_world : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        init_tables();
        translation_dictionary().clear();
        ctrl_run_mutex.lock("dictionary_world", 1);
    }
    void TearDown() override {
        ctrl_run_mutex.unlock("dictionary_world", 2);
        translation_dictionary().clear();
    }
    // Stores the text of `item` of the page file `file` in `language`.
    static void entry(const char* language, const char* file, const char* item, const char* text) {
        store_translation(str(file), str(item), str(language), str(text));
    }
};
