// The inner item tags of channel messages: the one list of their numbers.
//
// Every command and report draws its fields from one numbering of inner
// tags (message.h); what a tag holds is fixed per message by its reader, so
// most numbers keep one meaning everywhere and a few mean something else in
// one message.  The list below gives each number the name of its common
// meaning; the aliases name the per-message meanings.  Senders and readers
// name tags only through `msg_tag`, never by number.
//
// `msg_tag` is a plain enumeration inside its own namespace, so that a tag
// passes to the `int` parameters of message.h as it is and reads
// `msg_tag::port` at the call.
#pragma once

#include <cstdint>

// Inner tags: X(number, name).  Ascending, one row per number.
#define CALVORN_MSG_ITEM_TAGS(X)\
    X(0, follow_redirect)   \
    X(1, account)           \
    X(2, add_port)          \
    X(3, trunk_address)     \
    X(4, address)           \
    X(5, auto_answer)       \
    X(6, host_name)         \
    X(7, analog)            \
    X(8, charge)            \
    X(9, append)            \
    X(10, area_code)        \
    X(11, dns_requester)    \
    X(12, attachment)       \
    X(13, unchecked)        \
    X(14, behind_nat)       \
    X(15, body)             \
    X(16, option)           \
    X(17, push_number)      \
    X(19, port)             \
    X(20, certificate)      \
    X(21, auth_bye)         \
    X(22, auth_cancel)      \
    X(23, auth_after_invite) \
    X(24, caller_id_update) \
    X(25, code)             \
    X(26, status)           \
    X(27, codec)            \
    X(28, codec_lock)       \
    X(29, codec_limit)      \
    X(30, conference)       \
    X(31, dial_extension)   \
    X(32, chair)            \
    X(33, dtls_role)        \
    X(34, contact)          \
    X(35, country_code)     \
    X(36, cseq)             \
    X(37, numbers)          \
    X(38, trunk_direction)  \
    X(39, no_in_reply_to)   \
    X(40, disabled)         \
    X(41, display_name)     \
    X(42, diversion)        \
    X(43, number)           \
    X(44, domain_names)     \
    X(45, local)            \
    X(46, digit)            \
    X(47, dtmf_mode)        \
    X(48, duration)         \
    X(49, event)            \
    X(50, expiry)           \
    X(51, reason)           \
    X(52, fax_on)           \
    X(53, file)             \
    X(54, start_line)       \
    X(55, accepted)         \
    X(56, fraction)         \
    X(57, from)             \
    X(58, has_sdp)          \
    X(59, plain_line)       \
    X(60, length_name)      \
    X(61, filled_line)      \
    X(62, history)          \
    X(63, ringtone_parameter) \
    X(64, registration)     \
    X(65, preferred)        \
    X(66, key)              \
    X(67, instance)         \
    X(68, interoffice)      \
    X(69, source_text)      \
    X(70, keep_alive)       \
    X(71, device_mac)       \
    X(72, multicast_target) \
    X(73, text)             \
    X(74, kind)             \
    X(75, method)           \
    X(76, minimum)          \
    X(77, detail)           \
    X(78, key_parameters)   \
    X(79, model)            \
    X(80, gain_step)        \
    X(81, gain_target)      \
    X(82, moh_file)         \
    X(83, gain)             \
    X(84, mute)             \
    X(85, name)             \
    X(86, leg_port)         \
    X(87, leg_call_id)      \
    X(88, cseq_method)      \
    X(89, extra_header)     \
    X(90, other_port)       \
    X(91, outbound_proxy)   \
    X(92, next_hop)         \
    X(93, asserted)         \
    X(94, event_parameters) \
    X(95, password)         \
    X(96, capture_id)       \
    X(97, charging_vector)  \
    X(98, report_end)       \
    X(99, play_list)        \
    X(100, loop)            \
    X(101, transport_port)  \
    X(102, preferred_identity) \
    X(103, privacy)         \
    X(104, srtp_profile)    \
    X(105, proxy_require)   \
    X(106, realm)           \
    X(107, reason_word)     \
    X(108, record_format)   \
    X(109, path)            \
    X(110, contact_one)     \
    X(111, file_prefix)     \
    X(112, referred_by)     \
    X(113, refer_to)        \
    X(114, registrar)       \
    X(115, registration_call_id) \
    X(116, replaces)        \
    X(117, comment)         \
    X(118, request_timeout) \
    X(119, dns_answer)      \
    X(120, rfc_rtp)         \
    X(121, ring_no_early_media) \
    X(122, remote_party)    \
    X(123, rtcp_xr)         \
    X(124, rtp_begin)       \
    X(125, rtp_end)         \
    X(126, media_port)      \
    X(127, trust)           \
    X(128, target_host)     \
    X(129, sip_port)        \
    X(130, contact_header)  \
    X(131, call_id)         \
    X(132, connection)      \
    X(133, speed)           \
    X(134, source_address)  \
    X(135, direction)       \
    X(136, state_code)      \
    X(137, state_reason)    \
    X(139, prefix)          \
    X(140, subject)         \
    X(142, supported)       \
    X(143, prack)           \
    X(144, to)              \
    X(145, source)          \
    X(146, trunk)           \
    X(147, trunk_name)      \
    X(148, networks)        \
    X(149, setting)         \
    X(150, called)          \
    X(151, url)             \
    X(153, mac)             \
    X(154, user_agent)      \
    X(155, header_lines)    \
    X(156, history_info)    \
    X(157, no_uuid)         \
    X(158, uuid)            \
    X(159, value)           \
    X(160, vendor)          \
    X(161, version)         \
    X(162, web_address)     \
    X(163, reregister_dns)  \
    X(164, geolocation)     \
    X(165, stream)          \
    X(166, ice)             \
    X(167, glob)            \
    X(168, sdes)            \
    X(169, spam_score)      \
    X(170, early_media)     \
    X(171, sdp_requirement)

