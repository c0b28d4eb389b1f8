import assert from "node:assert/strict";
import { test } from "node:test";
import { audioWaitMs } from "./audio_path.js";
import { Phone, numberProblem, partyOf } from "./calls.js";

// A socket that keeps what was sent and hands frames to the listeners.
function fakeSocket() {
  const listeners = new Set();
  return {
    sent: [],
    subscriptions: [],
    send(c) { this.sent.push(c); },
    subscribe(c, undo) {
      this.subscriptions.push(c);
      this.send(c);
      return () => this.send(undo);
    },
    listen(filter, handler) {
      const e = { filter, handler };
      listeners.add(e);
      return () => listeners.delete(e);
    },
    frame(m) { for (const e of [...listeners]) if (e.filter(m)) e.handler(m); },
    actions() { return this.sent.map((c) => c.action); },
  };
}

// The DTMF sender of an audio sender: the tone buffer as the browser keeps
// it, emptied as the tones are played (`played`).
class FakeDtmf {
  constructor() {
    this.canInsertDTMF = true;
    this.toneBuffer = "";
    this.played = "";
  }
  insertDTMF(tones) { this.toneBuffer = tones; }
  play() {
    this.played += this.toneBuffer;
    this.toneBuffer = "";
  }
}

// An RTCPeerConnection whose ICE gathering has ended at once; its
// connection states are set by the test (`connect`).
class FakeConnection {
  constructor() {
    this.senders = [];
    this.candidates = [];
    this.signalingState = "stable";
    this.iceGatheringState = "complete";
    this.iceConnectionState = "new";
    this.connectionState = "new";
    this.remoteDescription = null;
    this.localDescription = null;
    this.closed = false;
    this.listeners = new Set();
  }
  addTrack(track) { this.senders.push({ track, dtmf: new FakeDtmf() }); }
  getSenders() { return this.senders; }
  getTransceivers() { return this.senders.map((sender) => ({ sender, direction: "sendrecv" })); }
  addEventListener(name, listener) { if (name === "connectionstatechange") this.listeners.add(listener); }
  removeEventListener(name, listener) { this.listeners.delete(listener); }
  connect(ice, connection) {
    this.iceConnectionState = ice;
    this.connectionState = connection;
    for (const l of [...this.listeners]) l();
  }
  async createOffer() { return { type: "offer", sdp: "v=0\r\nm=audio 9 x\r\n" }; }
  async createAnswer() { return { type: "answer", sdp: "v=0\r\nm=audio 9 x\r\nm=video 9 y\r\n" }; }
  async setLocalDescription(d) {
    this.localDescription = d;
    this.signalingState = d.type === "offer" ? "have-local-offer" : "stable";
  }
  async setRemoteDescription(d) {
    await null; // the browser takes descriptions in turn, a moment later
    if (d.type === "answer" && this.signalingState !== "have-local-offer") throw new Error("InvalidStateError");
    this.remoteDescription = d;
    this.signalingState = d.type === "offer" ? "have-remote-offer" : "stable";
  }
  async addIceCandidate(c) { this.candidates.push(c.candidate); }
  close() { this.closed = true; }
}

// Timers that run when the test says (`run` the due ones at `ms`).
function fakeTimers() {
  const pending = new Map();
  let next = 0;
  return {
    setTimeout(f, ms) {
      pending.set(++next, { f, ms });
      return next;
    },
    clearTimeout(id) { pending.delete(id); },
    run(ms) {
      for (const [id, t] of [...pending]) if (t.ms <= ms) {
        pending.delete(id);
        t.f();
      }
    },
    pending,
  };
}

function fakePhone() {
  const socket = fakeSocket();
  const sounds = [];
  const track = { kind: "audio", enabled: true, stop() {} };
  const timers = fakeTimers();
  let n = 0;
  const phone = new Phone({
    socket,
    connection: () => new FakeConnection(),
    microphone: async () => ({ getAudioTracks: () => [track] }),
    tones: { play: (name) => sounds.push(name), stop: () => sounds.push("-") },
    timers,
    makeId: () => "id" + ++n,
  });
  return { phone, socket, sounds, track, timers };
}

// Every step queued so far (promises only: no timer is involved).
const settle = async () => {
  for (let i = 0; i < 50; i++) await new Promise((r) => setImmediate(r));
};

test("a number is a SIP user part without control characters", () => {
  for (const [number, problem] of [["111", ""], ["*71", ""], ["+4930 1", "characters"], ["11\u00011", "control"],
    ["", "empty"], ["a%41b", ""], ["a%4", "characters"], ["<sip:x>", "characters"]])
    assert.equal(numberProblem(number), problem, number);
});

