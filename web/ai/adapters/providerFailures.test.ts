// @vitest-environment node
// What reaches the user when a provider cannot be reached, and ids that could lead a proxied
// request to another route.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { generateImage } from "./imageGenerate";
import { generateVideo } from "./videoGenerate";
import { generateText } from "./textGenerate";
import { OfficialApiAdapter } from "./officialApi";
import { pollGatewayTask, pollHostedTask } from "./resumePollers";
import { installMemoryStorage } from "../../tests/fakes/comfyRig";
import {
  giveKeys,
  installHostedRig,
  restoreRig,
  useModels,
  type HostedRig,
} from "../../tests/fakes/proxy/hostedRig";
import { autoDlFake } from "../../tests/fakes/proxy/autodl";
import { apimartFake } from "../../tests/fakes/proxy/apimart";
import { volcFake } from "../../tests/fakes/proxy/volc";
import { deepseekFake } from "../../tests/fakes/proxy/deepseek";
import { officialFake } from "../../tests/fakes/proxy/official";
import type { ScriptedModule } from "../../tests/fakes/proxy/scripted";
import { keepSecretsMasked } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
keepSecretsMasked();

let rig: HostedRig;
let fakes: Record<string, ScriptedModule>;

beforeAll(() => installMemoryStorage());
beforeEach(() => {
  fakes = {
    autodl: autoDlFake(),
    apimart: apimartFake(),
    volc: volcFake(),
    deepseek: deepseekFake(),
    acme: officialFake(/^\/gen/, /^\/task/),
  };
  rig = installHostedRig(Object.fromEntries(Object.entries(fakes).map(([k, m]) => [k, m.handle])));
  giveKeys({
    autodl: "adl-tok-0001",
    apimart: "sk-mart-0002",
    volc: "sk-volc-0003",
    deepseek: "sk-deep-0004",
    acme: "sk-acme-0005",
  });
  useModels(
    [
      { id: "doubao-seedream-4", provider: "volc" },
      { id: "gpt-image-1", provider: "apimart" },
      {
        id: "acme-m",
        provider: "acme",
        apiConfig: { submitPath: "/gen", mode: "async", async: { pollPath: "/task/{id}" } },
      },
      { id: "minimax-h3", provider: "autodl", mediaType: "video" },
      { id: "deepseek-chat", provider: "deepseek", mediaType: "text" },
    ],
    [{ id: "acme", name: "Acme 官方" }],
  );
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  restoreRig();
  vi.restoreAllMocks();
});

/** Every route of the fake drops the connection, as a provider that never answers does. */
function unreachable(m: ScriptedModule): void {
  for (const route of m.routes) route.replies = [{ drop: true }];
}

describe("a provider that does not answer", () => {
  it.each([
    [
      "Seedream",
      "volc",
      "火山引擎",
      () => generateImage({ model: "doubao-seedream-4", prompt: "猫" }),
    ],
    ["APIMart", "apimart", "APIMart", () => generateImage({ model: "gpt-image-1", prompt: "猫" })],
    [
      "the official API",
      "acme",
      "Acme 官方",
      () => OfficialApiAdapter({ model: "acme-m", prompt: "猫" }),
    ],
    [
      "DeepSeek text",
      "deepseek",
      "DeepSeek",
      () => generateText({ model: "deepseek-chat", prompt: "你好" }),
    ],
    [
      "AutoDL video",
      "autodl",
      "AutoDL",
      () => generateVideo({ model: "minimax-h3", prompt: "海浪" }),
    ],
  ])("%s: the node reads a Chinese text naming the provider", async (_n, id, name, run) => {
    unreachable(fakes[id]);
    const error = (await run().catch((e: unknown) => e)) as Error;
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(`${name} 连接失败（Failed to fetch）——请检查网络后重试`);
    expect(fakes[id].calls.length).toBeGreaterThan(0);
  });
});

describe("task ids that could leave their path", () => {
  const hostile = [
    "../../volc/images/generations",
    "a/b",
    "a\\b",
    "..%2F..%2Fvolc%2Fimages%2Fgenerations",
    "%2e%2e",
    "%252e%252e%252fvolc",
    "x..y",
  ];

  it.each(hostile)("%s is refused before any request, live and resumed", async (id) => {
    const refused = `任务标识不合法，已拦截：「${id}」`;
    await expect(pollGatewayTask(id)).rejects.toThrow(refused);
    await expect(pollHostedTask(id)).rejects.toThrow(refused);
    expect(rig.router.requests).toHaveLength(0);

    // a task id the provider answers with goes no further than the submission
    fakes.apimart.script("POST", "/images/generations", [{ body: { data: [{ task_id: id }] } }]);
    await expect(generateImage({ model: "gpt-image-1", prompt: "猫" })).rejects.toThrow(refused);
    (fakes.acme as ReturnType<typeof officialFake>).submitWith({ body: { data: { id } } });
    await expect(OfficialApiAdapter({ model: "acme-m", prompt: "猫" })).rejects.toThrow(refused);
    (fakes.autodl as ReturnType<typeof autoDlFake>).submitWith({
      body: { code: "Success", data: { task_id: id } },
    });
    await expect(generateVideo({ model: "minimax-h3", prompt: "海浪" })).rejects.toThrow(refused);
    expect(rig.router.requests.map((r) => r.method)).toEqual(["POST", "POST", "POST"]);
  });

  it("ordinary ids still go out", async () => {
    await expect(pollGatewayTask("task-01.a_b~c")).resolves.toEqual([
      "https://apimart.example/t.png",
    ]);
    expect(fakes.apimart.calls.map((c) => c.path)).toEqual(["/tasks/task-01.a_b~c"]);
  });
});

describe("keys a provider echoes back", () => {
  const UUID_KEY = "123e4567-e89b-42d3-a456-426614174000";
  const HEX_KEY = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

  it.each([
    [
      "a UUID-shaped key",
      "apimart",
      UUID_KEY,
      () => generateImage({ model: "gpt-image-1", prompt: "猫" }),
    ],
    [
      "a 32-hex key",
      "deepseek",
      HEX_KEY,
      () => generateText({ model: "deepseek-chat", prompt: "你好" }),
    ],
  ])("%s stays out of the node's text and of kelbo_logs", async (_n, id, key, run) => {
    giveKeys({ [id]: key });
    const echo = { error: { message: `request rejected for credential ${key}` }, msg: key };
    for (const route of fakes[id].routes) route.replies = [{ status: 400, body: echo }];
    const error = (await run().catch((e: unknown) => e)) as Error;
    expect(fakes[id].calls[0].authorization).toBe(`Bearer ${key}`);
    expect(error.message).toContain("request rejected for credential ***");
    const kept = (localStorage.getItem("kelbo_logs") ?? "") + JSON.stringify(error.message);
    expect(kept).toContain(`provider.${id}`);
    expect(kept).not.toContain(key);
    expect(kept).not.toContain(encodeURIComponent(key));
  });
});
