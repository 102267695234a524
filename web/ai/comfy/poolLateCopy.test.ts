// @vitest-environment node
// A copy of the prompt that a machine runs after the run moved on, and that the client's stop
// reaches too late: it finishes, paid for, and its result is handed on beside the run's own.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { runWorkflowOnPool, stopWatchesForTests } from "./poolRunner";
import type { LateResult } from "./lateCopies";
import type { ComfyFake } from "../../tests/fakes/comfyFake";
import { fakePoolPerFile } from "../../tests/support/poolRig";
import { UNTIL } from "../../tests/waits";
import { COMFY_LIMITS } from "./client";
import { ksamplerChain } from "../../tests/fakes/comfyWorkflows";

const fakes = fakePoolPerFile(["A", "B"]);
let savedSubmit: number;

beforeEach(() => {
  savedSubmit = COMFY_LIMITS.submitMs;
  COMFY_LIMITS.submitMs = 1500;
});
afterEach(() => {
  COMFY_LIMITS.submitMs = savedSubmit;
  stopWatchesForTests();
  vi.restoreAllMocks();
});

const sentPrompts = (f: ComfyFake) =>
  f.requests.filter((q) => q.method === "POST" && q.path === "/prompt");

describe("a copy the stop reaches too late", () => {
  it.each([1, 2, 3, 4, 5, 6])("is followed to its end and handed on (try %i)", async () => {
    // A holds our submission unanswered; the run lands on B meanwhile
    fakes[0].script.freezeOn = { match: /^POST \/prompt$/ };
    // a quick prompt: the stop sent when the watch finds it running comes after its end
    fakes[0].script.lateInterrupt = true;
    const late: LateResult[] = [];
    const promise = runWorkflowOnPool({
      name: "测试流",
      api: ksamplerChain(),
      prompt: "a fox",
      params: { model: "m1", seed: 42 },
      onLateResult: (l) => late.push(l),
    });
    await vi.waitFor(() => expect(sentPrompts(fakes[0])).toHaveLength(1), UNTIL);
    const urls = (await promise) as string[];
    expect(urls[0].startsWith(fakes[1].base)).toBe(true);
    // A wakes and reads the held submission
    fakes[0].thaw();
    await vi.waitFor(() => expect(fakes[0].prompts).toHaveLength(1), UNTIL);
    const id = fakes[0].prompts[0].id;
    await vi.waitFor(() => expect(fakes[0].interrupts).toContainEqual({ prompt_id: id }), UNTIL);
    await vi.waitFor(() => expect(late).toHaveLength(1), UNTIL);
    expect(late[0]).toEqual({
      baseUrl: fakes[0].base,
      promptId: id,
      result: [`${fakes[0].base}/view?filename=kelbo_00001_.png&subfolder=&type=output`],
    });
  });
});