test("the caller shown: asserted identity first, then From; To for the phone's own call", () => {
  const m = { "from-user": "111", "from-display": "Ann", "to-user": "110", "to-display": "Me" };
  assert.deepEqual(partyOf(m), { name: "Ann", number: "111" });
  assert.deepEqual(partyOf({ ...m, "asserted-user": "200", "asserted-display": "Desk" }), { name: "Desk", number: "200" });
  assert.deepEqual(partyOf(m, true), { name: "Me", number: "110" });
});

test("switching on registers and the keep-alive's answer confirms; off removes the registration", () => {
  const { phone, socket } = fakePhone();
  phone.on();
  assert.equal(phone.state.value, "registering");
  assert.deepEqual(socket.actions(), ["sip-register", "wskeepalive"]);
  socket.frame({ wskeepalive: "true" });
  assert.equal(phone.state.value, "registered");
  phone.off();
  assert.equal(phone.state.value, "off");
  assert.equal(socket.actions().at(-1), "remove-registration");
});

test("a call: offer with the whole SDP, ringback, the 200 acknowledged, hang-up sends BYE", async () => {
  const { phone, socket, sounds } = fakePhone();
  phone.on();
  assert.equal(await phone.dial("11\u00071"), "control");
  assert.equal(await phone.dial("111"), "");
  const offer = socket.sent.find((c) => c.action === "sdp-packet");
  assert.deepEqual([offer.callid, offer.to, offer.sdp.type], ["id1", "111", "offer"]);
  assert.equal(sounds.at(-1), "ringback");
  socket.frame({ code: 183, callid: "id1", sdp: "answer-sdp" });
  await settle();
  assert.equal(sounds.at(-1), "-", "early audio stops the ringback");
  socket.frame({ candidate: "a=candidate:1 1 udp 1 127.0.0.1 4000 typ host" });
  await settle();
  assert.deepEqual(phone.call("id1").pc.candidates, ["candidate:1 1 udp 1 127.0.0.1 4000 typ host"]);
  socket.frame({ code: 200, callid: "id1", sdp: "answer-sdp", "to-display": "Bob" });
  await settle();
  assert.equal(socket.actions().at(-1), "sip-ack");
  assert.equal(phone.call("id1").state, "talking");
  assert.equal(phone.call("id1").party.name, "Bob");
  phone.hangUp("id1");
  assert.deepEqual(socket.sent.at(-1), { action: "sip-bye", callid: "id1" });
  assert.equal(phone.calls.value.length, 0);
});

test("a refusal of the phone's call ends it; the far end's BYE is answered", async () => {
  const { phone, socket } = fakePhone();
  phone.on();
  await phone.dial("111");
  socket.frame({ bye: "true", callid: "id1" });
  assert.equal(phone.ended.value, "refused");
  await phone.dial("112");
  socket.frame({ code: 200, callid: "id2", sdp: "s" });
  await settle();
  socket.frame({ bye: "true", callid: "id2", cseq: "7" });
  assert.deepEqual(socket.sent.at(-1), { action: "bye-response", callid: "id2", cseq: "7" });
  assert.equal(phone.ended.value, "ended");
});

test("incoming: ringing, answer; a second call waits and its answer holds the first; cancel and reject", async () => {
  const { phone, socket, sounds } = fakePhone();
  phone.on();
  socket.frame({ invitesdp: "o", callid: "c1", cseq: "1", "from-user": "111", "from-display": "Ann" });
  await settle();
  assert.equal(socket.actions().at(-1), "sip-ringing");
  assert.equal(sounds.at(-1), "ring");
  await phone.answer("c1");
  const ok = socket.sent.at(-1);
  assert.deepEqual([ok.action, ok.cseq, ok.sdp.sdp], ["sdp-200ok", "1", "v=0\r\nm=audio 9 x\r\nm=video 0 y\r\n"]);
  socket.frame({ invitesdp: "o2", callid: "c2", cseq: "4", "from-user": "112" });
  await settle();
  assert.equal(sounds.at(-1), "waiting");
  await phone.answer("c2");
  const hold = socket.sent.find((c) => c.action === "wrtc-hold");
  assert.deepEqual([hold.callid, hold.holdcmd], ["c1", "sendonly"]);
  assert.equal(phone.call("c1").state, "held");
  assert.equal(phone.call("c1").pc.senders[0].track.enabled, false);
  await phone.switchTo("c1");
  assert.equal(phone.call("c2").state, "held");
  assert.equal(phone.call("c1").state, "talking");
  assert.equal(socket.sent.filter((c) => c.action === "wrtc-hold").at(-1).holdcmd, "sendrecv");
  socket.frame({ invitesdp: "o3", callid: "c3", cseq: "2", "from-user": "113" });
  await settle();
  socket.frame({ cancel: "true", callid: "c3", cseq: "2" });
  assert.deepEqual(socket.sent.at(-1), { action: "cancel-response", callid: "c3", cseq: "2" });
  socket.frame({ invitesdp: "o4", callid: "c4", cseq: "3", "from-user": "114" });
  await settle();
  phone.reject("c4");
  assert.deepEqual(socket.sent.at(-1), { action: "sip-busy", callid: "c4", cseq: "3" });
  assert.deepEqual(phone.calls.value.map((c) => c.id), ["c1", "c2"]);
});

