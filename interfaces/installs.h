// What the interfaces install in the folders below them: the object-id maker
// of the tables.  The folder's one record of what it installs; the wiring
// (app/wiring.cpp) calls it at start-up.
#pragma once

void install_interfaces();
