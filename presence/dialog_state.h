// The dialogs of an account as its watchers see them (RFC 4235 terms), and
// the store of the state last told per account.
//
// A stored list keeps a dialog that ended once more, as terminated, behind
// the live ones, so that every watcher sees the end; the change after that
// drops it.  The version grows only when a change is told.
//
// Hazards: control half only, under `ctrl_run_mutex`; the store has no lock
// of its own.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

// The names are presence's own: the channel's answer record of a leg is
// also called dialog_state.
namespace presence {

// One side of a dialog.
struct dialog_participant {
    str display;
    str identity;  // URI text
    str target;    // URI a watcher may call to reach or pick up the dialog
    str tag;
    bool operator==(const dialog_participant&) const = default;
};

enum class dialog_phase : int32_t { trying = 0, early = 1, confirmed = 2, terminated = 3 };

struct dialog_state {
    str id;
    str cid;
    str dir;  // "initiator", "recipient" or empty
    dialog_phase state = dialog_phase::terminated;
    int32_t user = 0;  // whose call: decides pickup permission; not compared
    dialog_participant remote;
    dialog_participant local;
    bool rendering = true;  // false while on hold or waiting in a queue
    bool resume = false;    // the leg was holding before

    bool blank() const { return state == dialog_phase::terminated && cid.empty(); }
    bool operator==(const dialog_state& other) const;
};

struct dialog_list {
    std::vector<dialog_state> dialogs;
    int32_t version = 0;

    void bump_version() { ++version; }
    void clear() { dialogs.clear(); }
    void append(dialog_state dialog) { dialogs.push_back(std::move(dialog)); }
    void prepend(dialog_state dialog) { dialogs.insert(dialogs.begin(), std::move(dialog)); }
};

}  // namespace presence

// Same number of dialogs and equal pairwise in order; the version is not
// compared.
bool dialog_lists_equal(const presence::dialog_list& a, const presence::dialog_list& b);
// The stored dialogs become the new ones, followed by a terminated copy of
// each stored live dialog whose id the new list lacks.  The version stays.
void store_dialog_list(presence::dialog_list& stored, presence::dialog_list fresh);

// Account id -> the state last told to its watchers.
std::map<int32_t, presence::dialog_list>& dialog_states();
// Erases the account's entry (account deletion).
void forget_dialog_state(int32_t account);
