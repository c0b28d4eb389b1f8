#include "accounts/mac_account_index.h"

#include <map>

#include "core/split_join.h"
#include "db/schema.h"

namespace {

std::map<int32_t, id_set>& mac_account_index() {
    static std::map<int32_t, id_set> index;
    return index;
}

}  // namespace

id_set macs_of_account(int32_t account) {
    auto it = mac_account_index().find(account);
    return it == mac_account_index().end() ? id_set() : it->second;
}

void update_mac_account_index(int32_t row, const str& old_list, const str& new_list) {
    std::map<int32_t, id_set>& index = mac_account_index();
    for (const str& word : split_words_to_set(old_list, ' ')) {
        auto it = index.find(word.to_int());
        if (it == index.end()) continue;
        it->second.erase(row);
        if (it->second.empty()) index.erase(it);
    }
    for (const str& word : split_words_to_set(new_list, ' ')) index[word.to_int()].insert(row);
}

int32_t mac_index_account_count() { return static_cast<int32_t>(mac_account_index().size()); }

void index_phone_macs() {
    mac_account_index().clear();
    db_table& macs = memory_table(table_id::macs);
    for (int row = macs.first(); row != 0; row = macs.next(row))
        update_mac_account_index(row, str(), macs.get(row, str("user")));
}
