// The reader of account settings, and the audio and tone languages.
//
// An account is a "users" row whose "type" names the table of its kind and
// whose "id" names its row there.  A setting is read from the kind row when
// the kind table declares the column, else from the "users" row when that
// declares it; the reader knows no defaults (the reader of a setting with a
// domain or system default applies it).  Kinds without a table of their own
// ("colines", or any other word) read everything from "users".
//
// Hazards: control half only, under `ctrl_run_mutex`.  Reading an
// extension's "pcap" whose capture period has run out clears the column and
// writes the row.
#pragma once

#include <cstdint>

#include "core/str.h"

// The value of the named setting of the account; empty when it is not set,
// the account does not exist or no table declares the column.
str get_account_setting(int32_t account, const str& column);

// The language of the audio prompts for calls of the account: its
// "lang_audio", else the domain's; never empty.
str get_account_audio_language(int32_t account, int32_t domain);
// The domain's "lang_audio", else the system's audio language, else "en".
str get_domain_audio_language(int32_t domain);
// The domain's "lang_tones", else the system's tone language, else "en".
str get_domain_tones_language(int32_t domain);
