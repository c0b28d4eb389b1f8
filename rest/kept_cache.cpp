#include "rest/kept_cache.h"

#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "system/registry.h"

namespace {

constexpr int64_t default_budget_mib = 48;

struct kept_stores {
    std::vector<kept_shelf> shelves;
    uint64_t uses = 0;
};

kept_stores& stores() {
    static no_destroy<kept_stores> k;
    return k.value;
}

}  // namespace

int64_t kept_budget() {
    const str text = ctrl_read_registry(setting_rest_cache_size);
    const int64_t mib = text.is_integer() ? text.to_int64() : -1;
    // Beyond 1 TiB is a typing error, not a budget.
    return (mib >= 0 && mib <= (int64_t{1} << 20) ? mib : default_budget_mib) << 20;
}

uint64_t next_kept_use() { return ++stores().uses; }

void join_kept_stores(kept_shelf shelf) { stores().shelves.push_back(std::move(shelf)); }

int64_t kept_bytes() {
    int64_t total = 0;
    for (const kept_shelf& s : stores().shelves) total += s.bytes();
    return total;
}

void trim_kept(const void* keep) {
    ctrl_run_mutex.must_own("trim_kept", 1);
    const int64_t budget = kept_budget();
    while (kept_bytes() > budget) {
        kept_shelf* oldest = nullptr;
        uint64_t oldest_use = 0;
        for (kept_shelf& s : stores().shelves) {
            const uint64_t use = s.oldest_use(keep);
            if (use != 0 && (!oldest || use < oldest_use)) {
                oldest = &s;
                oldest_use = use;
            }
        }
        if (!oldest) return;
        oldest->drop_oldest(keep);
    }
}
