// One browser registers one phone: the portal's tabs agree over a
// BroadcastChannel which of them has it.  A tab that wants the phone asks;
// the tab that has it answers at once, and the asking tab waits until it
// lets go ("free": switched off or closed), then asks again.  Of two tabs
// asking at once the one with the smaller id takes it.
import { randomHex } from "../kit/hex.js";

export const askMs = 300;

export class TabClaim {
  // `channel` a BroadcastChannel (or its like: postMessage, onmessage).
  constructor({ channel, timers = globalThis, id = randomHex(8) }) {
    this.channel = channel;
    this.timers = timers;
    this.id = id;
    this.held = false;
    this.asking = null; // { lost } while this tab asks
    this.waiting = null; // called when the tab that has the phone lets go
    channel.onmessage = (e) => this.heard(e.data);
  }

  heard(message) {
    if (!message || typeof message !== "object") return;
    if (message.type === "ask") {
      if (this.held) this.channel.postMessage({ type: "mine" });
      else if (this.asking && String(message.id) < this.id) this.asking.lost = true;
    } else if (message.type === "mine") {
      if (this.asking) this.asking.lost = true;
    } else if (message.type === "free" && !this.held && !this.asking) {
      this.waiting?.();
    }
  }

  // True when this tab has the phone, false when another tab has it.
  claim() {
    if (this.held) return Promise.resolve(true);
    if (this.asking) return this.asking.answer;
    const asking = { lost: false };
    asking.answer = new Promise((resolve) => {
      this.timers.setTimeout(() => {
        this.asking = null;
        this.held = !asking.lost;
        resolve(this.held);
      }, askMs);
    });
    this.asking = asking;
    this.channel.postMessage({ type: "ask", id: this.id });
    return asking.answer;
  }

  release() {
    this.waiting = null;
    if (!this.held) return;
    this.held = false;
    this.channel.postMessage({ type: "free" });
  }
}
