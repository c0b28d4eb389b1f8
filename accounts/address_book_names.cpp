/*
 * Builds one text from an address-book row or a caller-number list by taking the first candidate
 * that is not empty. The list reader fetches the trunk's name once, then walks the entries in
 * order.
 */
#include "accounts/address_book_names.h"

#include <vector>

#include "accounts/number_form.h"
#include "core/split_join.h"
#include "db/schema.h"

str address_book_display_name(int32_t entry) {
    db_table& book = memory_table(table_id::adrbook);
    str first = book.get(entry, str("first"));
    str last = book.get(entry, str("name"));
    if (!first.empty() && !last.empty()) return first + str(" ") + last;
    if (!first.empty()) return first;
    if (!last.empty()) return last;
    return book.get(entry, str("company"));
}

str select_ani_from_list(int32_t domain, int32_t trunk, const str& list, const str& destination) {
    str trunk_name = memory_table(table_id::trunks).get(trunk, str("name")).to_lower();
    for (const str& entry : split_words(list, ' ')) {
        std::vector<str> fields = split(entry, ':');
        str candidate;
        if (fields.size() == 1) {
            candidate = normalize_number(domain, fields[0]);
        } else if (fields.size() == 2 && fields[0].at(0) == '+') {
            // The plus sign is part of the prefix: for "+49:200", a destination of "+4930123"
            // matches because its first three characters are "+49".
            if (!destination.empty() && destination.left(fields[0].length()) == fields[0])
                candidate = normalize_number(domain, fields[1]);
        } else if (fields.size() == 2) {
            if (fields[0].to_lower() == trunk_name) candidate = normalize_number(domain, fields[1]);
        }
        // An entry that applies but normalises to nothing does not end the search.
        if (!candidate.empty()) return candidate;
    }
    return str();
}
