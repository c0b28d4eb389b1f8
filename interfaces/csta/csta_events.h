// CSTA event reports: one builder per report, each printing one document
// per monitor of the set it is given (ascending monitor id) and handing it
// to `csta_send_to_monitor`.  Every element that names the monitored device
// holds the monitor's own device text.
//
// DeliveredEvent and EstablishedEvent come at most once per Call-ID between
// a call's start and its ConnectionClearedEvent: two process-wide memories
// of Call-IDs remember them (an EstablishedEvent without a DeliveredEvent
// first builds one with "ringing").  The memories are bounded: when one
// holds more than 1024 Call-IDs after an insertion, "%d DeliveredEvent" (or
// EstablishedEvent) is logged and every Call-ID that no call leg carries any
// more is dropped from it.
//
// Texts are XML-escaped, the local connection information of DeliveredEvent
// too.  ServiceInitiatedEvent and DivertedEvent have no cause in this
// system and are not built.
//
// Control half, under ctrl_run_mutex (control timer thread or main thread).
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

void csta_originated_event(const id_set& monitors, const str& calling, const str& called, const str& call_id);
void csta_delivered_event(const id_set& monitors, const str& calling, const str& called, const str& call_id,
                          const str& local_info);
void csta_established_event(const id_set& monitors, const str& calling, const str& called, const str& call_id);
void csta_connection_cleared_event(const id_set& monitors, const str& call_id);
void csta_held_event(const id_set& monitors, const str& call_id);
void csta_retrieved_event(const id_set& monitors, const str& call_id);
void csta_do_not_disturb_event(const id_set& monitors, const str& on);
// The ringCount element only for the type "forwardNoAns".
void csta_forwarding_event(const id_set& monitors, const str& type, const str& status, const str& to,
                           int32_t ring_count);
void csta_out_of_service_event(const id_set& monitors);
void csta_back_in_service_event(const id_set& monitors);
// The StopEvent of a played message for each monitor, carrying the
// monitor's message ("m"), which it clears before it sends.
void csta_stop_event_report(const id_set& monitors, const str& call_id);
// A digit received on a call of an IVR node (call object row id), for the
// node's monitors; logged also without monitors.
void csta_dtmf_detected_event(int32_t node, int32_t call, const str& digits);
// The memory report's member "csta": monitors and the two memories' sizes.
str csta_statistics();
