#include "rest/kept_lists.h"

#include <vector>

#include "core/deflate/deflate.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "db/read_record.h"
#include "system/registry.h"
#include "web/http_request.h"
#include "web/translation_dictionary.h"

namespace {

struct kept_list {
    kept_list_kind kind;
    str key;
    read_record made_of;
    uint64_t dictionary_changes;
    bool made;
    str body;
    str deflated;  // made by the first request that accepts deflate
    uint64_t last_use;
    int64_t bytes() const { return int64_t{body.length()} + deflated.length(); }
};

struct kept_lists {
    std::vector<kept_list> answers;
    uint64_t uses = 0;
    int64_t made = 0;
};

kept_lists& lists() {
    static no_destroy<kept_lists> k;
    return k.value;
}

kept_list* find(kept_list_kind kind, const str& key) {
    for (kept_list& k : lists().answers)
        if (k.kind == kind && k.key == key) return &k;
    return nullptr;
}

// Drops the least recently used answers other than the one at `keep` until
// both bounds hold.
void trim(size_t keep) {
    auto& answers = lists().answers;
    for (;;) {
        int64_t total = 0;
        size_t oldest = answers.size();
        for (size_t i = 0; i < answers.size(); ++i) {
            total += answers[i].bytes();
            if (i != keep && (oldest == answers.size() || answers[i].last_use < answers[oldest].last_use)) oldest = i;
        }
        if (oldest == answers.size() ||
            (static_cast<int>(answers.size()) <= kept_list_limit && total <= kept_list_bytes))
            return;
        answers.erase(answers.begin() + static_cast<std::ptrdiff_t>(oldest));
        if (oldest < keep) --keep;
    }
}

}  // namespace

void answer_kept_list(http_request& c, kept_list_kind kind, const str& key, str (*make)(const str& key)) {
    ctrl_run_mutex.must_own("answer_kept_list", 1);
    kept_lists& k = lists();
    kept_list* kept = find(kind, key);
    if (!kept) {
        k.answers.push_back(kept_list{kind, key, {}, 0, false, str(), str(), 0});
        kept = &k.answers.back();
    }
    kept->last_use = ++k.uses;
    // A maker that read no table or setting made what stays the same.
    if (!kept->made || kept->dictionary_changes != translation_dictionary_changes() ||
        (!kept->made_of.empty() && !still_current(kept->made_of))) {
        kept->dictionary_changes = translation_dictionary_changes();
        {
            reading_into scope(kept->made_of);
            kept->body = make(key);
        }
        kept->made = true;
        kept->deflated.clear();
        ++k.made;
    }
    const str type(kind == kept_list_kind::style_sheet ? "text/css" : "application/json");
    if (kept->deflated.empty() && c.takes_deflate(type, kept->body.length()))
        kept->deflated = zlib_compress(kept->body);
    // The answer leaves before the trim can move it.
    c.send_kept_response(200, str("Ok"), type, kept->body, kept->deflated);
    trim(static_cast<size_t>(kept - k.answers.data()));
}

int64_t kept_lists_made() { return lists().made; }
int kept_list_count() { return static_cast<int>(lists().answers.size()); }
void forget_kept_lists() { lists().answers.clear(); }
