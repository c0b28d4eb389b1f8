/*
 * Remembers administrator credentials that passed, as keyed hashes in a short queue, so that a
 * repeated request can skip the slow password check. keep_verified_settings_admin adds an entry
 * after a full check and verified_settings_admin looks for it; both hash under the one secret held
 * by the list.
 */
#include "web/http/verified_credentials.h"

#include <deque>

#include "core/clock.h"
#include "core/random.h"
#include "crypto/hmac.h"
#include "system/registry.h"

namespace {
struct verified_entry {
    str key;     // HMAC of the name and password
    str stored;  // HMAC of the `pw_user` and `pw_pass` they passed against
    uint64_t until_ns = 0;
};

struct verified_list {
    str secret;  // the HMAC key, drawn at the first use
    std::deque<verified_entry> entries;
};

verified_list& verified() {
    static verified_list list;
    // Drawn once and then kept: under another secret no existing entry would match.
    if (list.secret.empty()) list.secret = random_bytes(32);
    return list;
}

str key_of(const str& user, const str& password) {
    str text(user);
    // The separator keeps the parts apart: "ab" with "c" and "a" with "bc" would otherwise hash
    // alike.
    text += nul_str;
    text += password;
    return hmac_sha256(verified().secret, text);
}

// Computed afresh at each check, so a changed setting makes old entries fail without anyone
// removing them.
str stored_now() {
    str text = ctrl_read_registry(setting_pw_user);
    text += nul_str;
    text += ctrl_read_registry(setting_pw_pass);
    return hmac_sha256(verified().secret, text);
}
}  // namespace

bool verified_settings_admin(const str& user, const str& password) {
    verified_list& list = verified();
    if (list.entries.empty()) return false;
    const uint64_t now = clock_ns();
    // An entry whose time is exactly up is already dropped.
    std::erase_if(list.entries, [&](const verified_entry& e) { return ns_diff(e.until_ns, now) <= 0; });
    const str key = key_of(user, password);
    const str stored = stored_now();
    for (const verified_entry& e : list.entries)
        if (secret_equals(e.key, key) && secret_equals(e.stored, stored)) return true;
    return false;
}

void keep_verified_settings_admin(const str& user, const str& password) {
    verified_list& list = verified();
    const str key = key_of(user, password);
    // Removing the same credentials first avoids duplicates and moves them to the back, so the
    // front is the oldest when room is needed.
    std::erase_if(list.entries, [&](const verified_entry& e) { return secret_equals(e.key, key); });
    if (static_cast<int32_t>(list.entries.size()) >= verified_credentials_kept) list.entries.pop_front();
    list.entries.push_back({key, stored_now(), clock_ns() + ms_to_ns(verified_credentials_ms)});
}
