// The state that a connector keeps for each account between its requests
// and their answers: one object of the connector's type per account, kept
// by value under the key "domain:account".  A request carries only the
// key; its answer looks the object up again, works on a copy and stores it
// back.  Objects stay for the life of the process.
//
// Hazards: control half only, under `ctrl_run_mutex` (asserted).
#pragma once

#include <map>

#include "core/format.h"
#include "core/named_mutex.h"
#include "core/str.h"

// What every connector's object begins with: the account it belongs to.
struct account_object_key {
    str domain, account;  // decimal texts

    str key() const { return str("%s:%s", format_arg_str(domain), format_arg_str(account)); }
};

// Every object of type T, by key.
template <typename T>
std::map<str, T>& account_objects() {
    static std::map<str, T> objects;
    return objects;
}

// Stores the object under its key; the key.
template <typename T>
str update_object(const T& object) {
    ctrl_run_mutex.must_own("update_object", 1);
    str key = object.key();
    account_objects<T>()[key] = object;
    return key;
}

// A copy of the object of the key; a fresh object (then kept) when there
// is none.
template <typename T>
T account_object(const str& key) {
    ctrl_run_mutex.must_own("account_object", 1);
    return account_objects<T>()[key];
}