// Per-message meanings: X(alias, common name, the message where it holds).
#define CALVORN_MSG_ITEM_ALIASES(X)                                              \
    X(filter_domain, number, "command 77: the domain filtered")                  \
    X(pcap_index, registration, "command 0: the capture's index")                \
    X(packet, text, "commands 0 and 38: the SIP packet")                         \
    X(packet_transport, source, "command 38: the transport word")                \
    X(peer_name, trunk, "command 38: the TLS peer's name")                       \
    X(shedding_decided, option, "command 38: the load shedding passed it on receipt") \
    X(transport_list, reason_word, "message 3: the transports")                  \
    X(quality, comment, "message 18: the voice-quality report")                  \
    X(metrics, comment, "message 80: the trunk's metrics")                       \
    X(push_name, name, "message 58: the push target's name")                     \
    X(push_call_id, port, "message 58: the push request's Call-ID")              \
    X(domain, number, "notices and message 58: the domain")                      \
    X(dns_name, address, "command 23 and message 24: the name")                  \
    X(dns_type, setting, "command 23 and message 24: the type")                  \
    X(remove_port, prefix, "commands 6 and 68: a port to unlink")                \
    X(record_name, registration, "commands 5, 75 and 86: the recording's name")  \
    X(mix_number, port, "commands 86 and 87: the conference number")             \
    X(user_name, mac, "commands 61, 71, 76 and message 43: a user name")         \
    X(domain_id, registration, "command 46: a domain's id")                      \
    X(caller_id, push_number, "commands 57 and 62: the new caller-ID")           \
    X(ringtone, auto_answer, "command 78: the ring-tone name")                   \
    X(identity, preferred, "command 78: the Identity header")                    \
    X(identity_time, glob, "command 78: the Identity's signing time")            \
    X(max_duration, duration, "commands 64, 65 and 78: the longest call in seconds") \
    X(join_conference, dial_extension, "command 65: the conference to join")     \
    X(answer_tone, direction, "command 79: \"ced\" to send the answer tone")      \
    X(page_count, comment, "command 85: the number of fax pages")                \
    X(port_index, key, "command 11: the call port's index")                      \
    X(audio_file, name, "commands 8 and 12: the audio list or file")

