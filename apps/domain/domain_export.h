// Writes one domain as a backup archive: the document "domain.xml" that
// describes its rows, followed by one numbered member per embedded file
// (recordings, prompts, voicemail, audio files, images).
//
// The archive carries the accounts' passwords and PINs as the rows hold
// them, since a restore needs them: it is handed to administrators only.
// Only files inside the working directory are embedded.
//
// Reads only.  The document, the members and the archive are held in memory
// at once.  Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// The archive bytes of the domain.  A domain id without a row gives a
// document with an empty "domains" element and whatever other rows carry
// that domain id.
str export_domain_xml(int32_t domain);
