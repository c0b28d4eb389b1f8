// The language of a domain's web pages and texts.
//
// Stand-in for the provisioning code's language lookup.
// The least of it, straight over the "domains" table and the settings
// registry.
#pragma once

#include <cstdint>

#include "core/str.h"

// The domain's web language ("lang_web" of its row), else the system's
// (setting language_web).
str domain_language(int32_t domain);
