// The tar archive that carries the picture of a "tar" plug-and-play file:
// one entry named after the definition holding the "images" row's content.
// Every entry has the fixed time 1261440000, so an unchanged picture gives
// the same bytes, and the same "filehash", on every request.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "provisioning/pnp_definitions.h"

// The archive, or empty when no "images" row of the definition's category
// and resolution belongs to the account, the domain or the system, or when
// the name does not fit a tar header (logged).  Sets the parameter
// "content-type" to "application/tar" once a row is found.
str pnp_tar_bundle(int32_t domain, int32_t account, const str& name, const pnp_file_definition& definition,
                   std::map<str, str>& parameters);
