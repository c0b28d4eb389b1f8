// The client's one WebSocket connection to "/websocket" (the commands and
// events of the server's WebSocket layer): keep-alive, reconnection and
// the screens' subscriptions.
//
// - "wskeepalive" every 20 s; no answer within 10 s counts the connection
//   as lost (a server that is stopped keeps the TCP connection open).
// - "avoid-disconnect" when the page shows again, since a hidden page's
//   timers are slowed and the server may have given up on it.
// - Lost: the state becomes "reconnecting" and a new connection is tried
//   after 1, 2, 4 ... 30 s (a handshake without an answer in 10 s counts
//   as failed); once open, every subscription's command is sent again,
//   since the server forgets them with the old connection.  Each attempt
//   that fails before it opened is told to `onRefused` (the shell reads
//   the session then: a server that restarted refuses the old session).
//
// `subscribe(command, undo)` sends the command now (when open) and after
// every reconnection, and `undo` when the screen lets go; `listen(filter,
// handler)` passes every message for which filter(message) is true (the
// keep-alive's answer too: it confirms what was sent before it).
// Both return the function that ends them.  The state is a signal:
// "connecting", "open", "reconnecting" or "closed".
import { signal } from "@preact/signals";

export const keepAliveMs = 20000;
export const answerMs = 10000;
export const retryMs = [1000, 2000, 4000, 8000, 16000, 30000];

export class Socket {
  constructor({ url, WebSocketImpl = globalThis.WebSocket, timers = globalThis, onRefused } = {}) {
    this.url = url;
    this.onRefused = onRefused;
    this.WebSocketImpl = WebSocketImpl;
    this.timers = timers;
    this.state = signal("closed");
    this.subscriptions = new Set();
    this.listeners = new Set();
    this.attempt = 0;
    this.ws = null;
    this.keepAlive = null;
    this.answerWait = null;
    this.retry = null;
  }

  open() {
    if (this.ws || this.retry) return;
    this.state.value = this.attempt ? "reconnecting" : "connecting";
    const ws = new this.WebSocketImpl(this.url);
    this.ws = ws;
    this.answerWait = this.timers.setTimeout(() => this.lost(ws), answerMs);
    ws.onopen = () => {
      this.timers.clearTimeout(this.answerWait);
      this.answerWait = null;
      this.attempt = 0;
      this.state.value = "open";
      for (const s of this.subscriptions) this.sendNow(s.command);
      this.scheduleKeepAlive();
    };
    ws.onmessage = (event) => this.received(event.data);
    ws.onclose = () => this.lost(ws);
    ws.onerror = () => this.lost(ws);
  }

  close() {
    this.clearTimers();
    this.attempt = 0;
    const ws = this.ws;
    this.ws = null;
    if (ws) ws.close();
    this.state.value = "closed";
  }

  send(command) {
    if (this.state.value === "open") this.sendNow(command);
  }

  subscribe(command, undo) {
    const entry = { command, undo };
    this.subscriptions.add(entry);
    this.send(command);
    return () => {
      if (!this.subscriptions.delete(entry)) return;
      if (undo) this.send(undo);
    };
  }

  listen(filter, handler) {
    const entry = { filter, handler };
    this.listeners.add(entry);
    return () => this.listeners.delete(entry);
  }

  // The page shows again: ask the server to keep the connection, and
  // check it at once.
  shown() {
    if (this.state.value !== "open") return;
    this.sendNow({ action: "avoid-disconnect" });
    this.ping();
  }

  sendNow(command) {
    try {
      this.ws.send(JSON.stringify(command));
    } catch {
      this.lost(this.ws);
    }
  }

  received(data) {
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (message && message.wskeepalive !== undefined) {
      this.timers.clearTimeout(this.answerWait);
      this.answerWait = null;
      this.scheduleKeepAlive();
    }
    for (const { filter, handler } of [...this.listeners]) if (filter(message)) handler(message);
  }

  scheduleKeepAlive() {
    this.timers.clearTimeout(this.keepAlive);
    this.keepAlive = this.timers.setTimeout(() => this.ping(), keepAliveMs);
  }

  ping() {
    this.timers.clearTimeout(this.keepAlive);
    this.keepAlive = null;
    this.sendNow({ action: "wskeepalive" });
    if (this.answerWait === null) this.answerWait = this.timers.setTimeout(() => this.lost(this.ws), answerMs);
  }

  clearTimers() {
    for (const name of ["keepAlive", "answerWait", "retry"]) {
      this.timers.clearTimeout(this[name]);
      this[name] = null;
    }
  }

  // The connection `ws` is gone (closed, failed or silent): try again
  // after the next delay; a connection replaced meanwhile is ignored.
  lost(ws) {
    if (ws !== this.ws || ws === null) return;
    const opened = this.state.value === "open";
    this.clearTimers();
    this.ws = null;
    ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null;
    try {
      ws.close();
    } catch {
      // already closed
    }
    this.state.value = "reconnecting";
    if (!opened) this.onRefused?.();
    const delay = retryMs[Math.min(this.attempt, retryMs.length - 1)];
    this.attempt += 1;
    this.retry = this.timers.setTimeout(() => {
      this.retry = null;
      this.open();
    }, delay);
  }
}

// The page's connection, opened by the shell once signed in.
export function socketUrl(location) {
  return (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/websocket";
}

let pageSocket = null;
export function socket(onRefused) {
  pageSocket ??= new Socket({ url: socketUrl(globalThis.location), onRefused });
  return pageSocket;
}
