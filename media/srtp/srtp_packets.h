// Whole-packet SRTP and SRTCP (RFC 3711) on an srtp_context: how a call
// port protects what it sends and checks what it receives.
//
// Sending RTP: the payload after the header is encrypted under the send
// index (roll-over counter in the high 16 bits) and the tag appended.
// Receiving RTP: the roll-over counter is found by trying the tag under
// the counter, +1, -1, +2, +3 and finally 0 (a stream that started again),
// so a packet with a wrong tag costs one hash of the packet and six short
// finishing steps (the candidates share the hash of the packet); the
// accepted index then passes the replay window of its stream, the MKI and
// tag are cut and the payload decrypted.  SRTCP carries its own 31-bit
// index with the E flag after the encrypted part and a tag of at least 10
// bytes; received indexes pass a replay window too.
//
// Every length comes from the datagram and is checked against it before
// it is used; a failed check changes nothing in the context (the counter
// that a replayed packet matched is put back).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "media/srtp/srtp_context.h"

enum class srtp_verdict : uint8_t {
    accepted,
    malformed,  // shorter than header, MKI and tag (or SRTCP header, index, MKI and tag)
    wrong_tag,  // no roll-over candidate authenticates it
    replayed,   // authentic, but its index was accepted before or is older than the window
};

// Encrypts the payload of `packet` (after its first header_length bytes)
// as packet `index` of the context's own SSRC and appends the tag of the
// media stream.  header_length must lie within the packet.
void srtp_protect_packet(srtp_context& ctx, str& packet, int header_length, uint32_t index);

// Checks a received SRTP datagram whose RTP header is header_length bytes
// (the caller read CSRCs and extension); on acceptance the packet is cut to
// header and decrypted payload and the stream's roll-over counter is the
// packet's.  With tag length 0 nothing is authenticated or checked for
// replay: the payload is decrypted under the current counter.
srtp_verdict srtp_unprotect_packet(srtp_context& ctx, str& packet, int header_length, srtp_stream stream);

// Encrypts an RTCP compound packet after its first 8 bytes as SRTCP packet
// `index`, appends the E flag with the index and the tag.  A packet shorter
// than 8 bytes is left as it is.
void srtcp_protect_packet(srtp_context& ctx, str& packet, uint32_t index);

// Checks a received SRTCP packet; on acceptance it becomes the plain RTCP
// compound packet (with the E flag clear it was sent in clear and is only
// cut before the index).
srtp_verdict srtcp_unprotect_packet(srtp_context& ctx, str& packet);
