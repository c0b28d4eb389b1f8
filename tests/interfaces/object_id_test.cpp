// Object ids: layout, the process-wide counter and the tables' maker.
#include "interfaces/object_id.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "db/db_table.h"
#include "interfaces/installs.h"

namespace {
uint32_t big_endian(const str& s, int at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint32_t>(s.at(at + i));
    return v;
}
}  // namespace

TEST(object_id, layout_and_counter) {
    auto before = static_cast<uint32_t>(now_ms() / 1000);
    str a = new_object_id();
    str b = new_object_id();
    auto after = static_cast<uint32_t>(now_ms() / 1000);
    ASSERT_EQ(a.length(), 12);
    ASSERT_EQ(b.length(), 12);
    EXPECT_GE(big_endian(a, 0, 4), before);
    EXPECT_LE(big_endian(a, 0, 4), after);
    // The counter is the process's: an earlier test may have raised it.
    EXPECT_EQ(big_endian(b, 9, 3), (big_endian(a, 9, 3) + 1) & 0xffffff);
    EXPECT_FALSE(a.substr(4, 5) == b.substr(4, 5));  // fresh random bytes
}

TEST(object_id, counter_carries_and_wraps) {
    // Up to an id whose last byte is 255: the next carries into byte 10.
    uint32_t last = big_endian(new_object_id(), 9, 3);
    for (int i = 0; i < 256 && (last & 0xff) != 0xff; ++i) last = big_endian(new_object_id(), 9, 3);
    ASSERT_EQ(last & 0xff, 0xffu);
    EXPECT_EQ(big_endian(new_object_id(), 9, 3), (last + 1) & 0xffffff);
    str c;
    raise_object_id_counter(c);
    EXPECT_EQ(big_endian(c, 0, 3), 1u);  // the first id of a run carries 1
    c = str("\x00\xff\xff", 3);
    raise_object_id_counter(c);
    EXPECT_EQ(big_endian(c, 0, 3), 0x010000u);  // carry through two bytes
    c = str("\xff\xff\xff", 3);
    raise_object_id_counter(c);
    EXPECT_EQ(c.length(), 3);
    EXPECT_EQ(big_endian(c, 0, 3), 0u);  // wraps from 0xFFFFFF
}

TEST(object_id, tables_use_the_installed_maker) {
    install_interfaces();
    set_replication_mode(true);
    db_table t(true);
    t.add_plain_column(str("a"));
    t.load(str("users"));
    uint32_t before = big_endian(new_object_id(), 9, 3);
    t.set(1, str("a"), str("x"), db_write::silent);
    str id = t.object_id(1);
    ASSERT_EQ(id.length(), 12);
    EXPECT_EQ(big_endian(id, 9, 3), (before + 1) & 0xffffff) << "the next id of the process's counter";
    set_replication_mode(false);
}
