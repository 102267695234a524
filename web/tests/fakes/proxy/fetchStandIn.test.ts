// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFetchHandler } from "./fetchStandIn";

afterEach(() => vi.unstubAllGlobals());

describe("the fetch stand-in", () => {
  it("hands the handler the caller's own signal, so an abort reaches a fake that waits for it", async () => {
    let seen: AbortSignal | null = null;
    installFetchHandler(
      (req) =>
        new Promise<Response>((_, reject) => {
          seen = req.signal;
          req.signal.addEventListener("abort", () => reject(req.signal.reason), { once: true });
        }),
    );
    const ctl = new AbortController();
    const answer = fetch("http://127.0.0.1/x", { signal: ctl.signal });
    await vi.waitFor(() => expect(seen).toBe(ctl.signal));
    ctl.abort(new Error("stopped"));
    await expect(answer).rejects.toThrow("stopped");
  });
});
