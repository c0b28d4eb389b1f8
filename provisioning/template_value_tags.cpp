#include "provisioning/template_value_tags.h"

#include <map>

namespace {

// Built once from the three lists; a name listed twice keeps its first row
// (the test of the lists catches it).
const std::map<std::string_view, const value_tag_row*>& value_tag_map() {
    static const std::map<std::string_view, const value_tag_row*> map = [] {
        std::map<std::string_view, const value_tag_row*> m;
        for (auto list : {device_value_tags(), account_value_tags(), credential_value_tags()})
            for (const value_tag_row& row : list) m.emplace(row.name, &row);
        return m;
    }();
    return map;
}

}  // namespace

const value_tag_row* find_value_tag(const str& name) {
    auto found = value_tag_map().find(name.view());
    return found == value_tag_map().end() ? nullptr : found->second;
}

int value_tag_count() {
    return static_cast<int>(device_value_tags().size() + account_value_tags().size() + credential_value_tags().size());
}
