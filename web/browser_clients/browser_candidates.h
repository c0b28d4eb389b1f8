// The ICE host candidates that a browser call's media port is announced
// with: one for each local address and family on which the port listens
// and that the browser can use.
//
// A browser takes media only from an address it checked, and checks only
// the candidates it is given, so a call carries audio only when the list
// names a path the browser has: the address it reached the server on
// (IPv6 "::1" when "localhost" resolved so) says nothing about the family
// of its own candidates (Chromium gathers none on loopback and checks from
// its LAN address).  The call port binds both enabled families for a
// browser (at the port_bind4 / port_bind6 address when one is set, else
// at the any address: net/media_bind.h, read here too) and answers each check from the address it was sent
// to, so every listed address works.
//
// Rules, in order: the address the browser is told of first (`named`,
// the SDP's or the connection's), then each family's bind address when
// one is set, else the host's interface addresses, each once; an address
// of a family that is disabled, or other than the family's bind address
// when one is set, is left out; loopback addresses only for a browser on
// this host (it reached the server on a loopback address, `seen`), no IPv6
// link-local address (it needs a scope the candidate cannot carry).
// `named` passes when its family binds to the any address even if no
// interface holds it (a public address the system announces), and a
// `named` that is no address (a name of the representation list) is kept
// first as it is.
//
// Control half, under ctrl_run_mutex; asks the kernel for the interfaces
// on each call (a call's set-up, not per packet).
#pragma once

#include <vector>

#include "core/str.h"

// What the rules read, for one decision.
struct candidate_facts {
    str named;                    // the text the SDP names (IPv6 with or without brackets)
    str seen;                     // bytes of the server's address the browser reached
    std::vector<str> interfaces;  // bytes of the host's interface addresses
    str bind4, bind6;             // bytes of concrete bind addresses; empty: any
    bool ipv4 = true, ipv6 = true;
};

// The candidates' addresses as texts (IPv6 without brackets), in the order
// the rules give.
std::vector<str> candidate_addresses(const candidate_facts& facts);

// The same for a call now: `named` and `seen` as texts (an IPv6 one with or
// without brackets), the rest read from the settings, the start-up family
// flags and the kernel.
std::vector<str> browser_candidate_addresses(const str& named, const str& seen);
