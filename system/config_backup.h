// The configuration backup "pbx.tar" and the restore from such an archive.
//
// The backup packs the settings file and the 50 table directories into a
// tar archive bounded by setting max_tar; when an entry does not fit, the
// backup fails as a whole (logged) rather than leaving entries out.
//
// The restore takes an uploaded archive from outside.  It reads the whole
// archive first and checks every entry (names confined to the working
// directory, sizes, types); only an archive that passed empties the tables,
// removes the old row files and writes the entries, then reloads the
// settings when the archive carried them and restarts inside the process.
// A refused archive changes nothing.
//
// Control half, under ctrl_run_mutex, inside the web request that asks.
#pragma once

#include <vector>

#include "core/str.h"

// The backup's pieces; empty when it failed.
void config_backup(std::vector<str>& pieces);
// True when the archive passed its checks and was restored.
bool config_restore(const str& archive);
// Removes the ".xml", ".wav" and "index.txt" files below the directory,
// leaving directories whose name begins with "audio_" (and symbolic links)
// alone; no directory is removed.
void config_cleanup(const str& directory);
