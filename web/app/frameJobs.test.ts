// @vitest-environment node
import { afterEach, expect, it, vi } from "vitest";
import { UNTIL } from "../tests/waits";
import { startFrameJobs } from "./frameJobs";

// Each job's start is recorded; the real bodies are covered by their own tests.
const { started, job } = vi.hoisted(() => {
  const started: string[] = [];
  const job = (name: string) => () => {
    started.push(name);
    return () => {};
  };
  return { started, job };
});
vi.mock("../canvas/autosave", () => ({ startAutosave: job("autosave") }));
vi.mock("../frame/api/clientReport", () => ({ startClientReports: job("clientReports") }));
vi.mock("../frame/update/updateWatcher", () => ({ startUpdateWatcher: job("updateWatcher") }));
vi.mock("../frame/messages/messagePolling", () => ({ startMessagePolling: job("messages") }));
vi.mock("../frame/account/accountRefresh", () => ({ startAccountRefresh: job("accountRefresh") }));

afterEach(() => {
  started.length = 0;
});

it("the update watcher starts before the unread-message poll and the account refresh", async () => {
  const stop = startFrameJobs();
  await vi.waitFor(() => expect(started).toContain("clientReports"), UNTIL);
  expect(started).toEqual([
    "autosave",
    "updateWatcher",
    "messages",
    "accountRefresh",
    // the first client report waits for the stored tokens
    "clientReports",
  ]);
  stop();
});
