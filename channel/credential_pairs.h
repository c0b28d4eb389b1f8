// The credential pairs of a command: items 153 (user) and 95 (password),
// each any number of times, paired in order.
#pragma once

#include <vector>

#include "channel/message.h"
#include "core/str.h"

// Clears `pairs` and appends (user i, password i) for each i below the
// smaller of the two counts; surplus users or passwords are dropped.
void make_credential_pairs(const msg_fields& fields, std::vector<str_pair>& pairs);
// Writes the pairs as items 153 and 95, user before password, in order.
void write_credential_pairs(msg_writer& w, const std::vector<str_pair>& pairs);
