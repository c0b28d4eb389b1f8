// The key writers: the function keys of a device in one vendor's
// configuration form, for the template tag of that vendor.  Each takes the
// first account bound to the device and the device's MAC, builds the
// device's resolved key list and returns the text that replaces the tag ("",
// or only the writer's fixed text, for a device without keys).
//
// Every value a key brings is made harmless for the file it lands in: XML
// writers escape every field they insert (the raw settings that a vendor's
// own key type carries excepted, as that vendor defines them), and the line
// writers (Yealink, Avaya, Aastra, VTech, Shandong, Panasonic text) write a
// line break inside a value as a blank, so that a key can never add a
// setting line.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "provisioning/function_keys.h"
#include "provisioning/template_text.h"

// Tuvo: one <fkey> element per key; `base_url` is "scheme://host" of the
// provisioning request.
str tuvo_buttons(int32_t account, const str& mac, const str& base_url);
// The Tuvo busy-lamp element of a key, with and without a pickup code.
str tuvo_blf_fkey(const button& key, const str& context, const str& label, const str& target);
str tuvo_blf_pickup_fkey(const button& key, const str& context, const str& label, const str& target, const str& pickup);

// Yealink: six "N.name = value" settings per key; `model` upper-cased.
str yealink_buttons(int32_t account, const str& mac, const str& model);
// ALE: four <setting> elements per key; the model is not used.
str ale_buttons(int32_t account, const str& mac, const str& model);

// SPA: the Extension, Short_Name, Share_Call_Appearance and
// Extended_Function elements of a key, or one Unit element for a key of an
// expansion unit.
str spa_buttons(int32_t account, const str& mac);
// Avaya: one SET PHONEKEY line per key; the model is not used.
str avaya_buttons(int32_t account, const str& mac, const str& model);
// The text without double quotes and semicolons.
str avaya_safe_text(const str& text);
// Aastra: four "N name: value" lines per key.
str aastra_buttons(int32_t account, const str& mac);

// VTech: a block of "pfk.N.name = value" lines per key.
str vtech_buttons(int32_t account, const str& mac);
// One line per key: VTech autodials ("vtech-buttons2"), VTech quick dials
// ("vtech-buttons3") and the Shandong phone book ("shandong-buttons").
str vtech_buttons2(int32_t account, const str& mac);
str vtech_buttons3(int32_t account, const str& mac);
str shandong_buttons(int32_t account, const str& mac);
// Htek: P-value lines per key, numbered from the key's number.
str htek_buttons(int32_t account, const str& mac);
// Auerswald: section elements holding one <key> element per key.
str auerswald_buttons(int32_t account, const str& mac);
// Maxwell: one <param> line per key property.
str maxwell_buttons(int32_t account, const str& mac);
// One Maxwell parameter line of a key.
str maxwell_key_param(const char* property, const button& key, const str& value);
// Fanvil: the keys of one key group (`group`, the tag argument) as XML
// elements; the range of the device password inside the phone-browser URL
// is recorded in `secrets` (position in the returned text).
str fanvil2_buttons(int32_t account, const str& mac, const str& group, const str& base_url, secret_ranges& secrets);
// Fanvil text form: three "prefixN Property :value" lines per key of the
// group.
str fanvil1_buttons(int32_t account, const str& mac, const str& group);
// Grandstream: four P-values per key, or one <item> element per key.
str grandstream_buttons(int32_t account, const str& mac);
str grandstream2_buttons(int32_t account, const str& mac);
// Panasonic: the keys whose number begins with `prefix` (the tag
// argument), four text lines each ("UT1X"), or one <Button> element each
// ("Flex" and any other argument).
str panasonic_buttons(int32_t account, const str& mac, const str& prefix);
// Polycom: the attendant resource list of the busy-lamp keys followed by
// the line-key categories (one line key for a device without keys).
str polycom_buttons(int32_t account, const str& mac);
// Polycom directory: one <item> per speed-dial key.
str polycom_adrbook(int32_t account, const str& mac);
