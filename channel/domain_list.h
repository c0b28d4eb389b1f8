// The domain list of the server half.
//
// Stand-in: nothing is posted; the message that carries the domain list to
// the server half replaces it.
#pragma once

// Posts the list of domains to the server half.
void post_domains();
