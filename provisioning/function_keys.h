// The function keys of desk phones: the key record, the stored JSON forms of
// key lists, the in-memory maps of the keys of every device, every button
// template and every template's model defaults, the loaders that fill them,
// the reader of the old one-file-per-key storage, and the statistics object
// of the presence maps.
//
// Keys are stored as button list JSON: {"buttons": [{"number", "type",
// "parameter", "pickup", "label", "identity", "mode"}, ...]}, each member a
// string (anything else reads as "").  Text that does not parse, or has no
// array "buttons", is an empty list.
//
// Hazards: control half only, under `ctrl_run_mutex`; the maps have no lock
// of their own.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

// One function key; keys of different lists are matched by `number` alone.
struct button {
    str number, type, parameter, pickup, label, identity, mode;
};
using button_list = std::vector<button>;

// The template whose keys a vendor and model takes, and the key numbers the
// model has.
struct model_default_entry {
    int32_t template_id = 0;
    std::vector<str> numbers;
};

// Device row ("macs") -> its own keys.
std::map<int32_t, button_list>& device_buttons();
// Template row ("btmpl") -> its keys.
std::map<int32_t, button_list>& button_template_map();
// Domain -> "vendor model" -> the model's defaults.
std::map<int32_t, std::map<str, model_default_entry>>& model_defaults();
// The old key storage: account -> old list id, domain -> old list name ->
// old list id, old list id -> its keys.
std::map<int32_t, int32_t>& old_assignments();
std::map<int32_t, std::map<str, int32_t>>& old_defaults();
std::map<int32_t, button_list>& old_profiles();

// The keys of a button list JSON text, in array order.
button_list parse_button_list(const str& text);
// The JSON array form of a list: [{"number":..,"type":..,...},...].
str button_array_json(const button_list& keys);

// The device's keys from its stored text; "" removes its entry.
void load_account_buttons(int32_t device, const str& text);
// The template's keys from its stored text; "" removes its entry.
void load_button_profile(int32_t template_id, const str& text);
// Replaces the template's share of the domain's model defaults with the
// entries of the model defaults JSON text ("" adds none).
void set_model_button_defaults(int32_t domain, int32_t template_id, const str& text);
// The start-up step: the keys of every device row, then the keys and model
// defaults of every template whose domain exists.
void load_buttons();

// Reads the old key files ("buttons/N.xml", "button_lists/N.xml") the first
// time it is called; later calls do nothing.
void load_old_button_files();
// Forgets every map and that the old files were read, as a restart does;
// for tests.
void reset_function_keys_for_test();

// The counts of the presence and key maps as one JSON object, members with
// a count of 0 left out; "{}" when all are 0.
str presence_stats_json();
