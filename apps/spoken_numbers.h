// Numbers, digits, phone numbers, key names, times and dates as prompt
// sequences: blank-separated items ("$a/bi_5.wav", "audio_de/bi_star.wav",
// "space5") that a call application hands to the call's audio player.
// Composes text only; plays nothing and keeps no state.
//
// Hazards: `say_phone_number` reads the call's language and the domain's
// number settings, so it runs on the control half under `ctrl_run_mutex`;
// `say_date_time` takes the time-zone lock for its two conversions.
#pragma once

#include <cstdint>

#include "core/str.h"

// "0"-"9", "#", "*", "+", "-", ".".
bool is_dial_char(int c);
// Not empty, and only dial characters.
bool is_dial_string(const str& text);

// The dial characters of the text one by one (others are silent), from the
// call's prompt folder ("$a"), or from "audio_<language>" when one is given.
str say_digits(const str& text);
str say_digits(const str& text, const str& language);

// A cardinal number; above 999999 says nothing.  The language chooses the
// order of unit and ten ("de", "dk": unit "and" ten).
str say_number(int32_t n, const str& language);
// A decimal text "int.fraction", the fraction said as a whole number.
str say_decimal(const str& text, const str& language);
// A number in the domain's display form, in groups with pauses, in the
// call's language.
str say_phone_number(int32_t call, int32_t domain, const str& number);

// "press" and the key 0-9; empty for any other index.
str press_key_prompt(int32_t index);
// "press" and a key given as text ("#" "pound", "*" "star").
str press_key_prompt_named(const str& key);
str press_key_prompt_named(const str& key, const str& language);

// "hh:mm[:ss]": 12-hour form with a.m./p.m. for "en", "au" and "uk",
// 24-hour form with "o'clock" for every other language.
str say_time(const str& time, const str& language);
// `say_time` of the fourth word of a local date text
// ("2026 03 05 08:30:00 5").
str say_time_of_date(const str& date, const str& language);
// The event relative to now ("today", "yesterday", month and day, the year
// when it differs) and its time of day; both times in ms since 1970.
str say_date_time(int64_t event_ms, int64_t now_ms, const str& language, const str& zone);
