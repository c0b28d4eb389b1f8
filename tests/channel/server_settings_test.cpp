// The server half's settings copy: command 60, its side effects and the
// reader; and a write of the control half's registry reaching the copy.
#include "channel/server_settings.h"

#include <gtest/gtest.h>

#include "channel/installs.h"
#include "channel/item_tags.h"
#include "channel/queues.h"
#include "channel/server_threads.h"
#include "channel/srv_commands.h"
#include "core/timer.h"
#include "system/registry.h"
#include "test_support.h"

namespace {
// Drives the settings copy by name and reads it back by index, while three counting hooks record
// which side effects ran. Most tests dispatch the setting command directly, so its result can be
// checked at once. The last two start from a registry write instead, which must be flushed and
// drained on the server's timer queue before the copy changes.
int codec_builds = 0;
int multicast_setups = 0;
int replacement_changes = 0;

void install_hooks() {
    server_settings_hooks h;
    h.build_codec_list = [] { ++codec_builds; };
    h.setup_multicast_ports = [] { ++multicast_setups; };
    h.ip_replacement_changed = [] { ++replacement_changes; };
    server_settings_hooks_to_install() = h;
}

void setting(const char* name, const char* value) {
    srv_soap_dispatch(
        msg_item(srv_command::soap_setting, msg_item(msg_tag::name, name) + msg_item(msg_tag::value, value)));
}
}  // namespace

TEST(server_settings, empty_until_sent_and_empty_out_of_range) {
    // These reads rely on the listener in test_support.h, which resets the copy before each test.
    EXPECT_TRUE(srv_read_registry(setting_random).empty());
    EXPECT_TRUE(srv_read_registry(setting_grpdef).empty());
    setting("grpdef", "x");
    EXPECT_EQ(text_of(srv_read_registry(setting_grpdef)), "x");
    for (int index : {-1, static_cast<int>(setting_count), 100000, INT32_MIN}) {
        // The string starts non-empty, so a reader that returned on a bad index without clearing
        // its output would be caught.
        str out("stale");
        srv_read_registry(out, index);
        EXPECT_TRUE(out.empty()) << index;
    }
}

TEST(server_settings, names_compare_ignoring_case_and_unknown_names_are_dropped) {
    setting("PERFORMANCE_LIMIT", "70");
    EXPECT_EQ(text_of(srv_read_registry(setting_performance_limit)), "70");
    setting("no_such_setting", "1");
    setting("", "1");
    // Every other slot is scanned, so an unknown or empty name that landed in some slot would show
    // up.
    for (int i = 0; i < setting_count; ++i) {
        if (i != setting_performance_limit) {
            EXPECT_TRUE(srv_read_registry(i).empty()) << i;
        }
    }
}

TEST(server_settings, items_missing_or_repeated) {
    // The last of repeated items wins; a missing value stores the empty text.
    srv_soap_dispatch(
        msg_item(srv_command::soap_setting,
                 msg_item(msg_tag::name, "app_ua") + msg_item(msg_tag::value, "a") + msg_item(msg_tag::value, "b")));
    EXPECT_EQ(text_of(srv_read_registry(setting_app_ua)), "b");
    srv_soap_dispatch(msg_item(srv_command::soap_setting, msg_item(msg_tag::name, "app_ua")));
    EXPECT_TRUE(srv_read_registry(setting_app_ua).empty());
}

TEST(server_settings, codec_list_is_built_once_at_finished) {
    install_hooks();
    setting("codec_preference", "0 8");
    // Before "finished" a codec preference is only stored; the list is built when the marker
    // arrives.
    EXPECT_EQ(codec_builds, 0);
    EXPECT_FALSE(server_settings_complete());
    setting("finished", "true");
    EXPECT_TRUE(server_settings_complete());
    EXPECT_EQ(codec_builds, 1);
    // The multicast setup runs at "finished" even though no multicast setting was sent.
    EXPECT_EQ(multicast_setups, 1);
    EXPECT_EQ(text_of(srv_read_registry(setting_codec_preference)), "0 8");
}

TEST(server_settings, changes_after_finished_apply_their_side_effects) {
    install_hooks();
    setting("finished", "true");
    // "finished" runs hooks itself, as the test above shows, so the counters are zeroed after it
    // and count later changes alone.
    codec_builds = multicast_setups = replacement_changes = 0;
    setting("codec_preference", "9");
    setting("codec_preference", "9");  // equal value: nothing
    setting("mcast_addresses", "239.0.0.1");
    setting("mcast_ttl", "4");
    setting("mcast_ttl", "4");
    setting("ip_replacement_list", "a b");
    setting("performance_limit", "60");  // read where it is used
    EXPECT_EQ(codec_builds, 1);
    // One setup comes from mcast_addresses and one from the first mcast_ttl; the repeated "4" adds
    // none.
    EXPECT_EQ(multicast_setups, 2);
    EXPECT_EQ(replacement_changes, 1);
    // "finished" is matched exactly, its value ignored.
    setting("FINISHED", "false");
    EXPECT_EQ(codec_builds, 1);
}

TEST(server_settings, a_registry_write_reaches_the_server_copy) {
    install_channel();
    ctrl_write_registry(setting_performance_limit, "65", false);
    // The write leaves one item waiting in the server queue. The flush arms a drain on
    // sip_thread_queue, and the copy changes when next() runs that drain.
    EXPECT_EQ(pbxsrv_queue_size(), 1);
    EXPECT_TRUE(srv_read_registry(setting_performance_limit).empty()) << "not before the server half drains";
    pbxsrv_flush();
    while (sip_thread_queue.size() > 0) sip_thread_queue.next();
    EXPECT_EQ(text_of(srv_read_registry(setting_performance_limit)), "65");
    // A write of the same value is still posted.
    ctrl_write_registry(setting_performance_limit, "65", false);
    // The first item has been drained, so a count of 1 here is the second write alone.
    EXPECT_EQ(pbxsrv_queue_size(), 1);
    // Out of range: nothing stored, nothing posted.
    ctrl_write_registry(setting_count, "x", false);
    EXPECT_EQ(pbxsrv_queue_size(), 1);
}

TEST(server_settings, a_change_reaches_the_server_timer_thread) {
    // The same path with the server timer thread's own round.
    install_channel();
    ctrl_write_registry(setting_index("max_udp_invite"), "12", false);
    pbxsrv_flush();
    // One round is enough: it runs at most one callback, and the drain armed by the flush is the
    // one waiting.
    timer_thread_round(server_timer_thread);
    EXPECT_EQ(text_of(srv_read_registry(setting_max_udp_invite)), "12");
}
