// The answer to a change waits for the disk, the other connections do
// not: the server program on a disk whose every sync waits 3 s
// (slow_sync_preload, switched on once the program has started), curl
// over verified HTTPS as the clients.  A PUT of extension 40's first name
// is sent; while its row file waits for its sync, GETs on other
// connections are answered (the first of them already shows the new name)
// and the PUT is not; the PUT's answer then comes, and only once the row
// file on the disk holds the name.
#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "../test_thread.h"
#include "rest_over_https.h"

namespace {

constexpr const char* durable_name = "Durablename";

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class durable_answers : public rest_over_https {
protected:
    void slow_disk(int ms) const { std::ofstream(delay_file) << ms; }
    // The files of the working directory that hold the text (logs aside).
    std::string files_holding(const std::string& text) const {
        return run_command("grep -rlF --exclude='*.log' --exclude='*.txt' '" + text + "' '" + server.dir + "'");
    }
    std::string delay_file;  // read by the preloaded syncs (absolute: the start changes the directory)
};

TEST_F(durable_answers, a_get_is_answered_while_a_change_waits_for_the_disk) {
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    delay_file = std::string(here) + "/sync-delay-ms";
    server.environment = {std::string("LD_PRELOAD=") + SLOW_SYNC_PRELOAD, "CALVORN_SYNC_DELAY_FILE=" + delay_file};
    ASSERT_NO_FATAL_FAILURE(start_server("durable", [](int32_t, int32_t, int32_t) {}));
    ASSERT_EQ(log_in_super("admin").size(), 22u);
    const std::string settings = "/rest/domain/pbx.example/user_settings/40";
    ASSERT_FALSE(holds(as("admin", "GET", settings), durable_name));
    ASSERT_TRUE(files_holding(durable_name).empty());

    slow_disk(3000);
    std::atomic<bool> answered{false};
    std::string put_answer;
    std::thread change = test_thread([&] {
        put_answer = status("admin", "PUT", settings, std::string("{\"first_name\":\"") + durable_name + "\"}");
        answered = true;
    });
    // The change is made (every reader sees it) while its file waits.
    bool shown = false;
    for (int n = 0; n < 100 && !shown && !answered; ++n) {
        shown = holds(as("admin", "GET", settings), durable_name);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string seen;
    if (shown) {
        // Three more GETs on connections of their own, each answered while
        // the change's answer still waits.
        for (int n = 0; n < 3; ++n) seen += status("admin", "GET", "/rest/system/session").substr(0, 4);
    }
    const bool waited = !answered;
    change.join();
    EXPECT_TRUE(shown) << "the change was answered (" << put_answer << ") before a GET showed it";
    EXPECT_TRUE(waited) << "the change was answered while other GETs were served:\n" << seen;
    if (shown) {
        EXPECT_EQ(seen, "200 200 200 ");
    }
    EXPECT_EQ(put_answer.rfind("200 ", 0), 0u) << put_answer;
    // Answered only once the row's file holds the change.
    EXPECT_FALSE(files_holding(durable_name).empty()) << "no file holds the change after its answer";
    slow_disk(0);
}

}  // namespace
