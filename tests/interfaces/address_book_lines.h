// The address book of an account as the contact synchronisation tests
// compare it: one "first last=display" line a row, in row order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/db_table.h"
#include "db/schema.h"
#include "tests/core/str_test_util.h"

inline std::vector<std::string> address_book_lines(int32_t user) {
    std::vector<std::string> out;
    db_table& b = memory_table(table_id::adrbook);
    for (int32_t r : b.select(str("user"), str(user, 0)))
        out.push_back(to_std(b.get(r, str("first"))) + " " + to_std(b.get(r, str("name"))) + "=" +
                      to_std(b.get(r, str("display_number"))));
    return out;
}