namespace msg_tag {
// The fixed one-byte type makes a number above 255 a compile error. Aliases are enumerators of the
// same enum with the value of their common name: transport_list and reason_word are both 107, so a
// writer may use one and a reader the other. For the same reason a switch cannot have a case for
// both, as the compiler rejects equal case values. All names, common and alias, share this one
// scope and must differ from each other. Every value is written out, so adding a row does not
// shift the others.
enum tag : uint8_t {
// This turns X(107, reason_word) into "reason_word = 107,". The list is expanded a second time
// below with another macro that keeps just the number, so the enum and the checked array come from
// the same rows and cannot drift apart. Each helper macro is undefined after use to keep it out of
// the including files.
#define CALVORN_MSG_ITEM_TAG_ENUM(number, name) name = number,
    // The tags must be expanded before the aliases, because "dns_name = address" can refer only to
    // an enumerator already declared. An alias whose common name is misspelt therefore fails to
    // compile. The third column of the alias list is dropped in the expansion; it serves the
    // reader alone and nothing checks it.
    CALVORN_MSG_ITEM_TAGS(CALVORN_MSG_ITEM_TAG_ENUM)
#undef CALVORN_MSG_ITEM_TAG_ENUM
#define CALVORN_MSG_ITEM_ALIAS_ENUM(alias, common, where) alias = common,
        CALVORN_MSG_ITEM_ALIASES(CALVORN_MSG_ITEM_ALIAS_ENUM)
#undef CALVORN_MSG_ITEM_ALIAS_ENUM
};
}  // namespace msg_tag

// Each number once, ascending, within one byte.
constexpr int msg_tag_numbers[] = {
#define CALVORN_MSG_ITEM_TAG_NUMBER(number, name) number,
    CALVORN_MSG_ITEM_TAGS(CALVORN_MSG_ITEM_TAG_NUMBER)
#undef CALVORN_MSG_ITEM_TAG_NUMBER
};
// Runs at compile time in the static_assert below. The check is needed because an enum accepts two
// names with one number without complaint: two common tags could then share a number by mistake,
// and a message holding both could not tell their items apart. Repeated names need no check here,
// since the enum itself rejects them. Aliases are left out on purpose, as they repeat a number by
// design.
constexpr bool msg_tags_ascending() {
    // This counts rows, not the highest number. The numbers 18, 138, 141 and 152 have no row, so 0
    // to 171 gives 168 rows, and index 18 holds 19. An index into this array is therefore not a
    // tag number.
    constexpr unsigned count = sizeof msg_tag_numbers / sizeof msg_tag_numbers[0];
    // Starts at 1 because each number is compared with the one before it. The test is strict, so
    // it catches a wrong order and a duplicate alike: 17 followed by 17 fails, as does 19 followed
    // by 18. Gaps pass, as 17 followed by 19 does.
    for (unsigned i = 1; i < count; ++i)
        if (msg_tag_numbers[i - 1] >= msg_tag_numbers[i]) return false;
    // Once the loop has shown that the numbers ascend, the first is the smallest and the last the
    // largest, so testing these two bounds all of them. Here they are 0 and 171, which leaves 172
    // to 255 free for new rows at the end. The array holds int, so a negative or too large number
    // keeps its value for this test.
    return msg_tag_numbers[0] >= 0 && msg_tag_numbers[count - 1] <= 255;
}
// A violation stops the build of every file that includes this header. A new row must stand at its
// place in the order: one with the number 18 belongs between 17 and 19, and appended after 171 it
// would fail here. Changing an existing number passes this check as long as the order holds, but
// it changes what is written into messages, so both halves must be built from the same list.
static_assert(msg_tags_ascending(), "inner tags ascend, one row per number, within 0-255");
