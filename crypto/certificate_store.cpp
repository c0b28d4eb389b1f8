// The certificate store; see certificate_store.h.
#include "crypto/certificate_store.h"

#include <map>

#include "core/format.h"
#include "core/split_join.h"
#include "crypto/default_certificates.h"

namespace {

// Created on first use and never destroyed, so neither the order of static initialisation nor code
// running at exit can meet a dead map.
std::map<str, certificate>& store() {
    static std::map<str, certificate>* map = new std::map<str, certificate>();
    return *map;
}

// Uses `find` rather than `[]`, which would insert an empty record for every name that is asked
// for.
const certificate* lookup(const str& key) {
    auto found = store().find(key);
    return found == store().end() ? nullptr : &found->second;
}

}  // namespace

str certificate_store_key(const str& role, const str& name) {
    if (role == "default") return str("default");
    return str("%s %s", format_arg_str(role), format_arg_str(name.to_lower()));
}

const certificate* certificate_store_find(const str& role, const str& name) {
    if (const certificate* exact = lookup(certificate_store_key(role, name))) return exact;
    if (name.empty()) return nullptr;
    std::vector<str> labels;
    for (const str& label : split(name, '.')) {
        if (!label.empty()) labels.push_back(label);
    }
    // While two or more labels remain, drop the leftmost one.
    for (size_t first = 1; first < labels.size(); ++first) {
        str wildcard("*");
        for (size_t i = first; i < labels.size(); ++i) {
            wildcard.append('.');
            wildcard += labels[i];
        }
        if (const certificate* hit = lookup(certificate_store_key(role, wildcard))) return hit;
    }
    return nullptr;
}

bool certificate_store_has(const str& role, const str& name) { return certificate_store_find(role, name) != nullptr; }

// Returns a copy, which stays usable after the store changes, unlike the pointer from
// `certificate_store_find`.
certificate certificate_store_get(const str& role, const str& name, bool ec) {
    if (ec) return builtin_ec_certificate();
    if (const certificate* found = certificate_store_find(role, name)) return *found;
    // Only "domain" falls back. A missing "server" or "client" authority must stay missing, or the
    // default certificate would pass for a trust anchor.
    if (role == "domain") {
        if (const certificate* fallback = lookup(str("default"))) return *fallback;
    }
    return certificate();
}

namespace {

// The texts are read before the map is touched, so a refused pair leaves an existing entry in
// place.
bool add_entry(const str& role, const str& name, const str& certificate_pem, const str& key_pem, certificate& record) {
    if (!record.read_pem(str("default"), certificate_pem, key_pem)) return false;
    store()[certificate_store_key(role, name)] = record;
    return true;
}

}  // namespace

certificate certificate_store_add(const str& role, const str& name, const str& certificate_pem, const str& key_pem) {
    certificate record;
    return add_entry(role, name, certificate_pem, key_pem, record) ? record : certificate();
}

// The key is not normalised here: it must have the form that `certificate_store_key` builds, or
// lookups by role and name will miss it.
void certificate_store_put(const str& key, const certificate& record) { store()[key] = record; }

void certificate_store_delete(const str& role, const str& name) {
    str key = certificate_store_key(role, name);
    store().erase(key);
    if (key == "default") {
        certificate builtin = builtin_default_certificate();
        // An empty built-in certificate is not stored; "default" is then absent and
        // `certificate_store_get` can return an empty record.
        if (!builtin.chain_empty()) store()[key] = builtin;
    }
}

bool default_certificate_in_use() {
    const certificate* stored = lookup(str("default"));
    if (!stored) return false;
    certificate builtin = builtin_default_certificate();
    return stored->issuer() == builtin.issuer() && stored->subject_der() == builtin.subject_der();
}

certificate_row_result certificate_store_add_row(const str& type, const str& subject, const str& public_pem,
                                                 const str& private_pem) {
    str name = subject.trim_set(whitespace_str);
    if (name.empty()) return certificate_row_result::empty_subject;
    certificate record;
    // Calls `add_entry` directly because its result tells a refusal apart, which
    // `certificate_store_add` expresses only as an empty record.
    return add_entry(type, name, public_pem, private_pem, record) ? certificate_row_result::added
                                                                  : certificate_row_result::refused;
}

int certificate_store_size() { return static_cast<int>(store().size()); }
