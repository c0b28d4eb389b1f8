// The super administrator's stored password: a salted hash of the login
// proof that is no proof itself, the old MD5 form accepted and renewed
// once, and only proofs (32 hexadecimal digits) ever hashed.
#include "system/super_admin_password.h"

#include <gtest/gtest.h>

#include <string>

#include "core/setting_list.h"
#include "crypto/digest.h"
#include "crypto/sha512_crypt.h"
#include "system/installs.h"
#include "system/registry.h"
#include "tests/super_password_form.h"
#include "tests/test_util.h"

namespace {

class super_admin_password : public testing::Test {
protected:
    void SetUp() override {
        reset_registry_for_test();
        install_system();
    }
    static std::string stored() { return text_of(ctrl_read_registry(setting_pw_pass)); }
    static void store(const std::string& value) { ctrl_write_registry(setting_pw_pass, str(value.c_str()), false); }
    static str proof(const char* password) { return md5_hex(str(password)); }
};

}  // namespace

// A stored password is a record of the proof with a salt of its own each
// time; the proof passes in any letter case, nothing else does.
TEST_F(super_admin_password, the_record_is_salted_and_no_proof) {
    set_super_password(str("Tr0ub4dor&3xQ"), false);
    const std::string first = stored();
    EXPECT_TRUE(is_super_password_of(first, "Tr0ub4dor&3xQ")) << first;
    EXPECT_NE(first, text_of(proof("Tr0ub4dor&3xQ")));
    set_super_password(str("Tr0ub4dor&3xQ"), false);
    EXPECT_NE(stored(), first) << "a fresh salt";
    EXPECT_NE(stored().substr(3, 16), first.substr(3, 16));

    const struct {
        const char* what;
        str offered;
        bool passes;
    } cases[] = {
        {"the proof", proof("Tr0ub4dor&3xQ"), true},
        {"the proof in capitals", proof("Tr0ub4dor&3xQ").to_upper(), true},
        {"another password's proof", proof("Tr0ub4dor&3xR"), false},
        {"the stored record itself", str(stored().c_str()), false},
        {"the password in clear", str("Tr0ub4dor&3xQ"), false},
        {"a proof with a byte more", proof("Tr0ub4dor&3xQ") + "0", false},
        {"32 characters that are no digits", str(std::string(32, 'g').c_str()), false},
        {"nothing", str(), false},
    };
    for (const auto& k : cases) EXPECT_EQ(super_password_matches(k.offered), k.passes) << k.what;
    set_super_password(str(), false);
    EXPECT_EQ(stored(), "") << "an empty password stores an empty pw_pass";
    EXPECT_FALSE(super_password_matches(proof("")));
}

// A pw_pass of older versions (the MD5 form) passes as the proof, any
// case, and a login with it rewrites it as a salted record; a wrong proof
// renews nothing.
TEST_F(super_admin_password, the_md5_form_passes_and_is_renewed_once) {
    store(text_of(proof("Old-Pass-42").to_upper()));
    EXPECT_TRUE(super_password_matches(proof("Old-Pass-42")));
    renew_super_password(proof("Wrong-Pass-42"));
    EXPECT_EQ(stored(), text_of(proof("Old-Pass-42").to_upper()));
    renew_super_password(proof("Old-Pass-42"));
    const std::string renewed = stored();
    EXPECT_TRUE(is_super_password_of(renewed, "Old-Pass-42")) << renewed;
    EXPECT_TRUE(super_password_matches(proof("Old-Pass-42")));
    renew_super_password(proof("Old-Pass-42"));
    EXPECT_EQ(stored(), renewed) << "a record stays as it is";
}

// Only our own record's shape is hashed against: a stored text that names
// its own rounds (which could make every login cost seconds) or has another
// length lets nobody in.
TEST_F(super_admin_password, a_foreign_crypt_text_lets_nobody_in) {
    const str p = proof("Tr0ub4dor&3xQ");
    for (const char* salt : {"$6$rounds=1000$abcdefghijklmnop$", "$6$short$", "$5$abcdefghijklmnop$"}) {
        const str foreign = sha512_crypt(p, str(salt));
        store(text_of(foreign));
        EXPECT_FALSE(super_password_matches(p)) << salt;
    }
}
