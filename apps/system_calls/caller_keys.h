// The keys that a call the system places takes once its first party has
// answered, by the call's kind, with the prompt files whose words name
// them: the one list of them.  `caller_cobj::on_dtmf` takes no other key
// of these kinds, and the prompt set's test holds the words of the files to
// the keys (a caller who is not told a key loses what the call offers: a
// camp-on callback is asked for once).  Header only; constant.
#pragma once

#include <string_view>

struct caller_key_offer {
    std::string_view kind;
    // The files of the prompt, in the order played, whose words together
    // name the keys ("press 1").
    std::string_view prompts[2];
    std::string_view keys;
};

inline constexpr caller_key_offer caller_key_offers[] = {
    // The callee of a camp-on callback is free: 1 connects, 2 gives up.
    {"camp", {"aa_now_available", ""}, "12"},
    // A new message: 1 opens the mailbox.
    {"mwi", {"mb_your_mailbox", ""}, "1"},
    // Click-to-dial: the destination spoken between the two files, 1 dials it.
    {"c2d", {"aa_clickdial", "bi_press_1"}, "1"},
    // A conference call-out: 1 joins.
    {"conf", {"co_join", ""}, "1"},
    // A wake-up call: 1 snoozes.
    {"wakeup", {"wk_snooze", "bi_press_1"}, "1"},
};

// Whether the call of the kind takes the key.
constexpr bool caller_takes_key(std::string_view kind, char key) {
    for (const caller_key_offer& offer : caller_key_offers)
        if (offer.kind == kind) return offer.keys.find(key) != std::string_view::npos;
    return false;
}
