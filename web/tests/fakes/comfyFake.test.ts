// @vitest-environment node
// The ComfyUI fake answers as a real server does (ComfyUI 0.3.64, as observed on 127.0.0.1):
// each row is a request and the answer such a server gave.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { CRASH_TEXT, VIEW_PNG, startComfyFake, type ComfyFake } from "./comfyFake";

let fake: ComfyFake;
let open: ComfyFake;
beforeAll(async () => {
  fake = await startComfyFake();
  open = await startComfyFake("open", { cors: "*" });
});
afterAll(async () => {
  await fake.close();
  await open.close();
});
beforeEach(() => {
  fake.reset();
  open.reset();
});

interface Answer {
  status: number;
  type: string;
  text: string;
  json: unknown;
  allowOrigin: string | null;
}

async function ask(
  f: ComfyFake,
  method: string,
  path: string,
  body?: unknown,
  headers: Record<string, string> = {},
): Promise<Answer> {
  const res = await fetch(`${f.base}${path}`, {
    method,
    // a form sets its own multipart type
    headers:
      body instanceof FormData ? headers : { "Content-Type": "application/json", ...headers },
    body:
      body === undefined
        ? undefined
        : typeof body === "string" || body instanceof FormData
          ? body
          : JSON.stringify(body),
  });
  const text = await res.text();
  let json: unknown = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  return {
    status: res.status,
    type: res.headers.get("content-type") ?? "",
    text,
    json,
    allowOrigin: res.headers.get("access-control-allow-origin"),
  };
}

const image = (width: unknown = 64, height: unknown = 48) => ({
  "1": { class_type: "EmptyImage", inputs: { width, height, batch_size: 1, color: 0 } },
  "2": { class_type: "SaveImage", inputs: { images: ["1", 0], filename_prefix: "kelbo_x" } },
});
const submit = (f: ComfyFake, prompt: unknown, extra: Record<string, unknown> = {}) =>
  ask(f, "POST", "/prompt", { prompt, client_id: "client-1", ...extra });

