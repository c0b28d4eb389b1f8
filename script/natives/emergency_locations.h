// Emergency locations: the civic address (with optional coordinates) of a
// domain and of its extensions, kept in the table "locations".  Equal
// locations of one domain share one row; a row goes away when its last
// reference (the domain's "default_location", an extension's "location")
// moves elsewhere.  Control half, under ctrl_run_mutex.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/str.h"
#include "duktape.h"

// Ten free texts, stored unchanged (each cut to 256 bytes): name, comment,
// street, apartment, city, state, zip, country, latitude, longitude.
struct emergency_location {
    std::array<str, 10> texts;

    bool operator==(const emergency_location& other) const { return texts == other.texts; }
    bool empty() const;
};

emergency_location make_location(const std::vector<str>& texts);
// The ten columns of a "locations" row; ten empty texts for a missing row.
emergency_location load_location(int32_t id);

// 1 when the domain's default location is `id`, plus the domain's
// extensions whose own location is `id`.
int32_t location_references(int32_t domain, int32_t id);
// The domain's first row (ascending id) equal to the location; 0 for none.
int32_t find_equal_location(const emergency_location& location, int32_t domain);
// Makes the location the account's own, or the domain's default for
// account 0; equal locations share a row, a row left without references is
// deleted.
void assign_location(int32_t domain, int32_t account, const emergency_location& location);
// `assign_location` from the ten texts (the user settings resource).
void update_account_location(int32_t domain, int32_t account, const std::vector<str>& texts);
// An account being deleted: "revoke" to eani.js, then its "location"
// emptied; the row stays.
void revoke_account_location(int32_t account);

// setLocation(domain, account, name, comment, street, apartment, city,
// state, zip, country, latitude, longitude).
duk_ret_t js_set_location(duk_context* ctx);
