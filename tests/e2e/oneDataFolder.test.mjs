// Two starts of the program on one data folder, as two sessions of one user make them (su
// without a login, a remote session), each with a runtime folder of its own: the second ends
// with its notice, and what the first one's page stored meanwhile is there at the next start.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";

import { join, launch, programGone, startDesktop, startSession, waitFor } from "./harness.mjs";

const KEYS = ["kelbo:e2e-before", "kelbo:e2e-while", "kelbo:e2e-after"];
const store = (session, key) => session.run(`localStorage.setItem(${JSON.stringify(key)}, "kept"); return null;`);

describe("one program per data folder", () => {
  let desktop;
  let session;

  before(async () => {
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("ends a second start from another session and keeps the first one's page storage", async () => {
    await store(session, KEYS[0]);
    const otherRuntime = join(desktop.home, "run-other");
    mkdirSync(otherRuntime, { mode: 0o700 });
    // What a launcher's busy feedback listens to: startup-notification messages on the root
    // window. The second start ends the one it was given before it leaves.
    const listener = spawn("xev", ["-root", "-event", "property"], { env: desktop.env });
    let heard = "";
    listener.stdout.on("data", (d) => (heard += d));
    // xev says nothing until it hears something: give it a moment to select the root's events.
    await sleep(1000);
    const second = launch({
      env: { ...desktop.env, XDG_RUNTIME_DIR: otherRuntime, DESKTOP_STARTUP_ID: "kelbo-e2e_TIME0" },
    });
    await store(session, KEYS[1]);
    // A second program that does not end by itself fails the test rather than stalling it.
    const result = await Promise.race([second.exited, sleep(120000).then(() => null)]);
    if (!result) second.child.kill("SIGKILL");
    assert.ok(result, "the second start ended by itself");
    assert.equal(result.code, 0);
    assert.equal(result.stderr, "Kelbo is already running, exiting.\n");
    await waitFor(() => /_NET_STARTUP_INFO_BEGIN/.test(heard), "the launch feedback to be ended").finally(() =>
      listener.kill(),
    );
    assert.equal(await session.run("return 1 + 1"), 2, "the first program still answers");
    await store(session, KEYS[2]);

    await session.end();
    session = null;
    await programGone(desktop);
    session = await startSession(desktop);
    const kept = await session.run(`return ${JSON.stringify(KEYS)}.map((k) => localStorage.getItem(k));`);
    assert.deepEqual(kept, ["kept", "kept", "kept"]);
  });
});