describe("refusals", () => {
  it.each<[string, () => Promise<Answer>, number, unknown]>([
    [
      "a body that is not JSON: 500, plain text",
      () => ask(fake, "POST", "/prompt", "{not json"),
      500,
      CRASH_TEXT,
    ],
    [
      "a UI-format workflow (nodes and links lists): 500, plain text",
      () => submit(fake, { nodes: [{ id: 1, type: "EmptyImage" }], links: [] }),
      500,
      CRASH_TEXT,
    ],
    [
      "an unknown top-level key: 500, plain text",
      () => submit(fake, image(), { workflow: {} }),
      500,
      CRASH_TEXT,
    ],
    [
      "no prompt: no_prompt",
      () => ask(fake, "POST", "/prompt", { client_id: "c" }),
      400,
      {
        error: {
          type: "no_prompt",
          message: "No prompt provided",
          details: "No prompt provided",
          extra_info: {},
        },
        node_errors: {},
      },
    ],
    [
      "an unknown node type: invalid_prompt naming it",
      () => submit(fake, { ...image(), "3": { class_type: "NoSuchNode", inputs: {} } }),
      400,
      {
        error: {
          type: "invalid_prompt",
          message: "Cannot execute because node NoSuchNode does not exist.",
          details: "Node ID '#3'",
          extra_info: {},
        },
        node_errors: {},
      },
    ],
    [
      "a value below its least and one that is no number: node_errors by node id",
      () => submit(fake, image(0, "abc")),
      400,
      {
        error: {
          type: "prompt_outputs_failed_validation",
          message: "Prompt outputs failed validation",
          details: "",
          extra_info: {},
        },
        node_errors: {
          "1": {
            errors: [
              expect.objectContaining({
                type: "value_smaller_than_min",
                message: "Value 0 smaller than min of 1",
                details: "width",
              }),
              expect.objectContaining({
                type: "invalid_input_type",
                message: "Failed to convert an input value to a INT value",
                details: "height, abc, invalid literal for int() with base 10: 'abc'",
              }),
            ],
            dependent_outputs: ["2"],
            class_type: "EmptyImage",
          },
        },
      },
    ],
    [
      "a required input missing: details name it",
      () =>
        submit(fake, {
          "1": { class_type: "EmptyImage", inputs: { height: 8, batch_size: 1, color: 0 } },
          "2": image()["2"],
        }),
      400,
      expect.objectContaining({
        node_errors: {
          "1": expect.objectContaining({
            errors: [
              expect.objectContaining({
                type: "required_input_missing",
                message: "Required input is missing",
                details: "width",
              }),
            ],
          }),
        },
      }),
    ],
    [
      "a link written with a number: exception_during_validation, KeyError",
      () =>
        submit(fake, {
          "1": image()["1"],
          "2": { class_type: "SaveImage", inputs: { images: [1, 0], filename_prefix: "x" } },
        }),
      400,
      expect.objectContaining({
        node_errors: {
          "2": expect.objectContaining({
            errors: [
              expect.objectContaining({
                type: "exception_during_validation",
                extra_info: expect.objectContaining({ exception_type: "KeyError" }),
              }),
            ],
          }),
        },
      }),
    ],
    [
      "a link to a node that is not there: exception_during_validation",
      () =>
        submit(fake, {
          "2": { class_type: "SaveImage", inputs: { images: ["5", 0], filename_prefix: "x" } },
        }),
      400,
      expect.objectContaining({
        node_errors: {
          "2": expect.objectContaining({
            errors: [expect.objectContaining({ type: "exception_during_validation" })],
          }),
        },
      }),
    ],
    [
      "no output node: prompt_no_outputs",
      () => submit(fake, { "1": image()["1"] }),
      400,
      {
        error: {
          type: "prompt_no_outputs",
          message: "Prompt has no outputs",
          details: "",
          extra_info: {},
        },
        node_errors: {},
      },
    ],
    [
      "LoadImage of a file the instance lacks: custom_validation_failed",
      () =>
        submit(fake, {
          "1": { class_type: "LoadImage", inputs: { image: "absent.png" } },
          "2": { class_type: "PreviewImage", inputs: { images: ["1", 0] } },
        }),
      400,
      expect.objectContaining({
        node_errors: {
          "1": expect.objectContaining({
            errors: [
              expect.objectContaining({
                type: "custom_validation_failed",
                details: "image - Invalid image file: absent.png",
              }),
            ],
          }),
        },
      }),
    ],
    [
      "a missing file from /view: 404",
      () => ask(fake, "GET", "/view?filename=nothing.png&type=output"),
      404,
      null,
    ],
    ["a /view name with ..: 400", () => ask(fake, "GET", "/view?filename=../x.png"), 400, null],
    [
      "an upload without an image field: 400, empty",
      () => {
        const form = new FormData();
        form.append("file", new Blob([VIEW_PNG]), "a.png");
        return ask(fake, "POST", "/upload/image", form);
      },
      400,
      null,
    ],
  ])("%s", async (_label, request, status, body) => {
    const answer = await request();
    expect(answer.status).toBe(status);
    if (typeof body === "string") {
      expect(answer.type).toMatch(/^text\/plain/);
      expect(answer.text).toBe(body);
    } else if (body !== null) expect(answer.json).toEqual(body);
    expect(fake.prompts).toHaveLength(0);
  });

  it("moves its number on for refused prompts too", async () => {
    const first = await submit(fake, image());
    await submit(fake, image(0));
    const third = await submit(fake, image());
    expect((third.json as { number: number }).number).toBe(
      (first.json as { number: number }).number + 2,
    );
  });
});

