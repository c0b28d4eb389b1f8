// The failover monitor's view of this server.
//
// Stand-in for the failover monitor with its configuration file, polls and take-over.
// Two switches that stay off, as the settings registry needs them.
#pragma once

// This server is a standby that watches a primary.
extern bool failover_monitoring;
// The standby has not taken over yet.
extern bool failover_not_taken_over;