test("an answer given while the offer is still being taken follows it", async () => {
  const { phone, socket } = fakePhone();
  let open;
  const microphone = new Promise((resolve) => { open = resolve; });
  phone.microphone = () => microphone;
  phone.on();
  socket.frame({ invitesdp: "o", callid: "c1", cseq: "1", "from-user": "111" });
  await settle();
  assert.equal(phone.call("c1").state, "ringing");
  const answered = phone.answer("c1");
  await settle();
  assert.ok(!socket.actions().includes("sdp-200ok"), "answered before the offer was taken");
  open({ getAudioTracks: () => [{ kind: "audio", enabled: true, stop() {} }] });
  await answered;
  assert.deepEqual(socket.actions().slice(-2), ["sip-ringing", "sdp-200ok"]);
  assert.equal(phone.call("c1").state, "talking");
});

test("a re-INVITE of a known call is answered with sdp-200ok; keys, mute and transfers", async () => {
  const { phone, socket, track } = fakePhone();
  phone.on();
  socket.frame({ invitesdp: "o", callid: "c1", cseq: "1", "from-user": "111" });
  await settle();
  await phone.answer("c1");
  socket.frame({ invitesdp: "o2", callid: "c1", cseq: "2" });
  await settle();
  const ok = socket.sent.at(-1);
  assert.deepEqual([ok.action, ok.cseq], ["sdp-200ok", "2"]);
  phone.key("c1", "5");
  phone.key("c1", "55");
  assert.deepEqual(socket.sent.at(-1), { action: "sip-info", callid: "c1", dtmf: "5" },
                   "before the audio is connected a key goes as INFO");
  phone.mute("c1", true);
  assert.equal(track.enabled, false);
  phone.mute("c1", false);
  assert.equal(track.enabled, true);
  assert.equal(phone.transfer("c1", "1 2"), "characters");
  assert.equal(phone.transfer("c1", "112"), "");
  assert.deepEqual(socket.sent.at(-1), { action: "blind-transfer", id: "c1", to: "112" });
  phone.lost();
  assert.equal(phone.calls.value.length, 0);
  assert.equal(phone.ended.value, "lost");
});

test("a 183 and the 200 right after it are taken in order", async () => {
  const { phone, socket } = fakePhone();
  phone.on();
  await phone.dial("111");
  socket.frame({ code: 183, callid: "id1", sdp: "s" });
  socket.frame({ code: 200, callid: "id1", sdp: "s" });
  await settle();
  assert.equal(phone.call("id1")?.state, "talking");
  assert.equal(socket.actions().at(-1), "sip-ack");
});

test("a conference: the command, the room's members, its leg muted by the server's word, recording", async () => {
  const { phone, socket, track } = fakePhone();
  phone.on();
  socket.frame({ invitesdp: "o", callid: "c1", cseq: "1", "from-user": "111" });
  await settle();
  await phone.answer("c1");
  socket.frame({ action: "callerid", callid: "c1", name: "Bert", number: "112" });
  assert.deepEqual(phone.call("c1").party, { name: "Bert", number: "112" }, "a transfer changes the party shown");
  assert.equal(phone.conference("c1", "8\n01"), "control");
  assert.equal(phone.conference("c1", ""), "");
  assert.deepEqual(socket.sent.at(-1), { action: "conference", id: "c1", room: "" });
  socket.frame({ action: "conf-add-id", id: "7", from: '"Bert" <sip:111@pbx.test>', to: "<sip:801@pbx.test>", inbound: "true" });
  socket.frame({ action: "conf-add-id", id: "8", from: "<sip:110@pbx.test>", to: '"Cleo" <sip:112@pbx.test>', inbound: "false" });
  assert.deepEqual(phone.call("c1").members.map((m) => m.party), [{ name: "Bert", number: "111" }, { name: "Cleo", number: "112" }]);
  socket.frame({ action: "conf-remove-id", id: "7", from: "", to: "" });
  assert.deepEqual(phone.call("c1").members.map((m) => m.id), ["8"]);
  phone.mute("c1", true);
  assert.deepEqual(socket.sent.at(-1), { action: "mute", muted: true }, "a conference leg is muted by the server too");
  socket.frame({ action: "mute", muted: false });
  assert.equal(phone.call("c1").muted, false);
  assert.equal(track.enabled, true, "the microphone follows the room's word");
  phone.record("c1", true);
  assert.deepEqual(socket.sent.at(-1), { action: "rec-call", id: "c1", startstop: "on" });
  assert.equal(phone.call("c1").recording, true);
});