describe("origins", () => {
  const page = { Origin: "kelbo://localhost" };
  it.each<[string, () => ComfyFake, string, string, number, string | null]>([
    [
      "without a CORS origin, another origin is refused",
      () => fake,
      "GET",
      "/system_stats",
      403,
      null,
    ],
    ["and its preflight too", () => fake, "OPTIONS", "/prompt", 403, null],
    ["with one, the answer carries it", () => open, "GET", "/system_stats", 200, "*"],
    ["and the preflight is answered", () => open, "OPTIONS", "/prompt", 200, "*"],
  ])("%s", async (_label, which, method, path, status, allowOrigin) => {
    const answer = await ask(which(), method, path, undefined, page);
    expect([answer.status, answer.allowOrigin]).toEqual([status, allowOrigin]);
  });

  it("answers its own origin, and a 500 never carries the CORS header", async () => {
    const same = await ask(fake, "GET", "/system_stats", undefined, { Origin: fake.base });
    expect(same.status).toBe(200);
    const crash = await ask(open, "POST", "/prompt", "{not json", { Origin: "kelbo://localhost" });
    expect([crash.status, crash.allowOrigin]).toEqual([500, null]);
  });
});

describe("the queue", () => {
  const history = async (id: string) =>
    // eslint-disable-next-line @typescript-eslint/no-explicit-any -- a history entry is read field by field
    (await ask(fake, "GET", `/history/${id}`)).json as Record<string, Record<string, any>>;
  const idOf = (a: Answer) => (a.json as { prompt_id: string }).prompt_id;

  it("lists the running prompt and the waiting ones as [number, id, prompt, extra, outputs]", async () => {
    fake.script.outcomes = [{ kind: "running" }, { kind: "done" }];
    const a = idOf(await submit(fake, image()));
    const b = await submit(fake, image());
    const q = (await ask(fake, "GET", "/queue")).json as Record<string, unknown[][]>;
    expect(q.queue_running.map((e) => e[1])).toEqual([a]);
    expect(q.queue_pending).toEqual([
      [(b.json as { number: number }).number, idOf(b), image(), { client_id: "client-1" }, ["2"]],
    ]);
    expect(await history(idOf(b))).toEqual({});
  });

  it("runs waiting prompts by ascending number, a front one first", async () => {
    fake.queueOther();
    const first = idOf(await submit(fake, image()));
    const second = idOf(await submit(fake, image()));
    const front = idOf(await submit(fake, image(), { front: true }));
    expect(fake.queue().pending).toEqual([front, first, second]);
    fake.release();
    const order: string[] = [];
    while (order.length < 3) {
      await ask(fake, "GET", "/history");
      const running = fake.queue().running[0];
      if (running && !order.includes(running)) order.push(running);
    }
    expect(order).toEqual([front, first, second]);
  });

  it("takes a waiting prompt off for good, and lets a running one run to its end", async () => {
    fake.script.outcomes = [{ kind: "running" }, { kind: "done" }];
    const running = idOf(await submit(fake, image()));
    const waiting = idOf(await submit(fake, image()));
    const del = await ask(fake, "POST", "/queue", { delete: [running, waiting] });
    expect([del.status, del.text]).toEqual([200, ""]);
    expect(fake.queue()).toEqual({ running: [running], pending: [] });
    fake.release();
    expect((await history(running))[running].status.status_str).toBe("success");
    expect(await history(waiting)).toEqual({});
    expect(fake.queue()).toEqual({ running: [], pending: [] });
  });

  it("stops only the running prompt on /interrupt, which ends in error without an exception", async () => {
    fake.script.outcomes = [{ kind: "running" }];
    const id = idOf(await submit(fake, image()));
    // naming another prompt interrupts nothing
    const other = await ask(fake, "POST", "/interrupt", { prompt_id: "someone-else" });
    expect([other.status, other.text]).toEqual([200, ""]);
    expect(await history(id)).toEqual({});
    await ask(fake, "POST", "/interrupt");
    const entry = (await history(id))[id];
    expect(entry.status).toMatchObject({ status_str: "error", completed: false });
    expect(entry.outputs).toEqual({});
    const last = entry.status.messages.at(-1);
    expect(last[0]).toBe("execution_interrupted");
    expect(last[1]).toMatchObject({ prompt_id: id });
    expect(last[1]).not.toHaveProperty("exception_message");
  });

  it("forgets its queue and history when it restarts", async () => {
    const done = idOf(await submit(fake, image()));
    expect(Object.keys(await history(done))).toEqual([done]);
    fake.script.outcomes = [{ kind: "running" }];
    const running = idOf(await submit(fake, image()));
    fake.restart();
    expect(await history(done)).toEqual({});
    expect(await history(running)).toEqual({});
    expect((await ask(fake, "GET", "/queue")).json).toEqual({
      queue_running: [],
      queue_pending: [],
    });
  });

  it("takes a connection while frozen and answers nothing", async () => {
    fake.freeze();
    const ask = fetch(`${fake.base}/system_stats`, { signal: AbortSignal.timeout(300) });
    await expect(ask).rejects.toMatchObject({ name: "TimeoutError" });
    expect(fake.requests.map((r) => r.path)).toEqual(["/system_stats"]);
  });
});

