// The data files that a new working directory starts with.
#pragma once

// Writes the default "timezones.xml" (the zones of the tz database, built
// into the program) into the working directory when there is no file of
// that name; an existing file, even an empty one, is left alone.  True when
// a file is in place afterwards.  Called by the start-up sequence before the
// time zones are loaded.
bool install_default_time_zones();

// The built-in default "timezones.xml".
const char* default_time_zones_text();
int default_time_zones_length();
