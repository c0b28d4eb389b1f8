// Starting a trunk's registration and discovering a trunk without one.
//
// Stand-in for the trunk registration and discovery of the trunk signalling.
// A disabled trunk logs that it sends nothing; otherwise nothing is sent.
//
// Server timer thread, under srv_run_mutex.
#pragma once

struct trunk;

// Starts the trunk's REGISTER (or OPTIONS) dialog unless it is disabled.
void start_trunk_registration(trunk& t);
// Sends a DISCOVER request to a trunk without a registration account.
void discover_trunk(trunk& t);
