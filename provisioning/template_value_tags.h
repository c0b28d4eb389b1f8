// The value tags of the template engine: one row per tag name with the
// gate it needs and the function that appends its value.  The rows come
// from three files, one per kind of value: the device, its network and the
// system (template_device_values.cpp); accounts, address-book entries,
// paging groups and function keys (template_account_values.cpp); device
// credentials, passwords, certificates and pictures
// (template_credential_values.cpp).  The dispatcher of
// template_expansion.cpp checks the gate; a handler runs only when it holds.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "provisioning/template_state.h"

enum class tag_gate : uint8_t {
    output,             // output on
    output_account,     // output on and a current account
    output_no_account,  // output on and no current account
};

using tag_handler = void (*)(template_state&);

struct value_tag_row {
    std::string_view name;  // lower case
    tag_gate gate;
    tag_handler handler;
};

std::span<const value_tag_row> device_value_tags();
std::span<const value_tag_row> account_value_tags();
std::span<const value_tag_row> credential_value_tags();

// The row of a lower-case tag name; null for a name that is no value tag.
const value_tag_row* find_value_tag(const str& name);
// Every row of the three lists, for the check that each name is listed once.
int value_tag_count();
