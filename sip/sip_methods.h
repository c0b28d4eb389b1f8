// The protocol version and the method names of SIP as shared constants.
//
// SIP code compares a message's method and CSeq method against these byte
// for byte (methods are case-sensitive).  They are built before the default
// static initialisers run and never change or go away.
#pragma once

#include "core/str.h"

// X(name, text) for the version and each of the eighteen methods.
#define CALVORN_SIP_METHODS(X)        \
    X(sip_version_str, "SIP/2.0")     \
    X(sip_invite_str, "INVITE")       \
    X(sip_ack_str, "ACK")             \
    X(sip_cancel_str, "CANCEL")       \
    X(sip_bye_str, "BYE")             \
    X(sip_prack_str, "PRACK")         \
    X(sip_update_str, "UPDATE")       \
    X(sip_refer_str, "REFER")         \
    X(sip_info_str, "INFO")           \
    X(sip_message_str, "MESSAGE")     \
    X(sip_publish_str, "PUBLISH")     \
    X(sip_subscribe_str, "SUBSCRIBE") \
    X(sip_notify_str, "NOTIFY")       \
    X(sip_register_str, "REGISTER")   \
    X(sip_options_str, "OPTIONS")     \
    X(sip_discover_str, "DISCOVER")   \
    X(sip_log_str, "LOG")             \
    X(sip_ping_str, "PING")           \
    X(sip_service_str, "SERVICE")

#define CALVORN_DECLARE_SIP_WORD(name, text) extern const str& name;
CALVORN_SIP_METHODS(CALVORN_DECLARE_SIP_WORD)
#undef CALVORN_DECLARE_SIP_WORD
