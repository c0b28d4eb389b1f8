// The built-in default "timezones.xml", the fallback of the time zones when
// the web files hold no usable one.
#pragma once

const char* default_time_zones_text();
int default_time_zones_length();
