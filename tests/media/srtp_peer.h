// libsrtp2 as the SRTP peer of the media tests and benchmarks: one session
// that protects (outbound) or checks (inbound) RTP and RTCP under one
// master key and salt, with AES_CM_128_HMAC_SHA1_80 or _32 for RTP and
// the 80-bit tag for RTCP, as RFC 4568 SDES gives them.
#pragma once

#include <srtp2/srtp.h>

#include <string>

struct srtp_peer {
    srtp_t session = nullptr;
    bool ready = false;

    srtp_peer(const std::string& key_and_salt, bool tag80, bool outbound) {
        static const bool initialised = srtp_init() == srtp_err_status_ok;
        srtp_policy_t policy{};
        if (tag80)
            srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
        else
            srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
        policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
        policy.key = reinterpret_cast<unsigned char*>(const_cast<char*>(key_and_salt.data()));
        policy.window_size = 1024;
        policy.allow_repeat_tx = 1;
        ready = initialised && srtp_create(&session, &policy) == srtp_err_status_ok;
    }
    ~srtp_peer() {
        if (session) srtp_dealloc(session);
    }
    srtp_peer(const srtp_peer&) = delete;
    srtp_peer& operator=(const srtp_peer&) = delete;

    enum class kind { rtp, rtcp };

    // The protected packet, or an empty string when libsrtp2 refuses.
    std::string protect(const std::string& packet, kind k = kind::rtp) {
        std::string buffer = packet + std::string(SRTP_MAX_TRAILER_LEN + 4, '\0');
        int length = static_cast<int>(packet.size());
        srtp_err_status_t status = k == kind::rtp ? srtp_protect(session, buffer.data(), &length)
                                                  : srtp_protect_rtcp(session, buffer.data(), &length);
        if (status != srtp_err_status_ok) return std::string();
        buffer.resize(static_cast<size_t>(length));
        return buffer;
    }

    // The plain packet, or an empty string when libsrtp2 refuses it.
    std::string unprotect(const std::string& packet, kind k = kind::rtp) {
        std::string buffer = packet;
        int length = static_cast<int>(buffer.size());
        srtp_err_status_t status = k == kind::rtp ? srtp_unprotect(session, buffer.data(), &length)
                                                  : srtp_unprotect_rtcp(session, buffer.data(), &length);
        if (status != srtp_err_status_ok) return std::string();
        buffer.resize(static_cast<size_t>(length));
        return buffer;
    }
};
