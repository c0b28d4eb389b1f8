// The registry's own services for the settings code of this folder.
#pragma once

#include "core/str.h"

class db_table;

// Stores a computed value directly: no side effect, no save, no post (the
// next save writes it, the start-up push carries it).
void registry_store(int index, const str& value);

// The memory table of that name through the installed lookup; null without
// a lookup or for a name it does not know.
db_table* registry_table(const str& name);
