// The application records: type texts, lookup and starting by type.
#include "calls/call_applications.h"

#include <gtest/gtest.h>

namespace {
int started_call = 0;
call_start started_with;
// A plain function can be stored in a handler record. It leaves the call id and start data in the
// two globals, where they stay until the next run, so a test can also see that it did not run.
void record_start(int32_t call, const call_start& start) {
    started_call = call;
    started_with = start;
}

TEST(CallApplications, EveryNameFindsItsOwnType) {
    // The cast relies on the types being numbered from 0 without gaps. Two types sharing one text
    // would break the round trip for one of them.
    for (int i = 0; i < call_application_count; ++i) {
        auto application = static_cast<call_application>(i);
        std::optional<call_application> found = find_call_application(str(call_application_name(application)));
        ASSERT_TRUE(found.has_value()) << call_application_name(application);
        EXPECT_EQ(*found, application);
    }
}

TEST(CallApplications, OtherTextsNameNoApplication) {
    // The column holds the lower-case text exactly; anything else gets the
    // generic treatment of each event.
    for (const char* text : {"", "Attendant", "attendant ", "generic", "att"}) {
        EXPECT_FALSE(find_call_application(str(text)).has_value()) << '"' << text << '"';
        EXPECT_EQ(call_application_of(str(text)), nullptr) << '"' << text << '"';
    }
}

TEST(CallApplications, StartReachesTheFilledRecordOnly) {
    call_application_handlers& orbit = call_application_to_install(call_application::orbit);
    call_application_handlers saved = orbit;
    // The type is known here, but its record has no start function yet, so the result is false.
    EXPECT_FALSE(start_call_application(7, str("orbit"), call_start{}));
    orbit.start = record_start;
    EXPECT_TRUE(call_application_installed(call_application::orbit));
    call_start start;
    start.number = str("123");
    EXPECT_TRUE(start_call_application(7, str("orbit"), start));
    EXPECT_EQ(started_call, 7);
    EXPECT_EQ(started_with.number, str("123"));
    // Call 8 differs from the earlier 7, so a handler run by mistake would show in started_call.
    EXPECT_FALSE(start_call_application(8, str("bogus"), start));
    EXPECT_EQ(started_call, 7);
    orbit = saved;
}
}  // namespace
