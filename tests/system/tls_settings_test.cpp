// The system's TLS settings as every session receives them: the eight
// settings read through the registry into a session's versions, RC4 switch
// and key-log file, for a session that starts after the change.
#include <gtest/gtest.h>

#include "core/setting_list.h"
#include "crypto/tls.h"
#include "crypto/tls_services.h"
#include "system/installs.h"
#include "system/registry.h"

namespace {

struct tls_setting_case {
    const char* why;
    int setting;
    const char* value;
    int32_t tls::*field;
    int32_t expected;
};

// Each row changes one setting from its default; the other fields keep the
// defaults (TLS 1.0 to 1.2, DTLS 1.0 to 1.2).
const tls_setting_case tls_setting_cases[] = {
    {"the defaults", -1, "", &tls::client_max_version, 0x0303},
    {"tls13 reaches TLS 1.3", setting_tlsc_max_version, "tls13", &tls::client_max_version, 0x0304},
    {"max stays at TLS 1.2", setting_tlsc_max_version, "max", &tls::client_max_version, 0x0303},
    {"empty is the default", setting_tlsc_max_version, "", &tls::client_max_version, 0x0303},
    {"client minimum", setting_tlsc_min_version, "tls12", &tls::client_min_version, 0x0303},
    {"unknown minimum", setting_tlsc_min_version, "ssl3", &tls::client_min_version, 0x0301},
    {"server minimum", setting_tls_min_version, "tls11", &tls::server_min_version, 0x0302},
    {"server maximum", setting_tls_max_version, "tls11", &tls::server_max_version, 0x0302},
    {"upper-case token is unknown", setting_tls_max_version, "TLS11", &tls::server_max_version, 0x0303},
    {"DTLS 1.2 minimum", setting_dtls_min_version, "tls12", &tls::dtls_min_version, 0xFEFD},
    {"DTLS has no 1.3", setting_dtls_max_version, "tls13", &tls::dtls_max_version, 0xFEFD},
    {"DTLS 1.0 maximum", setting_dtls_max_version, "tls10", &tls::dtls_max_version, 0xFEFF},
    // The values are not compared: a minimum above the maximum passes.
    {"minimum above maximum", setting_tlsc_min_version, "tls13", &tls::client_min_version, 0x0304},
};

TEST(tls_settings, settings_reach_the_session_fields) {
    install_system();
    for (const tls_setting_case& c : tls_setting_cases) {
        reset_registry_for_test();
        install_system();
        if (c.setting >= 0) ctrl_write_registry(c.setting, str(c.value), false);
        tls session;
        set_tls_parameters(session);
        EXPECT_EQ(session.*c.field, c.expected) << c.why;
        if (c.setting != setting_tlsc_min_version) {
            EXPECT_EQ(session.client_min_version, 0x0301) << c.why;
        }
        if (c.setting != setting_dtls_min_version) {
            EXPECT_EQ(session.dtls_min_version, 0xFEFF) << c.why;
        }
        EXPECT_FALSE(session.rc4_allowed) << c.why;
        EXPECT_TRUE(session.key_log_file.empty()) << c.why;
    }
}

// Only the exact lower-case "true" allows RC4; the key-log file name passes
// as it is; a change reaches the next session, not one already set up.
TEST(tls_settings, rc4_key_log_and_the_next_session) {
    install_system();
    tls before;
    set_tls_parameters(before);
    for (const char* value : {"TRUE", "True", "yes", "1"}) {
        ctrl_write_registry(setting_tls_rc4, str(value), false);
        tls s;
        set_tls_parameters(s);
        EXPECT_FALSE(s.rc4_allowed) << value;
    }
    ctrl_write_registry(setting_tls_rc4, str("true"), false);
    ctrl_write_registry(setting_key_log_file, str("keys.log"), false);
    ctrl_write_registry(setting_tlsc_max_version, str("tls11"), false);
    tls after;
    set_tls_parameters(after);
    EXPECT_TRUE(after.rc4_allowed);
    EXPECT_EQ(after.key_log_file, str("keys.log"));
    EXPECT_EQ(after.client_max_version, 0x0302);
    EXPECT_FALSE(before.rc4_allowed);
    EXPECT_EQ(before.client_max_version, 0x0303);
    EXPECT_TRUE(before.key_log_file.empty());
}

}  // namespace
