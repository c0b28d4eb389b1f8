// The settings' administrator's Basic credentials kept after they passed:
// they pass again without the password's hash for the time kept, and stop
// at once when the password is set anew (the same one too: its salt is
// new), when the name changes or when the time is up; wrong ones are never
// kept, and the memory holds no text of the credentials.
#include "web/http/verified_credentials.h"

#include <gtest/gtest.h>

#include <string>

#include "core/encoding.h"
#include "core/setting_list.h"
#include "system/installs.h"
#include "system/registry.h"
#include "system/super_admin_password.h"
#include "tests/hand_clock.h"
#include "tests/test_util.h"
#include "web/http/basic_credentials.h"
#include "web/http_request.h"

namespace {

class verified_credentials : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        reset_registry_for_test();
        install_system();
        ctrl_write_registry(setting_pw_user, str("root"), false);
        set_super_password(str("Tr0ub4dor&3xQ"), false);
    }
    // Whether a request with these Basic credentials names the settings'
    // administrator, and whether they are kept after it.
    static bool names_admin(const char* user, const char* password) {
        http_request c;
        c.request = str("GET / HTTP/1.1\r\nAuthorization: Basic %s\r\n\r\n",
                        format_arg_str(base64_encode(str("%s:%s", format_arg_str(str(user)),
                                                         format_arg_str(str(password))),
                                                     64)));
        return basic_names_settings_admin(request_basic_credentials(c));
    }
};

}  // namespace

TEST_F(verified_credentials, a_pass_is_kept_until_the_password_changes) {
    EXPECT_FALSE(verified_settings_admin(str("root"), str("Tr0ub4dor&3xQ")));
    EXPECT_TRUE(names_admin("root", "Tr0ub4dor&3xQ"));
    EXPECT_TRUE(verified_settings_admin(str("root"), str("Tr0ub4dor&3xQ")));
    EXPECT_TRUE(names_admin("root", "Tr0ub4dor&3xQ"));
    // Set anew, even to the same password: the kept pass stops at once.
    set_super_password(str("Tr0ub4dor&3xQ"), false);
    EXPECT_FALSE(verified_settings_admin(str("root"), str("Tr0ub4dor&3xQ")));
    EXPECT_TRUE(names_admin("root", "Tr0ub4dor&3xQ"));
    set_super_password(str("N3w-Secret-42x"), false);
    EXPECT_FALSE(verified_settings_admin(str("root"), str("Tr0ub4dor&3xQ")));
    EXPECT_FALSE(names_admin("root", "Tr0ub4dor&3xQ"));
    EXPECT_TRUE(names_admin("root", "N3w-Secret-42x"));
    // Another name for the administrator.
    ctrl_write_registry(setting_pw_user, str("boss"), false);
    EXPECT_FALSE(verified_settings_admin(str("root"), str("N3w-Secret-42x")));
    EXPECT_FALSE(names_admin("root", "N3w-Secret-42x"));
}

TEST_F(verified_credentials, wrong_credentials_are_never_kept_and_a_pass_ends_with_its_time) {
    EXPECT_FALSE(names_admin("root", "wrong"));
    EXPECT_FALSE(verified_settings_admin(str("root"), str("wrong")));
    EXPECT_FALSE(names_admin("root", ""));
    EXPECT_FALSE(verified_settings_admin(str("root"), str("")));
    EXPECT_TRUE(names_admin("root", "Tr0ub4dor&3xQ"));
    hand_clock_ns += ms_to_ns(verified_credentials_ms - 1);
    EXPECT_TRUE(verified_settings_admin(str("root"), str("Tr0ub4dor&3xQ")));
    hand_clock_ns += ms_to_ns(2);
    EXPECT_FALSE(verified_settings_admin(str("root"), str("Tr0ub4dor&3xQ")));
    // Another password of the same name is no kept pass.
    EXPECT_TRUE(names_admin("root", "Tr0ub4dor&3xQ"));
    EXPECT_FALSE(verified_settings_admin(str("root"), str("Tr0ub4dor&3xq")));
}

// At most the kept number: the oldest goes first.
TEST_F(verified_credentials, the_oldest_pass_goes_when_the_list_is_full) {
    keep_verified_settings_admin(str("root"), str("first"));
    for (int n = 1; n < verified_credentials_kept; ++n)
        keep_verified_settings_admin(str("root"), str("other %d", format_arg_int(n)));
    EXPECT_TRUE(verified_settings_admin(str("root"), str("first")));
    keep_verified_settings_admin(str("root"), str("one more"));
    EXPECT_FALSE(verified_settings_admin(str("root"), str("first")));
    EXPECT_TRUE(verified_settings_admin(str("root"), str("one more")));
}
