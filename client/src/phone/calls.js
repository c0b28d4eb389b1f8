// The browser phone's call layer: the registration of this browser as a
// phone of the signed-in extension and its calls over WebRTC, signalled
// by the WebSocket commands of the server ("sip-register", "sdp-packet",
// "sdp-200ok", "sip-bye", ...) and the frames it sends back per Call-ID.
//
// - One RTCPeerConnection per call, keyed by its Call-ID, with the cseq of
//   the INVITE that offered it; no ICE servers (the server's SDP names one
//   host candidate).  The whole SDP goes once ICE gathering has ended, or
//   after 3 s.
// - A "candidate" frame names no call: it belongs to the call of the last
//   "invitesdp" or "code" frame.
// - An "invitesdp" for a known call is a re-INVITE (held by the far end, a
//   transfer) and is answered with "sdp-200ok".
// - A second call during a call waits (call waiting): answering it holds
//   the call in progress.
// - Video is left out: every offer is answered for its audio only.
// - An answered call's `audio` follows its connection (audio_path.js):
//   "connecting", "connected" or "failed" with `audioProblem`.
// - Keys go as RFC 4733 events on the call's audio, as a desk phone sends
//   them, so that the far end gets them as it negotiated; as SIP INFO
//   where the audio carries no events or is not connected.
//
// The phone's state and its calls are signals for the panel; the
// connection, media and tones are given to the constructor, so that the
// node tests drive it without a browser.  The session descriptions are
// rewritten by phone/sdp.js.
import { signal } from "@preact/signals";
import { randomHex } from "../kit/hex.js";
import { partyOf as namedParty } from "../kit/name_addr.js";
import { watchAudio } from "./audio_path.js";
import { audioOnly, gathered, withTransport } from "./sdp.js";

