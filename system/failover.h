// The failover monitor's view of this server.
//
// Stand-in: two switches that stay off, as the settings registry needs
// them.  The failover monitor with its configuration file, polls and
// take-over replaces it.
#pragma once

// This server is a standby that watches a primary.
extern bool failover_monitoring;
// The standby has not taken over yet.
extern bool failover_not_taken_over;
