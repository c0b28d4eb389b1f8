// G.729A ("G729/8000", payload type 18) between the codec registry and the
// codec: one RTP payload at a time, for one direction of a call port.
//
// A payload carries whole 10-octet frames of 10 ms each (80 samples of
// 16-bit linear audio at 8000 Hz, host byte order).  Annex B is not
// implemented: the 2-octet comfort-noise frames a peer may send are never
// decoded, and every 80 samples become a full frame.  The codec context
// passes its decoding or its encoding record; the record is made current
// before every frame.
#pragma once

#include "core/str.h"
#include "media/g729/g729_state.h"

// The samples of a payload's whole frames (160 octets per frame); the
// remaining payload length % 10 octets are ignored, so a payload of fewer
// than 10 octets gives an empty result.  Nothing is read past the payload.
str g729_decode_payload(g729_state& record, const str& payload);

// The payload of the samples' whole frames (10 octets per 80 samples, in
// time order); samples beyond the last whole frame are dropped, not kept
// for the next call.
str g729_encode_payload(g729_state& record, const str& samples);
