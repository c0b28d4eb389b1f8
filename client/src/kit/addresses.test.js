import assert from "node:assert/strict";
import { test } from "node:test";
import { emailAddresses, isEmailAddress, isIpAddress, isNetwork, isWebAddress } from "./addresses.js";

test("IPv4 and IPv6 addresses, no names or wrong numbers", () => {
  const cases = [["192.0.2.0", true], ["300.1.1.1", false], ["2001:db8::1", true], ["::", true], ["1.2.3", false],
    ["abc", false], ["2001:db8::g", false], ["01.2.3.4", false], ["localhost", false]];
  for (const [word, ok] of cases) assert.equal(isIpAddress(word), ok, word);
});

test("web addresses of the schemes asked for, with a host", () => {
  const cases = [["http://127.0.0.1:8080/x", true], ["https://a.test", true], ["HTTPS://a.test/", true],
    ["ftp://a.test", false], ["127.0.0.1", false], ["https://", false]];
  for (const [text, ok] of cases) assert.equal(isWebAddress(text), ok, text);
  assert.equal(isWebAddress("http://a.test/", ["https"]), false);
  assert.equal(isWebAddress("https://a.test/", ["https"]), true);
});

test("e-mail addresses, alone and in lists separated by semicolons, with display names", () => {
  const words = [["ann@example.com", true], ["root@localhost", true], ["not-an-email", false], ["a@b@c.test", false],
    ["@example.com", false], ["ann@", false], ["ann@example..com", false], ["a/b@example.com", false], ["ann@.test", false]];
  for (const [word, ok] of words) assert.equal(isEmailAddress(word), ok, word);
  const lists = [["ann@example.com", ["ann@example.com"]], ["a@x.test ;b@x.test;", ["a@x.test", "b@x.test"]],
    ["a@x.test b@x.test", null], ["a@x.test,b@x.test", null], ["Archer, Ann <ann@example.com>", ["ann@example.com"]],
    ["Ann Desk <ann@example.com>; bob@example.com", ["ann@example.com", "bob@example.com"]], ["", []],
    ["ann@example.com; not-an-email", null], ["Ann <not-an-email>", null], ["Ann Desk", null]];
  for (const [text, list] of lists) assert.deepEqual(emailAddresses(text), list, text);
});

test("a network list's entries: addresses, with a prefix length in range, and localhost", () => {
  const cases = [["10.0.0.0/8", true], ["192.168.1.10", true], ["fd00::/8", true], ["2001:db8::1/128", true], ["localhost", true],
    ["999.1.1.1", false], ["10.0.0.0/33", false], ["fd00::/129", false], ["10.0.0.0/", false], ["10.0.0.0/8/8", false],
    ["pbx.example", false], ["10.0.0.0/x", false]];
  for (const [word, ok] of cases) assert.equal(isNetwork(word), ok, word);
});
