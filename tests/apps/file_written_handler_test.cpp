// Message 30: the written file and the requester's two values reach the
// handling of written files.
#include "apps/file_written_handler.h"

#include <gtest/gtest.h>

#include "../log_capture.h"
#include "channel/message.h"

TEST(file_written_handler, the_items_reach_the_handling_of_written_files) {
    log_capture log(log_category::app, 9);
    msg_writer w;
    w.number(43, 7);
    w.text(73, str("12"));
    w.text(53, str("recordings/fax-12.tif"));
    ctrl_on_file_written(w.take());
    EXPECT_EQ(log.text(), "File recordings/fax-12.tif written for 7 12, not handled yet\n");
}
