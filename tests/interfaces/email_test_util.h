// Helpers of the e-mail tests: Debian's own python3, whose packages
// (python3-aiosmtpd, the email package) are the tests' peers, and hex text;
// the text conversions and files come from the crypto tests' helpers.
#pragma once

#include <string>

#include "core/str.h"
#include "tests/crypto/peer_util.h"
#include "tests/run_command.h"

