// Stand-in for the message that carries the domain list to the server half.
#include "channel/domain_list.h"

void post_domains() {}
