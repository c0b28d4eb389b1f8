import assert from "node:assert/strict";
import { test } from "node:test";
import { Socket, answerMs, keepAliveMs, retryMs, socketUrl } from "./socket.js";

// A clock whose timers fire when the test moves time on.
function fakeTimers() {
  let now = 0;
  let id = 0;
  const pending = new Map();
  return {
    setTimeout(fn, ms) {
      pending.set(++id, { fn, at: now + ms });
      return id;
    },
    clearTimeout(i) {
      pending.delete(i);
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const next = [...pending.entries()].sort((a, b) => a[1].at - b[1].at)[0];
        if (!next || next[1].at > end) break;
        pending.delete(next[0]);
        now = next[1].at;
        next[1].fn();
      }
      now = end;
    },
  };
}

function fakeWebSockets() {
  const made = [];
  class FakeWebSocket {
    constructor(url) {
      this.url = url;
      this.sent = [];
      this.closed = false;
      made.push(this);
    }
    send(text) {
      this.sent.push(JSON.parse(text));
    }
    close() {
      this.closed = true;
    }
  }
  return { made, FakeWebSocket };
}

test("the page's connection goes to /websocket over the page's scheme", () => {
  assert.equal(socketUrl({ protocol: "https:", host: "pbx.test:8443" }), "wss://pbx.test:8443/websocket");
  assert.equal(socketUrl({ protocol: "http:", host: "h" }), "ws://h/websocket");
});

test("keep-alive every 20 s; an answer keeps the connection, silence for 10 s loses it", () => {
  const timers = fakeTimers();
  const { made, FakeWebSocket } = fakeWebSockets();
  const s = new Socket({ url: "ws://x/websocket", WebSocketImpl: FakeWebSocket, timers });
  s.open();
  assert.equal(s.state.value, "connecting");
  made[0].onopen();
  assert.equal(s.state.value, "open");
  timers.advance(keepAliveMs - 1);
  assert.deepEqual(made[0].sent, []);
  timers.advance(1);
  assert.deepEqual(made[0].sent, [{ action: "wskeepalive" }]);
  made[0].onmessage({ data: '{"wskeepalive":"true"}' });
  timers.advance(answerMs + 1);
  assert.equal(s.state.value, "open");
  timers.advance(keepAliveMs);
  assert.equal(made[0].sent.length, 2);
  timers.advance(answerMs);
  assert.equal(s.state.value, "reconnecting");
  assert.ok(made[0].closed);
});

test("a lost connection is tried again after 1, 2, 4 ... 30 s and the subscriptions are sent again", () => {
  const timers = fakeTimers();
  const { made, FakeWebSocket } = fakeWebSockets();
  let refused = 0;
  const s = new Socket({ url: "ws://x/websocket", WebSocketImpl: FakeWebSocket, timers, onRefused: () => ++refused });
  const calls = { action: "domain-calls", subscribe: true };
  const end = s.subscribe(calls, { action: "domain-calls", subscribe: false });
  s.open();
  made[0].onopen();
  assert.deepEqual(made[0].sent, [calls]);
  made[0].onclose();
  const delays = [];
  for (let i = 0; i < 8; ++i) {
    const before = made.length;
    let waited = 0;
    while (made.length === before) {
      timers.advance(100);
      waited += 100;
    }
    delays.push(waited);
    made.at(-1).onerror();
  }
  assert.deepEqual(delays, [...retryMs, 30000, 30000]);
  assert.equal(refused, 8, "each attempt that failed before it opened is told");
  const last = made.length;
  timers.advance(30000);
  made[last].onopen();
  assert.equal(s.state.value, "open");
  assert.deepEqual(made[last].sent, [calls]);
  end();
  assert.deepEqual(made[last].sent.at(-1), { action: "domain-calls", subscribe: false });
  made[last].onclose();
  timers.advance(1000);
  made.at(-1).onopen();
  assert.deepEqual(made.at(-1).sent, [], "an ended subscription is not sent again");
});

test("a handshake without an answer in 10 s is given up and tried again", () => {
  const timers = fakeTimers();
  const { made, FakeWebSocket } = fakeWebSockets();
  const s = new Socket({ url: "u", WebSocketImpl: FakeWebSocket, timers });
  s.open();
  timers.advance(answerMs);
  assert.ok(made[0].closed);
  assert.equal(s.state.value, "reconnecting");
  timers.advance(retryMs[0]);
  assert.equal(made.length, 2);
  made[1].onopen();
  timers.advance(answerMs * 2);
  assert.equal(s.state.value, "open", "an open connection is not timed by its handshake");
});

test("messages reach the listeners whose filter takes them; a shown page asks to stay connected", () => {
  const timers = fakeTimers();
  const { made, FakeWebSocket } = fakeWebSockets();
  const s = new Socket({ url: "u", WebSocketImpl: FakeWebSocket, timers });
  const got = [];
  const stop = s.listen((m) => m.action === "call-state", (m) => got.push(m.n));
  s.open();
  made[0].onopen();
  made[0].onmessage({ data: '{"action":"call-state","n":1}' });
  made[0].onmessage({ data: '{"action":"other","n":2}' });
  made[0].onmessage({ data: "not json" });
  stop();
  made[0].onmessage({ data: '{"action":"call-state","n":3}' });
  assert.deepEqual(got, [1]);
  s.shown();
  assert.deepEqual(made[0].sent, [{ action: "avoid-disconnect" }, { action: "wskeepalive" }]);
  s.close();
  assert.equal(s.state.value, "closed");
  timers.advance(60000);
  assert.equal(made.length, 1, "a closed socket does not come back");
});

test("the keep-alive's answer reaches the listeners too, as confirmation of what went before it", () => {
  const timers = fakeTimers();
  const { made, FakeWebSocket } = fakeWebSockets();
  const s = new Socket({ url: "u", WebSocketImpl: FakeWebSocket, timers });
  const got = [];
  s.listen((m) => m.wskeepalive !== undefined, (m) => got.push(m.wskeepalive));
  s.open();
  made[0].onopen();
  s.ping();
  made[0].onmessage({ data: '{"wskeepalive":"true"}' });
  assert.deepEqual(got, ["true"]);
  timers.advance(answerMs + 1);
  assert.equal(s.state.value, "open");
});
