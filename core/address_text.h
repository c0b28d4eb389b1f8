// Tests on network addresses given as text or as address bytes (a `str` of
// 4 bytes for IPv4 or 16 for IPv6, network order): does a name need
// resolving, is a text a dotted IPv4 address, is an address private or
// public, does it lie in a configured list of networks.  Nothing here
// resolves names, keeps state or logs.
#pragma once

#include "core/str.h"

// Four integers 0-255 separated by dots and nothing more (runs of dots count
// as one, as str::field splits).
bool is_ipv4_text(const str& text);
// True when the text is neither an IPv4 nor an IPv6 address literal.
bool is_host_name(const str& text);
// True when the address lies in one of the networks of the blank-separated
// list: entries "address/prefix" (either family), "address" (exact) or
// "localhost" (127.0.0.1), compared ignoring letter case.  Any other name
// matches nothing (it is never read as the address 0.0.0.0).
bool address_in_networks(const str& address, const str& networks);
// 10/8, 172.16/12, 192.168/16, 169.254/16, 0.0.0.0 and 255.255.255.255.
bool is_private_ipv4(int a, int b, int c, int d);
// is_private_ipv4 of the first four bytes.
bool is_private_address(const str& address);
// False for 10/8, 172.16/12, 192.168/16, 0.0.0.0, 255.255.255.255 and
// exactly 127.0.0.1; true for everything else.  Not the complement of
// is_private_ipv4: 169.254/16 is both, 127.0.0.1 neither.
bool is_public_ipv4(int a, int b, int c, int d);
// is_public_ipv4 of the first four bytes.
bool is_public_address(const str& address);
// 169.254/16.
bool is_link_local_ipv4(int a, int b, int c, int d);
// The first four dot-separated fields are non-empty and all digits (no range
// check; later fields are ignored).
bool is_dotted_digits(const str& text);
// The four numbers in decimal joined with ".".
str dotted_quad(int a, int b, int c, int d);