// A number the user may dial: a SIP user part (RFC 3261 25.1), no blanks,
// no control characters.  The reason when it is not ("" when it is).
export function numberProblem(number) {
  if (!number) return "empty";
  if (/[\u0000-\u001f\u007f]/.test(number)) return "control";
  if (!/^([A-Za-z0-9\-_.!~*'()&=+$,;?/]|%[0-9A-Fa-f]{2})+$/.test(number)) return "characters";
  return "";
}

// The party a call frame names: asserted identity first, then From's
// display name and number (To's for a call the phone made).
export function partyOf(message, outgoing = false) {
  if (outgoing) return { name: message["to-display"] || "", number: message["to-user"] || "" };
  const asserted = message["asserted-user"];
  if (asserted) return { name: message["asserted-display"] || "", number: asserted };
  return { name: message["from-display"] || "", number: message["from-user"] || "" };
}

export class Phone {
  // `socket` (kit/socket.js), `connection()` a new RTCPeerConnection,
  // `microphone()` a promise of the microphone's MediaStream, `tones`
  // ({ play(name), stop() }), `makeId` the Call-IDs.
  // `ringFile(alertInfo)` the ring tone file a call's Alert-Info names ("" for the made ring).
  constructor({ socket, connection, microphone, tones, timers = globalThis, makeId = () => randomHex(12), userAgent = "",
                ringFile = () => "" }) {
    this.socket = socket;
    this.connection = connection;
    this.microphone = microphone;
    this.tones = tones;
    this.timers = timers;
    this.makeId = makeId;
    this.userAgent = userAgent;
    this.ringFile = ringFile;
    this.state = signal("off"); // "off", "registering", "registered"
    this.calls = signal([]); // in the order they came
    this.ended = signal(""); // the reason the last call ended, shown until the next
    this.lastCall = "";
    this.chains = new Map(); // Call-ID: the promise of its frames so far
    this.audioWatches = new Map(); // Call-ID: the function that stops following its audio
    this.undo = [];
  }

  // Switching on: the registration goes again after every reconnection;
  // the keep-alive's answer confirms it.
  on() {
    if (this.state.value === "registering" || this.state.value === "registered") return;
    this.state.value = "registering";
    this.undo.push(this.socket.listen(() => true, (m) => this.received(m)));
    this.undo.push(this.socket.subscribe({ action: "sip-register", useragent: this.userAgent },
                                         { action: "remove-registration" }));
    this.socket.send({ action: "wskeepalive" });
  }

  off() {
    for (const call of this.calls.value) this.hangUp(call.id);
    for (const undo of this.undo.splice(0)) undo();
    this.state.value = "off";
  }

  // The connection was lost: the server forgot the calls and the
  // registration; the subscription registers again once it is back.
  lost() {
    for (const call of this.calls.value) this.drop(call.id, "lost");
    if (this.state.value === "registered") this.state.value = "registering";
  }

  call(id) {
    return this.calls.value.find((c) => c.id === id);
  }

  // The call changed: a new object, so that the panel draws it again.
  update(id, changes) {
    this.calls.value = this.calls.value.map((c) => (c.id === id ? { ...c, ...changes } : c));
    this.sound();
  }

  // One sound at a time: ringing for a call offered while idle, the
  // waiting beep during a call, ringback while the phone's own call rings.
  sound() {
    const calls = this.calls.value;
    const talking = calls.some((c) => c.state === "talking" || c.state === "held");
    const ringing = calls.find((c) => c.state === "ringing");
    if (ringing) this.tones.play(talking ? "waiting" : "ring", talking ? "" : ringing.ringFile);
    else if (calls.some((c) => c.state === "calling" && !c.early)) this.tones.play("ringback");
    else this.tones.stop();
  }

  add(call) {
    this.calls.value = [...this.calls.value, call];
    this.ended.value = "";
    this.sound();
  }

  drop(id, reason) {
    const call = this.call(id);
    if (!call) return;
    this.calls.value = this.calls.value.filter((c) => c.id !== id);
    this.audioWatches.get(id)?.();
    this.audioWatches.delete(id);
    if (call.pc) {
      call.pc.getSenders().forEach((s) => s.track?.stop());
      call.pc.close();
    }
    this.ended.value = reason;
    this.sound();
  }

  send(command) {
    this.socket.send(command);
  }

  async newConnection(id) {
    const pc = this.connection();
    const media = await this.microphone();
    media.getAudioTracks().forEach((t) => pc.addTrack(t, media));
    pc.ontrack = (e) => this.update(id, { remote: e.streams[0] || new MediaStream([e.track]) });
    return pc;
  }

  async offer(pc, direction) {
    for (const t of pc.getTransceivers()) if (t.sender.track?.kind === "audio") t.direction = direction;
    await pc.setLocalDescription(await pc.createOffer());
    await gathered(pc, this.timers);
    return pc.localDescription.sdp;
  }

  async answerSdp(pc) {
    await pc.setLocalDescription(await pc.createAnswer());
    await gathered(pc, this.timers);
    return audioOnly(pc.localDescription.sdp);
  }

  // Dialling: the number is checked first; the reason when refused.
  async dial(number) {
    const problem = numberProblem(number);
    if (problem) return problem;
    const id = this.makeId();
    this.add({ id, cseq: "", incoming: false, state: "calling", party: { name: "", number }, held: false,
               muted: false, candidates: [], pc: null, remote: null });
    const pc = await this.newConnection(id);
    this.update(id, { pc });
    const sdp = await this.offer(pc, "sendrecv");
    if (!this.call(id)) return "";
    this.send({ action: "sdp-packet", callid: id, to: number, sdp: { type: "offer", sdp } });
    return "";
  }

  // Answering holds every other call in progress.  It follows the call's
  // frames so far: a call rings while its offer is still being taken (the
  // microphone opened, the description set), and is answered after that.
  answer(id) {
    return this.inOrder(id, async () => {
      const call = this.call(id);
      if (!call || call.state !== "ringing") return;
      for (const other of this.calls.value) if (other.id !== id && other.state === "talking") await this.hold(other.id, true);
      this.update(id, { state: "answering" });
      const sdp = await this.answerSdp(call.pc);
      this.send({ action: "sdp-200ok", callid: id, cseq: call.cseq, sdp: { type: "answer", sdp } });
      this.update(id, { state: "talking" });
      this.followAudio(id);
    });
  }

  // From the answer on, the call's audio path is followed once.
  followAudio(id) {
    const call = this.call(id);
    if (!call?.pc || this.audioWatches.has(id)) return;
    this.update(id, { audio: "connecting", audioProblem: "" });
    this.audioWatches.set(id, watchAudio(call.pc, this.timers,
                                         (audio, audioProblem) => this.update(id, { audio, audioProblem })));
  }

  reject(id) {
    const call = this.call(id);
    if (!call) return;
    this.send({ action: "sip-busy", callid: id, cseq: call.cseq });
    this.drop(id, "rejected");
  }

  hangUp(id) {
    const call = this.call(id);
    if (!call) return;
    if (call.incoming && call.state === "ringing") this.send({ action: "sip-busy", callid: id, cseq: call.cseq });
    else this.send({ action: "sip-bye", callid: id });
    this.drop(id, "hung_up");
  }

  // Hold: a new offer that only sends (the far end hears the hold music),
  // with the microphone off; Resume offers both ways again.
  async hold(id, on) {
    const call = this.call(id);
    if (!call?.pc || call.held === on) return;
    this.update(id, { held: on, state: on ? "held" : "talking" });
    this.microphoneOn(call, !on && !call.muted);
    const holdcmd = on ? "sendonly" : "sendrecv";
    const sdp = await this.offer(call.pc, holdcmd);
    this.send({ action: "wrtc-hold", callid: id, holdcmd, sdp: { type: "offer", sdp } });
  }

  // Switching between calls: the other calls are held, this one resumed.
  async switchTo(id) {
    for (const other of this.calls.value) if (other.id !== id && other.state === "talking") await this.hold(other.id, true);
    await this.hold(id, false);
  }

  mute(id, on) {
    const call = this.call(id);
    if (!call) return;
    this.update(id, { muted: on });
    this.microphoneOn(call, !on && !call.held);
    if (call.conference) this.send({ action: "mute", muted: on });
  }

  microphoneOn(call, on) {
    call.pc?.getSenders().forEach((s) => {
      if (s.track) s.track.enabled = on;
    });
  }

  // One key a press.  Keys pressed while others still sound wait behind
  // them (a new tone buffer would drop them).
  key(id, key) {
    const call = this.call(id);
    if (!/^[0-9*#A-D]$/.test(key) || !call) return;
    const dtmf = call.pc?.getSenders().find((s) => s.track?.kind === "audio")?.dtmf;
    if (dtmf?.canInsertDTMF && call.audio === "connected") dtmf.insertDTMF(dtmf.toneBuffer + key);
    else this.send({ action: "sip-info", callid: id, dtmf: key });
  }

  // A blind transfer: the server refers the far end to the number.
  transfer(id, to) {
    const problem = numberProblem(to);
    if (problem) return problem;
    this.send({ action: "blind-transfer", id, to });
    return "";
  }

  // An attended transfer of the held call `id` to the call `id2`.
  attended(id, id2) {
    this.send({ action: "att-transfer", id, id2 });
  }

  // Every call of the extension goes into the open room `room` (without a
  // name the domain's open room); this call stays as the user's leg in the
  // room, the others end.  The reason when the name is refused.
  conference(id, room = "") {
    if (!this.call(id)) return "";
    const problem = room ? numberProblem(room) : "";
    if (problem) return problem;
    this.send({ action: "conference", id, room });
    this.update(id, { conference: true, members: [] });
    return "";
  }

  // Recording the call on or off.
  record(id, on) {
    if (!this.call(id)) return;
    this.send({ action: "rec-call", id, startstop: on ? "on" : "off" });
    this.update(id, { recording: on });
  }

  // The members the room reports while the user's leg is in it.
  member(call, message) {
    const others = call.members.filter((m) => m.id !== message.id);
    const party = namedParty(message.inbound === "true" || message.inbound === true ? message.from : message.to);
    this.update(call.id, { members: message.action === "conf-add-id" ? [...others, { id: message.id, party }] : others });
  }

  // An event about a call or about the user's calls: the shown party of a
  // call changed (a transfer), the room's members, the conference leg
  // muted, an automatic recording started.
  event(message) {
    const conference = this.calls.value.find((c) => c.conference);
    if (message.action === "callerid") {
      const call = this.call(message.callid);
      if (call) this.update(call.id, { party: { name: message.name || "", number: message.number || call.party.number } });
    } else if (message.action === "conf-add-id" || message.action === "conf-remove-id") {
      if (conference) this.member(conference, message);
    } else if (message.action === "mute") {
      if (conference) {
        this.update(conference.id, { muted: message.muted === true });
        this.microphoneOn(conference, message.muted !== true && !conference.held);
      }
    } else if (message.action === "rec-start") {
      for (const c of this.calls.value) if (c.state === "talking") this.update(c.id, { recording: true });
    }
  }

  // The server's frames.
  received(message) {
    if (message.wskeepalive !== undefined) {
      if (this.state.value === "registering") this.state.value = "registered";
    } else if ("invitesdp" in message) {
      this.lastCall = message.callid;
      this.inOrder(message.callid, () => this.offered(message));
    } else if ("candidate" in message) {
      const id = this.lastCall;
      this.inOrder(id, async () => {
        const call = this.call(id);
        if (call) await this.candidate(call, message.candidate);
      });
    } else if ("code" in message) {
      this.lastCall = message.callid;
      this.inOrder(message.callid, () => this.answered(message));
    } else if (message.bye === "true") {
      if ("cseq" in message) this.send({ action: "bye-response", callid: message.callid, cseq: message.cseq });
      this.drop(message.callid, this.call(message.callid)?.state === "calling" ? "refused" : "ended");
    } else if (message.cancel === "true") {
      this.send({ action: "cancel-response", callid: message.callid, cseq: message.cseq });
      this.drop(message.callid, "cancelled");
    } else if (message.action) {
      this.event(message);
    }
  }

  // The frames of a call are taken one after the other: a 183 and the
  // 200 that follows it at once must not set the description twice.  The
  // promise of the step.
  inOrder(id, step) {
    const before = this.chains.get(id) ?? Promise.resolve();
    const next = before.then(step).catch((error) => {
      console.warn("phone: a frame of", id, "failed:", error);
      this.drop(id, "failed");
    });
    this.chains.set(id, next);
    next.then(() => this.chains.get(id) === next && this.chains.delete(id));
    return next;
  }

  async candidate(call, line) {
    const candidate = String(line).trim().replace(/^a=/, "");
    if (!call.pc?.remoteDescription) {
      call.candidates.push(candidate);
      return;
    }
    await call.pc.addIceCandidate({ candidate, sdpMLineIndex: 0 }).catch(() => {});
  }

  async remoteDescription(call, type, sdp) {
    const localSetup = /^a=setup:(\w+)/m.exec(call.pc.currentLocalDescription?.sdp ?? "")?.[1];
    await call.pc.setRemoteDescription({ type, sdp: withTransport(sdp, call.pc.remoteDescription?.sdp, type, localSetup) });
    for (const c of call.candidates.splice(0)) await this.candidate(call, c);
  }

  async offered(message) {
    const id = message.callid;
    const known = this.call(id);
    if (known?.pc) {
      await this.remoteDescription(known, "offer", message.invitesdp);
      const sdp = await this.answerSdp(known.pc);
      this.send({ action: "sdp-200ok", callid: id, cseq: message.cseq, sdp: { type: "answer", sdp } });
      return;
    }
    const call = { id, cseq: message.cseq, incoming: true, state: "ringing", party: partyOf(message), held: false,
                   muted: false, candidates: [], pc: null, remote: null, ringFile: this.ringFile(message.alertinfo) };
    this.add(call);
    call.pc = await this.newConnection(id);
    if (!this.call(id)) return;
    this.update(id, { pc: call.pc });
    await this.remoteDescription(call, "offer", message.invitesdp);
    this.send({ action: "sip-ringing", callid: id, cseq: message.cseq });
  }

  // The far end's answer to the phone's own offer (a call, hold or
  // resume): 183 with SDP brings early audio, 200 is acknowledged.
  async answered(message) {
    const call = this.call(message.callid);
    if (!call?.pc) return;
    if (call.pc.signalingState === "have-local-offer") await this.remoteDescription(call, "answer", message.sdp);
    const code = Number(message.code);
    if (code >= 200) {
      this.send({ action: "sip-ack", callid: message.callid });
      const name = message["to-display"] || call.party.name;
      if (call.state === "calling") this.update(call.id, { state: "talking", party: { ...call.party, name } });
      this.followAudio(call.id);
    } else if (code === 183 && call.state === "calling") {
      this.update(call.id, { early: true });
    }
  }
}

