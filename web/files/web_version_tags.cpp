/*
 * Keeps the version tags in one process-wide object and derives a new tag by hashing the old one
 * together with the text of a change. Readers fall back from account to domain to system. The bump
 * functions start from that same fallback, so a level's first own tag builds on the one it
 * inherited until then.
 */
#include "web/files/web_version_tags.h"

#include "core/format.h"
#include "core/no_destroy.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "web/files/data_archive.h"

namespace {
str tag_of(const std::map<int32_t, str>& tags, int32_t id) {
    auto it = tags.find(id);
    return it == tags.end() ? str() : it->second;
}
}  // namespace

web_version_tags& web_versions() {
    static no_destroy<web_version_tags> tags;
    return tags.value;
}

str derive_web_version(const str& base, const str& text) {
    return str("%x", format_arg_str(md5_raw(base + text).left(4)));
}

str system_web_version() {
    const str& own = web_versions().system;
    return own.empty() ? build_tag() : own;
}

str domain_web_version(int32_t domain) { return tag_of(web_versions().domains, domain); }

str account_web_version(int32_t account) { return tag_of(web_versions().accounts, account); }

str effective_web_version(int32_t account, int32_t domain) {
    str tag = account != 0 ? account_web_version(account) : str();
    if (tag.empty() && domain != 0) tag = domain_web_version(domain);
    return tag.empty() ? system_web_version() : tag;
}

void bump_system_web_version(const str& text) {
    web_version_tags& tags = web_versions();
    // The old tag is read before the assignment replaces it. Repeating the same text therefore
    // still hashes from a new base instead of giving the previous result again.
    tags.system = derive_web_version(system_web_version(), text);
    tags.domains.clear();
    tags.accounts.clear();
}

void bump_domain_web_version(int32_t domain, const str& text) {
    web_version_tags& tags = web_versions();
    str base = domain_web_version(domain);
    tags.domains[domain] = derive_web_version(base.empty() ? system_web_version() : base, text);
    db_table& users = memory_table(table_id::users);
    // Accounts without a tag of their own are unaffected, as erasing an absent key does nothing.
    for (int32_t account : users.select(str("domain"), str(domain, 0))) tags.accounts.erase(account);
}

void bump_account_web_version(int32_t account, int32_t domain, const str& text) {
    web_versions().accounts[account] = derive_web_version(effective_web_version(account, domain), text);
}
