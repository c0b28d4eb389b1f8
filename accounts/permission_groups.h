// Permission groups at start: the conversion of the per-account permission
// columns of older data, and every domain's default group.
//
// Older data kept permissions between accounts as lists of extensions in
// columns of the account rows ("teach", "barge", "pcall", the subscription
// list "dialog_subscribe" ...), which the schema no longer declares; they
// are read from the stored row files.  While "groups" holds no row at all,
// each start converts every domain's lists into groups (the groups made stop
// it for good); then every domain gets its default group when the setting
// grpdef asks for one.
//
// The extension lists, the translated group names and the
// domains' languages belong to folders above this one and are reached
// through the services below, installed at start-up by their owners.
//
// Scale: once per start and per new domain; the merge compares every pair
// of a domain's converted groups.
//
// Hazards: control half only, during the single-threaded start-up (and
// under `ctrl_run_mutex` when a domain is created).  Run after the
// translation dictionaries are loaded: the groups made get translated names.
#pragma once

#include <cstdint>

#include "core/str.h"

// The start-up step: converts the legacy columns while no group exists,
// then ensures every domain's default group.
void init_permission_groups();
// The conversion of one domain's legacy columns into groups.
void convert_flags_to_permissions(int32_t domain);
// The domain's default group ("public", member "*", the everyday
// permissions) when grpdef is "add" and the domain has no public group.
void ensure_default_group(int32_t domain);

// A holder list: the account holds the permission towards the extensions of
// the domain that the list names ("*": towards every account).
void convert_permission_list(int32_t domain, int32_t account, const str& name, const str& permission, const str& list);
// A target list: the extensions that the list names hold the permission
// towards the account ("*" and an empty list: nothing).
void convert_reverse_permission_list(int32_t domain, int32_t account, const str& name, const str& permission,
                                     const str& list);
// Merges the domain's groups pairwise (`merge_groups`), lowest ids first.
void merge_domain_groups(int32_t domain);
// Names the domain's unnamed groups "<group> 1", "<group> 2", ... in id
// order, with the translated word for a group.
void name_unnamed_groups(int32_t domain);

// The services of the folders above, each installed once at start-up by its
// owner.  Until then: no list names an account, a
// domain has the empty language, and a text translates to its item name.
struct group_services {
    // Whether the account's name is named by the blank-separated list; the
    // default for an empty list.
    bool (*account_in_list)(int32_t account, const str& list, bool default_value) = nullptr;
    // The translation of an item of a page in a language; empty when missing.
    str (*translate_text)(const str& page, const str& item, const str& language) = nullptr;
    // The web language of a domain.
    str (*domain_language)(int32_t domain) = nullptr;
};
group_services& group_services_to_install();
