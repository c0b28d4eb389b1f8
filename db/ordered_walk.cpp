// Ordered walks over the rows that match column values: the highest match,
// and steps from a row to the next or previous row holding the same values.
//
//   for (int id = t.search(c, v); id != 0; id = t.next_same(id, c)) ...
//   for (int id = t.find_last(c, v); id != 0; id = t.prev_same(id, c)) ...
//
// The steps compare with the values of the row they start from, so a walk
// needs no values after its first match.  The first column drives through its
// value index when it has one; otherwise the rows are scanned in id order.
#include "db/db_table.h"

int db_table::find_last_n(const condition* conds, int n) const {
    if (const value_index* index = index_by_column_[static_cast<size_t>(conds[0].column)]) {
        const id_set* ids = index->find(*conds[0].value);
        if (!ids) return 0;
        for (auto it = ids->rbegin(); it != ids->rend(); --it) {
            if (n == 1) return *it;
            const db_row* r = find_row(*it);
            if (r && row_matches(*r, conds, 1, n)) return *it;
        }
        return 0;
    }
    for (auto p = pages_.rbegin(); p != pages_.rend(); ++p) {
        const db_page& page = p->second;
        for (int s = page.last; s >= page.first; s = page.prev[s])
            if (row_matches(*page.rows[s], conds, 0, n)) return page.base + s;
    }
    return 0;
}

int db_table::find_last(const str& c1, const str& v1) const {
    const str* names[] = {&c1};
    const str* values[] = {&v1};
    condition conds[1];
    return resolve(names, values, 1, conds) ? find_last_n(conds, 1) : 0;
}

int db_table::find_last2(const str& c1, const str& v1, const str& c2, const str& v2) const {
    const str* names[] = {&c1, &c2};
    const str* values[] = {&v1, &v2};
    condition conds[2];
    return resolve(names, values, 2, conds) ? find_last_n(conds, 2) : 0;
}

int db_table::find_last3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3,
                         const str& v3) const {
    const str* names[] = {&c1, &c2, &c3};
    const str* values[] = {&v1, &v2, &v3};
    condition conds[3];
    return resolve(names, values, 3, conds) ? find_last_n(conds, 3) : 0;
}

int db_table::step_same(int id, const str* const* names, int n, bool upwards) const {
    const db_row* given = find_row(id);
    if (!given) return 0;
    condition conds[3];
    for (int i = 0; i < n; ++i) {
        int c = column_index(*names[i]);
        if (c < 0) return 0;
        conds[i] = condition{c, &given->value(c)};
    }
    // No row changes during the step, so the given row's values stay put.
    if (const value_index* index = index_by_column_[static_cast<size_t>(conds[0].column)]) {
        const id_set* ids = index->find(*conds[0].value);
        if (!ids) return 0;
        id_set::const_iterator it = ids->find(id);
        if (*it < 0) return 0;
        for (;;) {
            if (upwards)
                ++it;
            else
                --it;
            if (*it < 0) return 0;
            if (n == 1) return *it;
            const db_row* r = find_row(*it);
            if (r && row_matches(*r, conds, 1, n)) return *it;
        }
    }
    for (int other = upwards ? next(id) : prev(id); other != 0; other = upwards ? next(other) : prev(other))
        if (row_matches(*find_row(other), conds, 0, n)) return other;
    return 0;
}

int db_table::next_same(int id, const str& c1) const {
    const str* names[] = {&c1};
    return step_same(id, names, 1, true);
}

int db_table::next_same2(int id, const str& c1, const str& c2) const {
    const str* names[] = {&c1, &c2};
    return step_same(id, names, 2, true);
}

int db_table::next_same3(int id, const str& c1, const str& c2, const str& c3) const {
    const str* names[] = {&c1, &c2, &c3};
    return step_same(id, names, 3, true);
}

int db_table::prev_same(int id, const str& c1) const {
    const str* names[] = {&c1};
    return step_same(id, names, 1, false);
}

int db_table::prev_same2(int id, const str& c1, const str& c2) const {
    const str* names[] = {&c1, &c2};
    return step_same(id, names, 2, false);
}

int db_table::prev_same3(int id, const str& c1, const str& c2, const str& c3) const {
    const str* names[] = {&c1, &c2, &c3};
    return step_same(id, names, 3, false);
}
