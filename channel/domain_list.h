// The domain list of the server half.
//
// Stand-in for the message that carries the domain list to the server half.
// Nothing is posted.
#pragma once

// Posts the list of domains to the server half.
void post_domains();
