#include "rest/kept_lists.h"

#include <memory>

#include "core/deflate/deflate.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "db/read_record.h"
#include "rest/kept_cache.h"
#include "system/registry.h"
#include "web/files/translation_dictionary.h"
#include "web/http_request.h"

namespace {

struct kept_list {
    kept_list_kind kind;
    str key;
    read_record made_of;
    uint64_t dictionary_changes = 0;
    bool made = false;
    str body;
    str deflated;  // made by the first request that accepts deflate
    int64_t bytes() const { return int64_t{key.length()} + body.length() + deflated.length(); }
};

struct kept_lists {
    kept_store<kept_list> answers{kept_list_limit};
    int64_t made = 0;
};

kept_lists& lists() {
    static no_destroy<kept_lists> k;
    return k.value;
}

}  // namespace

void answer_kept_list(http_request& c, kept_list_kind kind, const str& key, str (*make)(const str& key)) {
    ctrl_run_mutex.must_own("answer_kept_list", 1);
    kept_lists& k = lists();
    kept_list* kept = k.answers.find([&](const kept_list& l) { return l.kind == kind && l.key == key; });
    if (!kept) {
        auto fresh = std::make_unique<kept_list>();
        fresh->kind = kind;
        fresh->key = key;
        kept = &k.answers.keep(std::move(fresh));
    }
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
    c.send_kept_response(200, str("Ok"), type, kept->body, kept->deflated);
    k.answers.sized(*kept, kept->bytes());
    trim_kept(kept);
}

int64_t kept_lists_made() { return lists().made; }
int kept_list_count() { return lists().answers.count(); }
void forget_kept_lists() { lists().answers.clear(); }
