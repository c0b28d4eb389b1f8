// Configuration documents: the answer of a configuration download applied
// to the settings, the table database and the working directory.
//
// A document holds any elements; each "Config" element (any prefix, any
// case) is applied, command by command in document order (names in any
// case):
//  - "DeleteTable" table="NAME": every row of a table open to direct access
//    (db/schema.h, exact name) goes, with its row file;
//  - "SetSetting" name="NAME": the system setting of that name (any case)
//    takes the element's text, and the settings file is saved;
//  - "DeleteDirectory": every file below the directory the text names goes
//    (core/file.h `remove_directory_files`: directories stay, "."-named
//    ones are not entered, a symbolic link is removed without being
//    followed).  Safe form: the directory must lie inside the working
//    directory: a path with a ".." part, or an absolute path elsewhere, is
//    refused with "Config: directory %s outside the working directory"
//    (SOAP, level 3);
//  - "SetEntry" table="NAME" row="ID": its "Column" children (attribute
//    "name", text value; nameless ones dropped, a later one winning) are
//    written into the row in name order and the row saved once; no columns
//    delete the row; row 0 or a name not open to access does nothing.
// Each command stands on its own: a later one that does nothing undoes
// nothing.
//
// Nothing starts a download: `on_config_available` has the shape of an
// outbound request's completion and no caller yet, so no setting or
// schedule makes the system fetch anything.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// A download's completion: for a status from 200 to 299 every Config
// element of the body is applied; otherwise "Loading Configuration: Server
// returned %d" (WEBSERVER, level 2) and nothing changes.
void on_config_available(int32_t status, const str& body);
// The commands of one Config element's content.
void apply_remote_config(const str& content);
