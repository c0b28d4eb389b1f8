// The web language of an account, a domain and the system: the language
// in which screens and e-mails speak to people, with its fallbacks (the
// extension's own setting or the conference room's language, then the
// domain's, then the system's, then "en").  A missing row reads as empty and
// falls through.  Beside it the system's audio language, that of its voice
// prompts.
//
// Control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

str account_language(int32_t account);
// Domain 0 is the system's language, without reading a row.
str domain_language(int32_t domain);
// Setting language_web, else "en".
str system_web_language();
// Setting language_audio, else "en": the language of the system's voice
// prompts.
str system_audio_language();
