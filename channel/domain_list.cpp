#include "channel/domain_list.h"

void post_domains() {}