test("an automatic recording marks the call in progress", async () => {
  const { phone, socket } = fakePhone();
  phone.on();
  socket.frame({ invitesdp: "o", callid: "c1", cseq: "1" });
  await settle();
  await phone.answer("c1");
  socket.frame({ action: "rec-start" });
  assert.equal(phone.call("c1").recording, true);
});

test("the audio of an answered call: connecting, then in call; no connection in time, or lost, says why", async () => {
  const cases = [
    ["connected in time", (pc) => pc.connect("connected", "connected"), "connected", ""],
    ["checks unanswered", (pc) => pc.connect("checking", "connecting"), "failed", "no_answer"],
    ["no path found", (pc) => pc.connect("failed", "failed"), "failed", "no_path"],
    ["ICE up, DTLS not", (pc) => pc.connect("connected", "connecting"), "failed", "encryption"],
    ["up, then lost", (pc) => {
      pc.connect("connected", "connected");
      pc.connect("failed", "failed");
    }, "failed", "lost"],
    ["failed, then back (a restart)", (pc) => {
      pc.connect("failed", "failed");
      pc.connect("connected", "connected");
    }, "connected", ""],
  ];
  for (const [name, happens, audio, problem] of cases) {
    for (const incoming of [false, true]) {
      const { phone, socket, timers } = fakePhone();
      phone.on();
      const id = incoming ? "c1" : "id1";
      if (incoming) {
        socket.frame({ invitesdp: "o", callid: id, cseq: "1", "from-user": "111" });
        await settle();
        assert.equal(phone.call(id).audio, undefined, name + ": nothing while it rings");
        await phone.answer(id);
      } else {
        await phone.dial("111");
        socket.frame({ code: 183, callid: id, sdp: "s" });
        await settle();
        assert.equal(phone.call(id).audio, undefined, name + ": nothing before the answer");
        socket.frame({ code: 200, callid: id, sdp: "s" });
        await settle();
      }
      assert.equal(phone.call(id).audio, "connecting", name);
      happens(phone.call(id).pc);
      timers.run(audioWaitMs - 1);
      if (audio === "failed" && problem !== "no_path" && problem !== "lost")
        assert.equal(phone.call(id).audio, "connecting", name + ": not before the time");
      timers.run(audioWaitMs);
      assert.deepEqual([phone.call(id).audio, phone.call(id).audioProblem, phone.call(id).state],
                       [audio, problem, "talking"], name + (incoming ? ", incoming" : ", own call"));
      phone.hangUp(id);
      assert.equal(timers.pending.size, 0, name + ": hanging up stops following");
    }
  }
});

test("keys of a connected call are telephone events, pressed in turn; INFO where the audio has none", async () => {
  const { phone, socket } = fakePhone();
  phone.on();
  await phone.dial("111");
  socket.frame({ code: 200, callid: "id1", sdp: "s" });
  await settle();
  const pc = phone.call("id1").pc;
  pc.connect("connected", "connected");
  const before = socket.sent.length;
  phone.key("id1", "1");
  phone.key("id1", "2");
  const dtmf = pc.senders[0].dtmf;
  assert.equal(dtmf.toneBuffer, "12", "the second key waits behind the first");
  dtmf.play();
  phone.key("id1", "#");
  dtmf.play();
  phone.key("id1", "x");
  assert.equal(dtmf.played, "12#");
  assert.equal(socket.sent.length, before, "no INFO beside the events");
  dtmf.canInsertDTMF = false;
  phone.key("id1", "3");
  assert.deepEqual(socket.sent.at(-1), { action: "sip-info", callid: "id1", dtmf: "3" });
});
