// The expression language of the template tags "if" and "elif":
// comparisons joined by "&&" and "||" (no parentheses, no negation), each
// operand a device parameter name or a quoted literal.  Two values compare
// as IPv4 addresses when both are one, else as integers, else as dotted
// version numbers, else as lower-cased text.  Anything malformed is simply
// false.  Control half, under `ctrl_run_mutex` (operands are read through
// `get_device_parameter`).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "provisioning/device_parameters.h"

bool evaluate_condition(int32_t domain, int32_t account, device_parameters& parameters, const str& text);
bool evaluate_conjunction(int32_t domain, int32_t account, device_parameters& parameters, const str& text);
bool evaluate_comparison(int32_t domain, int32_t account, device_parameters& parameters, const str& text);

// Segments (trimmed) and the tokens between them, always ending with a
// segment; at each position the first token of the list that occurs wins.
std::vector<str> split_at_operators(const str& text, const std::vector<str>& tokens);
// More than one '.'-separated field, each an integer ("1.2", "10.4.3").
bool is_version_number(const str& text);
// Field by field from the left; with equal common fields, the longer wins.
bool version_greater(const str& a, const str& b);
