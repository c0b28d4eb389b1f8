// The built-in browser phone of makecall.htm: signs an extension in, keeps
// the WebSocket, registers, places and takes calls over WebRTC, sends keys
// and hangs up.  Every call is one RTCPeerConnection; its signalling is the
// WebSocket commands ("sdp-packet", "sdp-200ok", "sip-bye", ...) and the
// messages that the server sends back for the call's Call-ID.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);

  function randomId() {
    const bytes = crypto.getRandomValues(new Uint8Array(12));
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  // The calls by Call-ID: {pc, cseq (of the INVITE that offered the call),
  // incoming, candidates (those that came before the SDP), answered}.
  const calls = new Map();
  let ws = null;
  let current = null;  // the Call-ID of the call that the buttons act on
  const phone = { status: "signed out", received: [], sent: [], calls };
  window.phone = phone;

  function show(status) {
    phone.status = status;
    $("status").textContent = status;
    const call = current ? calls.get(current) : null;
    $("call").disabled = !ws || !!call;
    $("answer").disabled = !(call && call.incoming && !call.answered);
    $("hangup").disabled = !call;
    $("dtmf").disabled = !(call && call.answered);
  }

  function send(command) {
    phone.sent.push(command);
    ws.send(JSON.stringify(command));
  }

  // The local description once ICE gathering has ended (three seconds at
  // most): the server takes the candidates from the SDP.
  function gathered(pc) {
    return new Promise((resolve) => {
      if (pc.iceGatheringState === "complete") return resolve();
      const timer = setTimeout(resolve, 3000);
      pc.addEventListener("icegatheringstatechange", () => {
        if (pc.iceGatheringState === "complete") { clearTimeout(timer); resolve(); }
      });
    });
  }

  async function newConnection(callId) {
    const pc = new RTCPeerConnection({ iceServers: [] });
    pc.ontrack = (e) => { $("remote").srcObject = e.streams[0] || new MediaStream([e.track]); };
    pc.onconnectionstatechange = () => {
      if (calls.has(callId)) show("call " + pc.connectionState);
    };
    const media = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
    media.getTracks().forEach((t) => pc.addTrack(t, media));
    return pc;
  }

  function endCall(callId) {
    const call = calls.get(callId);
    if (!call) return;
    if (call.pc) {
      call.pc.getSenders().forEach((s) => s.track && s.track.stop());
      call.pc.close();
    }
    calls.delete(callId);
    if (current === callId) current = null;
    show("idle");
  }

  async function addCandidate(call, line) {
    const candidate = line.trim().replace(/^a=/, "");
    if (!call.pc || !call.pc.remoteDescription) { call.candidates.push(candidate); return; }
    try { await call.pc.addIceCandidate({ candidate, sdpMLineIndex: 0 }); } catch (e) { console.log(e); }
  }

  async function remoteDescription(call, type, sdp) {
    await call.pc.setRemoteDescription({ type, sdp });
    for (const c of call.candidates.splice(0)) await addCandidate(call, c);
  }

  async function placeCall() {
    const to = $("to").value.trim();
    if (!to) return;
    const callId = randomId();
    const call = { pc: null, cseq: "", incoming: false, candidates: [], answered: false };
    calls.set(callId, call);
    current = callId;
    show("calling " + to);
    call.pc = await newConnection(callId);
    await call.pc.setLocalDescription(await call.pc.createOffer());
    await gathered(call.pc);
    send({ action: "sdp-packet", callid: callId, to, sdp: { type: "offer", sdp: call.pc.localDescription.sdp } });
  }

  async function answerCall() {
    const callId = current;
    const call = calls.get(callId);
    if (!call || !call.incoming || call.answered) return;
    call.answered = true;
    show("answering");
    await call.pc.setLocalDescription(await call.pc.createAnswer());
    await gathered(call.pc);
    send({ action: "sdp-200ok", callid: callId, cseq: call.cseq,
           sdp: { type: "answer", sdp: call.pc.localDescription.sdp } });
    show("call " + call.pc.connectionState);
  }

  function hangUp() {
    const callId = current;
    const call = calls.get(callId);
    if (!call) return;
    if (call.incoming && !call.answered) send({ action: "sip-busy", callid: callId, cseq: call.cseq });
    else send({ action: "sip-bye", callid: callId });
    endCall(callId);
  }

  function sendKey() {
    const key = $("key").value.trim();
    if (current && /^[0-9*#A-D]$/.test(key)) send({ action: "sip-info", callid: current, dtmf: key });
  }

  // A call offered by the server: the record, the connection with the
  // offer, and ringing.
  async function offered(message) {
    const callId = message.callid;
    const known = calls.get(callId);
    if (known && known.pc) {  // a re-INVITE: take the new offer and answer it
      await remoteDescription(known, "offer", message.invitesdp);
      await known.pc.setLocalDescription(await known.pc.createAnswer());
      send({ action: "sdp-200ok", callid: callId, cseq: message.cseq,
             sdp: { type: "answer", sdp: known.pc.localDescription.sdp } });
      return;
    }
    if (current) {
      send({ action: "sip-busy", callid: callId, cseq: message.cseq });
      return;
    }
    const call = { pc: null, cseq: message.cseq, incoming: true, candidates: [], answered: false };
    calls.set(callId, call);
    current = callId;
    call.pc = await newConnection(callId);
    await remoteDescription(call, "offer", message.invitesdp);
    send({ action: "sip-ringing", callid: callId, cseq: message.cseq });
    show("incoming call from " + (message["from-display"] || message["from-user"]));
  }

  // The answer to the phone's own call (180 to 299 with SDP).
  async function answered(message) {
    const call = calls.get(message.callid);
    if (!call) return;
    if (call.pc.signalingState === "have-local-offer") await remoteDescription(call, "answer", message.sdp);
    if (message.code >= 200) {
      call.answered = true;
      send({ action: "sip-ack", callid: message.callid });
      show("call " + call.pc.connectionState);
    }
  }

  let registering = false;
  let lastCall = null;  // the call that the next candidate message belongs to

  function received(text) {
    let message;
    try { message = JSON.parse(text); } catch (e) { return; }
    phone.received.push(message);
    if (message.wskeepalive === "true" && registering) {
      registering = false;
      show("registered");
    } else if ("invitesdp" in message) {
      lastCall = message.callid;
      offered(message);
    } else if ("candidate" in message) {
      const call = calls.get(lastCall);
      if (call) addCandidate(call, message.candidate);
    } else if ("code" in message) {
      lastCall = message.callid;
      answered(message);
    } else if (message.bye === "true") {
      if ("cseq" in message) send({ action: "bye-response", callid: message.callid, cseq: message.cseq });
      endCall(message.callid);
    } else if (message.cancel === "true") {
      send({ action: "cancel-response", callid: message.callid, cseq: message.cseq });
      endCall(message.callid);
    }
  }

  function connect() {
    ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/websocket");
    ws.onopen = () => show("signed in");
    ws.onmessage = (e) => received(e.data);
    ws.onclose = () => {
      for (const callId of Array.from(calls.keys())) endCall(callId);
      ws = null;
      $("register").disabled = true;
      show("signed out");
    };
    $("register").disabled = false;
  }

  async function signIn(event) {
    event.preventDefault();
    const proof = md5hex($("password").value);
    const reply = await fetch("/rest/system/session", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: "auth", value: $("name").value.trim() + " " + proof }),
    });
    const session = reply.ok ? await reply.json().catch(() => "") : "";
    if (typeof session !== "string" || session.length !== 20) {
      show("sign-in failed");
      return;
    }
    connect();
  }

  $("login").addEventListener("submit", signIn);
  // The keep-alive's answer shows that the server has taken the
  // registration.
  $("register").addEventListener("click", () => {
    registering = true;
    send({ action: "sip-register" });
    send({ action: "wskeepalive" });
  });
  $("call").addEventListener("click", placeCall);
  $("answer").addEventListener("click", answerCall);
  $("hangup").addEventListener("click", hangUp);
  $("dtmf").addEventListener("click", sendKey);
  show("signed out");
})();
