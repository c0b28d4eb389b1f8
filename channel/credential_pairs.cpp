// The credential pairs of a command.
#include "channel/credential_pairs.h"

#include <algorithm>

#include "channel/item_tags.h"

void make_credential_pairs(const msg_fields& fields, std::vector<str_pair>& pairs) {
    pairs.clear();
    std::vector<str> users = fields.all(msg_tag::user_name);
    std::vector<str> passwords = fields.all(msg_tag::password);
    // Three users and two passwords give two pairs.
    size_t n = std::min(users.size(), passwords.size());
    for (size_t i = 0; i < n; ++i) pairs.push_back(str_pair{users[i], passwords[i]});
}

void write_credential_pairs(msg_writer& w, const std::vector<str_pair>& pairs) {
    // Empty values are not skipped here: leaving out one item would shift the later pairs, which
    // `make_credential_pairs` matches by position.
    for (const str_pair& p : pairs) {
        w.text(msg_tag::user_name, p.name);
        w.text(msg_tag::password, p.value);
    }
}
