// @vitest-environment node
// A hidden or minimised window may have its timers throttled: late timers there are no sleep of
// the computer, and a machine's silence meanwhile still counts. The computer's suspend time (from
// the shell) tells the two apart.
import { afterEach, describe, expect, it } from "vitest";
import { pollUntil, setSuspendClock, sleptThrough, type PollStep } from "./poll";

let restore: (() => void) | null = null;
afterEach(() => {
  restore?.();
  restore = null;
});

/** Every timer fires `lateMs` late; the computer was suspended for `suspendedPerWait` of it. */
function lateTimers(rounds: Array<PollStep<string>>, lateMs: number, suspendedPerWait: number) {
  let clock = 0;
  let suspended = 0;
  const old = setSuspendClock(async () => suspended);
  restore = () => void setSuspendClock(old);
  return pollUntil<string>({
    intervalMs: 3000,
    silenceLimitMs: 15_000,
    onSilenceLimit: () => new Error("silent"),
    onMissLimit: () => new Error("lost"),
    sleep: async (ms) => {
      clock += ms + lateMs;
      suspended += suspendedPerWait;
    },
    now: () => clock,
    step: async () => rounds.shift() ?? "miss",
  });
}

describe("late timers", () => {
  it("of a throttled window let a dead machine's silence reach its limit", async () => {
    await expect(lateTimers(["pending"], 20_000, 0)).rejects.toThrow("silent");
  });

  it("of a suspended computer do not count its sleep as the machine's silence", async () => {
    const rounds: Array<PollStep<string>> = ["pending", "miss", "miss", "miss", { done: "ok" }];
    await expect(lateTimers(rounds, 20_000, 20_000)).resolves.toBe("ok");
  });

  it.each<[string, number | null, number | null, number, boolean]>([
    ["no suspend clock (a browser)", null, null, 20_000, true],
    ["suspended through the delay", 1000, 21_000, 20_000, true],
    ["suspended for most of it", 0, 12_000, 20_000, true],
    ["throttled, not suspended", 5000, 5000, 20_000, false],
    ["the clock gone after the wait", 0, null, 20_000, true],
  ])("%s", async (_, before, after, late, slept) => {
    const old = setSuspendClock(async () => after);
    restore = () => void setSuspendClock(old);
    expect(await sleptThrough(before, late)).toBe(slept);
  });
});
