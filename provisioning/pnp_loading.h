// The content of a matched plug-and-play file for a device: by the
// definition's encoding a tar bundle or an image of the "images" table
// (the account's, the domain's, the system's), a stored audio file in
// u-law, a stored file as it is, or a stored template expanded for the
// device's accounts (the first one's credentials).  A "log" definition
// produces nothing; the body the phone sent is what is recorded.  Each
// request of a device bound to extensions enters their request histories
// with its secrets masked.  With setting tftp_log "true" each of them also
// gets the latest file, secrets masked, under "generated/<domain>/<account>/"
// and a line in history.txt there (until that passes 16 KiB); a file name
// with a component that could leave its folder writes nothing.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "provisioning/device_parameters.h"
#include "provisioning/template_text.h"

// Empty when the file cannot be produced; sets "content-type".
str pnp_load_file(int32_t domain, int32_t account, const std::vector<int32_t>& accounts, const str& template_name,
                  device_parameters& parameters);
// The template expanded for the device; empty when the domain's (else the
// system's) definitions have no file of that name.
str expand_pnp_file(int32_t domain, const str& text, const str& file_name, const str& file_type,
                    std::vector<int32_t>& accounts, device_parameters& parameters, int32_t loop_count,
                    secret_ranges& secrets);
// Every secret range replaced by as many '*'.
str mask_secret_ranges(const str& text, const secret_ranges& secrets);
