// The system settings page of the classic interface: its fields carry the
// names of the system settings themselves, and saving the page stores
// every posted field that names one (compared without regard to case),
// empty values included, then writes the settings file once.  A value of
// the wrong form for its setting (accounts/value_checks.h) refuses the
// whole page: nothing is stored (logged).
//
// Special fields:
//   "pw_user", "pw_pass"   the super administrator's own login; only a
//                          super administrator's session changes them (a
//                          system administrator's are ignored).  A new
//                          password must pass the strength test and is
//                          stored salted (system/super_admin_password.h);
//                          the change is logged and written to the host's
//                          syslog.  A name that an "admins" row holds is
//                          not taken (accounts/administrator_names.h).
//   "random", "pw_adr",    the super administrator's own settings
//   "log_filename",        (core/setting_list.h): only a super
//   "key_log_file",        administrator's session changes them (a
//   "record_location"      system administrator's are ignored, logged)
//   "provpass..."          an empty field keeps the stored password
//   "save_admin"           (super administrator) the groups "admin_name"n,
//                          "admin_pass"n, "admin_email"n, "admin_phone"n,
//                          "admin_adr"n replace the system administrators;
//                          a new password must pass the strength test too: a
//                          weak one keeps the stored password, and a new
//                          administrator with one is not made; a name that
//                          another administrator holds (the super
//                          administrator's included) is left out; an
//                          e-mail or address list of the wrong form keeps
//                          the stored one
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct http_session;

void save_admin_settings(const std::map<str, str>& params, const http_session& session);
// Replaces the "admins" rows of the domain (0: the system administrators)
// by the posted groups, one row per distinct non-empty name (the last group
// of a name wins) in name order; an empty password field keeps the stored
// password of that name.
void save_administrators(const std::map<str, str>& params, int32_t domain);
