// The files switches of the call-object and leg tables read through the
// settings registry: at the database load by name, and on every later
// change of the value.
#include <gtest/gtest.h>

#include "db/schema.h"
#include "system/installs.h"
#include "system/registry.h"

namespace {

TEST(table_settings, files_switches_follow_the_registry) {
    install_system();
    const int cobjs = setting_write_cobjs_to_fs;
    const int legs = setting_write_legs_to_fs;
    ctrl_write_registry(cobjs, str("true"), false);
    ctrl_write_registry(legs, str("TRUE"), false);
    init_tables();
    EXPECT_TRUE(memory_table(table_id::cobjs).persistent());
    EXPECT_FALSE(memory_table(table_id::legs).persistent());
    ctrl_write_registry(legs, str("true"), false);
    EXPECT_TRUE(memory_table(table_id::legs).persistent());
    ctrl_write_registry(cobjs, str("false"), false);
    EXPECT_FALSE(memory_table(table_id::cobjs).persistent());
    EXPECT_TRUE(memory_table(table_id::legs).persistent());
}

}  // namespace