describe("files", () => {
  const upload = (bytes: Buffer, name: string, fields: Record<string, string> = {}) => {
    const form = new FormData();
    form.append("image", new Blob([new Uint8Array(bytes)], { type: "image/png" }), name);
    for (const [k, v] of Object.entries(fields)) form.append(k, v);
    return ask(fake, "POST", "/upload/image", form);
  };
  const view = async (query: string) => {
    const res = await fetch(`${fake.base}/view?${query}`);
    return { status: res.status, bytes: Buffer.from(await res.arrayBuffer()) };
  };

  it("keeps uploads and serves them back; a clash without overwrite gets a new name", async () => {
    const other = Buffer.concat([VIEW_PNG, Buffer.from([0])]);
    expect((await upload(VIEW_PNG, "small.png")).json).toEqual({
      name: "small.png",
      subfolder: "",
      type: "input",
    });
    expect((await upload(VIEW_PNG, "small.png")).json).toMatchObject({ name: "small.png" });
    expect((await upload(other, "small.png")).json).toMatchObject({ name: "small (1).png" });
    expect((await view("filename=small.png&type=input")).bytes.equals(VIEW_PNG)).toBe(true);
    expect((await view("filename=small%20(1).png&type=input")).bytes.equals(other)).toBe(true);
    // with overwrite the file is replaced without a word
    expect((await upload(other, "small.png", { overwrite: "true" })).json).toMatchObject({
      name: "small.png",
    });
    expect((await view("filename=small.png&type=input")).bytes.equals(other)).toBe(true);
  });

  it("serves what a prompt wrote, once it is written, by subfolder and type", async () => {
    fake.script.outcomes = [
      {
        kind: "done",
        outputs: {
          "2": { images: [{ filename: "scaled_00001_.png", subfolder: "sub", type: "temp" }] },
        },
      },
    ];
    const { json } = await submit(fake, image());
    const id = (json as { prompt_id: string }).prompt_id;
    expect((await view("filename=scaled_00001_.png&subfolder=sub&type=temp")).status).toBe(404);
    await ask(fake, "GET", `/history/${id}`);
    const seen = await view("filename=scaled_00001_.png&subfolder=sub&type=temp");
    expect([seen.status, seen.bytes.equals(VIEW_PNG)]).toEqual([200, true]);
    expect((await view("filename=scaled_00001_.png&type=output")).status).toBe(404);
  });
});

