// Dialog records, their comparison and the store (see the header).
#include "presence/dialog_state.h"

#include <iterator>
#include <set>
#include <string_view>

#include "core/no_destroy.h"

using namespace presence;

// Compares dialog lists without their version, so a bump alone is no change, and keeps the last
// list of each account in one shared map.
bool dialog_state::operator==(const dialog_state& other) const {
    return id == other.id && cid == other.cid && dir == other.dir && state == other.state &&
           rendering == other.rendering && resume == other.resume && remote == other.remote && local == other.local;
}

bool dialog_lists_equal(const dialog_list& a, const dialog_list& b) { return a.dialogs == b.dialogs; }

void store_dialog_list(dialog_list& stored, dialog_list fresh) {
    std::set<std::string_view> live;
    for (const dialog_state& d : fresh.dialogs) live.insert(d.id.view());
    std::vector<dialog_state> ended;
    for (dialog_state& old : stored.dialogs) {
        // A dialog missing from the fresh list is kept once as terminated, so watchers learn that
        // it ended; one already terminated is dropped. Stored A early, B confirmed, C terminated
        // with fresh B gives B, then A terminated.
        if (old.state == dialog_phase::terminated || live.count(old.id.view())) continue;
        ended.push_back(std::move(old));
        ended.back().state = dialog_phase::terminated;
    }
    stored.dialogs = std::move(fresh.dialogs);
    std::move(ended.begin(), ended.end(), std::back_inserter(stored.dialogs));
}

std::map<int32_t, dialog_list>& dialog_states() {
    static no_destroy<std::map<int32_t, dialog_list>> states;
    return states.value;
}

void forget_dialog_state(int32_t account) { dialog_states().erase(account); }
