// Web version tags: short texts that change whenever a web resource of a
// level changes (an image, a page template), so that pages and apps that
// put the tag into the addresses of resources fetch the new resource
// instead of a cached one.
//
// There is one tag for the system, at most one per domain and at most one
// per account; a level without a tag of its own falls back to the next
// one up (account, domain, system).  A tag is derived from the one it
// replaces (or the level's fallback) and the text of the change: the first
// four bytes of the MD5 of base plus text, as eight lower-case hex digits.
// The system tag is the data archive's `build_tag` until a system change
// renews it; a change of a level drops the tags below it, so that they
// fall back to the new one.
//
// Memory only: every start begins with the archive's tag and no domain or
// account tags.  Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct web_version_tags {
    str system;                       // empty: the archive's build_tag
    std::map<int32_t, str> domains;   // domain id -> tag
    std::map<int32_t, str> accounts;  // account id -> tag
};
web_version_tags& web_versions();

// H(base + text).
str derive_web_version(const str& base, const str& text);
// The system tag; the domain's or the account's own tag (empty for none).
str system_web_version();
str domain_web_version(int32_t domain);
str account_web_version(int32_t account);
// The tag a page of the account (0: none) in the domain (0: none) reads:
// the account's, else the domain's, else the system's.
str effective_web_version(int32_t account, int32_t domain);

// The system tag becomes H(system tag + text); both maps are emptied.
void bump_system_web_version(const str& text);
// The domain's tag becomes H(its tag, else the system tag, + text); the
// tags of the domain's accounts ("users" rows of that "domain") are dropped.
void bump_domain_web_version(int32_t domain, const str& text);
// The account's tag becomes H(its tag, else the domain's, else the
// system's, + text).
void bump_account_web_version(int32_t account, int32_t domain, const str& text);