describe("what a real server did under trouble", () => {
  it("reports its upload limit in /features and refuses a larger body with 413 in plain text", async () => {
    expect((await ask(fake, "GET", "/features")).json).toEqual({
      supports_preview_metadata: true,
      max_upload_size: 104857600,
    });
    fake.script.maxUploadSize = 100;
    const form = new FormData();
    form.append("image", new Blob([new Uint8Array(500)], { type: "image/png" }), "big.png");
    const answer = await ask(fake, "POST", "/upload/image", form);
    expect(answer.status).toBe(413);
    expect(answer.type).toMatch(/^text\/plain/);
    expect(answer.text).toMatch(/^Maximum request body size 100 exceeded, actual body size \d+$/);
    expect(fake.uploads).toHaveLength(0);
  });

  it("keeps a client's prompt id, and runs a submission held by a freeze when it wakes", async () => {
    expect((await submit(fake, image(), { prompt_id: "mine-1" })).json).toMatchObject({
      prompt_id: "mine-1",
    });
    fake.script.freezeOn = { match: /^POST \/prompt$/ };
    // the client gives up on the answer; the request is in the frozen server's socket
    const held = fetch(`${fake.base}/prompt`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ prompt: image(), client_id: "c", prompt_id: "mine-2" }),
      signal: AbortSignal.timeout(300),
    });
    await expect(held).rejects.toMatchObject({ name: "TimeoutError" });
    expect(fake.queue().pending).toEqual([]);
    fake.thaw();
    await expect.poll(() => fake.queue().pending, { timeout: 5000 }).toEqual(["mine-2"]);
  });

  it("freezes at the request it is told, after the ones it answers first", async () => {
    fake.script.freezeOn = { match: /^GET \/history\//, after: 1 };
    expect((await ask(fake, "GET", "/history/x")).status).toBe(200);
    const second = fetch(`${fake.base}/history/x`, { signal: AbortSignal.timeout(300) });
    await expect(second).rejects.toMatchObject({ name: "TimeoutError" });
  });

  it("writes what its save nodes name, a poster before the video, counted per prefix", async () => {
    fake.script.outputsFromWorkflow = true;
    const prompt = {
      "1": { class_type: "EmptyImage", inputs: { width: 8, height: 8, batch_size: 2, color: 0 } },
      "2": { class_type: "ImageFromBatch", inputs: { image: ["1", 0], batch_index: 0, length: 1 } },
      "3": { class_type: "SaveImage", inputs: { images: ["2", 0], filename_prefix: "sub/poster" } },
      "4": { class_type: "CreateVideo", inputs: { images: ["1", 0], fps: 16 } },
      "5": { class_type: "SaveVideo", inputs: { video: ["4", 0], filename_prefix: "clip" } },
    };
    const outputsOf = async () => {
      const id = ((await submit(fake, prompt)).json as { prompt_id: string }).prompt_id;
      return (
        (await ask(fake, "GET", `/history/${id}`)).json as Record<string, { outputs: unknown }>
      )[id].outputs;
    };
    expect(await outputsOf()).toEqual({
      "3": { images: [{ filename: "poster_00001_.png", subfolder: "sub", type: "output" }] },
      "5": {
        images: [{ filename: "clip_00001_.mp4", subfolder: "", type: "output" }],
        animated: [true],
      },
    });
    expect(await outputsOf()).toMatchObject({
      "3": { images: [{ filename: "poster_00002_.png" }] },
    });
  });

  it("refuses an ImageFromBatch length below 1 as a value error", async () => {
    const answer = await submit(fake, {
      "1": { class_type: "EmptyImage", inputs: { width: 8, height: 8, batch_size: 1, color: 0 } },
      "2": { class_type: "ImageFromBatch", inputs: { image: ["1", 0], batch_index: 0, length: 0 } },
      "3": { class_type: "SaveImage", inputs: { images: ["2", 0], filename_prefix: "p" } },
    });
    expect(answer.status).toBe(400);
    expect(answer.json).toMatchObject({
      node_errors: {
        "2": {
          errors: [{ type: "value_smaller_than_min", message: "Value 0 smaller than min of 1" }],
        },
      },
    });
  });

  it("tells how many prompts it has left to run in GET /prompt", async () => {
    fake.queueOther();
    fake.queueOther();
    expect((await ask(fake, "GET", "/prompt")).json).toEqual({ exec_info: { queue_remaining: 2 } });
  });
});
