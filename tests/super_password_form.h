// Whether a stored `pw_pass` is the salted form of a password: a SHA-512
// crypt ("$6$" and a salt of 16) of the password's MD5 proof, never the
// proof itself.  Shared by the tests of every writer of the setting, so
// everything is inline.
#pragma once

#include <string>

#include "core/str.h"
#include "crypto/digest.h"
#include "crypto/sha512_crypt.h"

inline bool is_super_password_of(const std::string& stored, const std::string& password) {
    const str record(stored.data(), static_cast<int>(stored.size()));
    const str proof = md5_hex(str(password.data(), static_cast<int>(password.size())));
    return stored.size() == 106 && stored.rfind("$6$", 0) == 0 && stored[19] == '$' &&
           sha512_crypt(proof, record) == record;
}
