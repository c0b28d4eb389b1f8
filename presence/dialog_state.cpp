// Dialog records, their comparison and the store (see the header).
#include "presence/dialog_state.h"

#include "core/no_destroy.h"

using namespace presence;

bool dialog_state::operator==(const dialog_state& other) const {
    return id == other.id && cid == other.cid && dir == other.dir && state == other.state &&
           rendering == other.rendering && resume == other.resume && remote == other.remote && local == other.local;
}

bool dialog_lists_equal(const dialog_list& a, const dialog_list& b) { return a.dialogs == b.dialogs; }

void store_dialog_list(dialog_list& stored, const dialog_list& fresh) {
    std::vector<dialog_state> ended;
    for (const dialog_state& old : stored.dialogs) {
        if (old.state == dialog_phase::terminated) continue;
        bool kept = false;
        for (const dialog_state& d : fresh.dialogs) kept = kept || d.id == old.id;
        if (kept) continue;
        ended.push_back(old);
        ended.back().state = dialog_phase::terminated;
    }
    stored.dialogs = fresh.dialogs;
    stored.dialogs.insert(stored.dialogs.end(), ended.begin(), ended.end());
}

std::map<int32_t, dialog_list>& dialog_states() {
    static no_destroy<std::map<int32_t, dialog_list>> states;
    return states.value;
}

void forget_dialog_state(int32_t account) { dialog_states().erase(account); }
