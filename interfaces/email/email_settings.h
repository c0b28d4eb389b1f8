// The system settings of the e-mail client, read anew at each use (a changed
// setting applies to the next e-mail or connection).  Control half, under
// ctrl_run_mutex.
#pragma once

#include "core/str.h"

// The text of the system setting by its index (core/setting_list.h).
str email_setting(int index);
