// Inbound REGISTER and SUBSCRIBE requests, after transport authentication
// and tagging.
//
// Two kinds are served.  A "ua-profile" subscription whose request URI names
// a device's MAC address is a desk phone asking for its provisioning
// profile: the device is reported to the control half, the request is kept
// for 30 seconds and answered only when the control half ends it with the
// profile location (`end_device_subscription`), or at once when that has
// happened already.  Every other REGISTER or SUBSCRIBE must carry exactly
// one usable Contact; its binding is kept current with the transport and
// source it came from (a change is logged and reported) and the request goes
// to the registrar, which answers it.
//
// Safe form: the answers and the NOTIFY of a device subscription never ask
// the control half to trust their destination; only an authenticated source
// is put on the access list.
//
// Bounds: one device subscription per MAC, each gone 30 s after its latest
// request, and at most `device_subscription_limit` at once; a new binding
// only while the registrar has room for one (`reg_room_for_binding`).  A
// request refused for either is answered 503 without a transaction.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstddef>

#include "core/str.h"
#include "sip/sip_message.h"

// Device subscriptions (MAC addresses) held at once.
constexpr size_t device_subscription_limit = 4096;

// True when the request arrived with a To tag, before inbound processing
// tagged it: a request inside a dialog rather than an initial one.
bool arrived_with_to_tag(const sip_message& request);

// The step of inbound request processing for REGISTER and SUBSCRIBE.
void forward_registration(sip_message& request);

// Keeps (a copy of) the device's latest ua-profile request with its Event
// value for 30 s; answers it at once when the device's subscription was
// ended already.
void store_device_subscription(const str& mac, const sip_message& request, const str& event);
// Timer callback: forgets the device's subscription.
void drop_device_subscription(const str& mac);
// The control half ends the device's subscription with the body (the
// profile URL): the pending request gets its 200, and the device a NOTIFY,
// sent to the request's source, or to its first Contact when `to_contact`.
void end_device_subscription(const str& mac, const str& body, bool to_contact);
// Forgets every device subscription (the server half's reset).
void reset_device_subscriptions();
// Device subscriptions held (statistics and tests).
int device_subscription_count();
