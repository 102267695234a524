import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { RELAY_TICKET_KEY, setupRelayDataChannel } from "./relayDataChannel";

function openPage(search: string, stored?: object) {
  window.history.replaceState(null, "", `/${search}`);
  if (stored) localStorage.setItem(RELAY_TICKET_KEY, JSON.stringify(stored));
  setupRelayDataChannel();
  return window.__KELBO_REMOTE_DATA__;
}

const jwt = (exp: number) => `h.${btoa(JSON.stringify({ exp }))}.s`;

beforeEach(() => {
  localStorage.clear();
  delete window.__KELBO_REMOTE_DATA__;
});
afterEach(() => window.history.replaceState(null, "", "/"));

describe("setupRelayDataChannel: where the ticket goes", () => {
  it.each<[string, string, object | undefined, object | undefined]>([
    [
      "a link's ticket, default base",
      "?mobile=1&relayTicket=q",
      undefined,
      { base: "/relay/data", ticket: "q" },
    ],
    [
      "a link's ticket with its own base",
      "?mobile=1&relayTicket=q&relayBase=https://relay.example",
      { ticket: "s" },
      { base: "https://relay.example", ticket: "q" },
    ],
    [
      "a stored ticket without a base",
      "?mobile=1",
      { ticket: "s" },
      { base: "/relay/data", ticket: "s" },
    ],
    [
      "a stored ticket with the base stored beside it",
      "?mobile=1",
      { ticket: "s", base: "https://relay.example/data" },
      { base: "https://relay.example/data", ticket: "s" },
    ],
    [
      "a link naming the stored ticket's own base",
      "?mobile=1&relayBase=https://relay.example/data",
      { ticket: "s", base: "https://relay.example/data" },
      { base: "https://relay.example/data", ticket: "s" },
    ],
    [
      "a link naming another base for a stored ticket",
      "?mobile=1&relayBase=https://other.host",
      { ticket: "s" },
      undefined,
    ],
    [
      "a link naming another base than the stored one",
      "?mobile=1&relayBase=/relay/data",
      { ticket: "s", base: "https://relay.example/data" },
      undefined,
    ],
    ["no ticket anywhere", "?mobile=1&relayBase=https://relay.example", undefined, undefined],
    ["a stored record that is not an object", "?mobile=1", ["s"], undefined],
  ])("%s", (_name, search, stored, channel) => {
    expect(openPage(search, stored)).toEqual(channel);
  });

  it("an existing channel is left alone", () => {
    window.__KELBO_REMOTE_DATA__ = { base: "/mine", ticket: "m" };
    expect(openPage("?mobile=1&relayTicket=q")).toEqual({ base: "/mine", ticket: "m" });
  });
});

describe("setupRelayDataChannel: sign-in hand-over", () => {
  it("a link refused for its base hands over neither token nor device id", () => {
    openPage(`?mobile=1&relayBase=https://other.host&token=${jwt(9)}&deviceId=d1`, {
      ticket: "s",
    });
    expect(localStorage.getItem("varneAuthToken")).toBeNull();
    expect(localStorage.getItem("varneDeviceId")).toBeNull();
  });

  it.each([
    ["no stored token", null, jwt(5), jwt(5)],
    ["an older stored token", jwt(1), jwt(5), jwt(5)],
    ["a newer stored token", jwt(9), jwt(5), jwt(9)],
  ])("%s", (_name, current, offered, kept) => {
    if (current) localStorage.setItem("varneAuthToken", current);
    localStorage.setItem("varneDeviceId", "mine");
    openPage(`?mobile=1&relayTicket=q&token=${offered}&deviceId=theirs`);
    expect(localStorage.getItem("varneAuthToken")).toBe(kept);
    expect(localStorage.getItem("varneDeviceId")).toBe("mine");
  });
});
