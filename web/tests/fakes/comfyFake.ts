// A scriptable ComfyUI instance on 127.0.0.1: one node:http server per instance, answering the
// shapes a real instance gives (history keyed by prompt id, queue entries as lists, empty 200
// bodies from /queue and /interrupt), with CORS for pages on another origin.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface ComfyFile {
  filename: string;
  subfolder?: string;
  type?: string;
}

/** How a submitted prompt ends, once its queued and running polls are over. */
export type ComfyOutcome =
  | { kind: "done"; outputs?: Record<string, unknown> }
  | { kind: "error"; messages?: unknown[]; exception?: string; nodeId?: string }
  | { kind: "running" };

export interface ComfyFailure {
  /** Matched against "<METHOD> <path>", e.g. /^GET \/history\//. */
  match: RegExp;
  /** Answer with this status; without it the connection is dropped. */
  status?: number;
  count: number;
}

export interface ComfyScript {
  statsStatus: number;
  /** The first device's memory figures in /system_stats, in bytes. */
  vram: { total: number; free: number };
  /** While set, /system_stats answers only once it settles (a slow instance). */
  statsHold: Promise<void> | null;
  /** Positions the prompt is pending at, one per history poll, before it runs. */
  queued: number[];
  /** History polls that find it running. */
  runningPolls: number;
  /** By submission order; the last one repeats. */
  outcomes: ComfyOutcome[];
  /** A refusal of POST /prompt: status and JSON body. */
  refusal: { status: number; body: unknown } | null;
  failures: ComfyFailure[];
  promptIdPrefix: string;
  uploadStatus: number;
}

export interface ComfyUpload {
  fields: Record<string, string>;
  fileField: string;
  filename: string;
  contentType: string;
  size: number;
  bytes: Buffer;
}

export interface ComfyRequestRecord {
  method: string;
  path: string;
  query: string;
  headers: IncomingMessage["headers"];
}

export interface ComfyFake {
  base: string;
  name: string;
  script: ComfyScript;
  requests: ComfyRequestRecord[];
  prompts: Array<{ id: string; body: { prompt: Record<string, unknown>; client_id: string } }>;
  uploads: ComfyUpload[];
  queueDeletes: string[][];
  interrupts: unknown[];
  frees: unknown[];
  /**
   * Ends the prompts held by a "running" outcome: their next history poll answers with this
   * outcome (done with the default outputs unless told). Answers how many it ended.
   */
  release: (outcome?: ComfyOutcome) => number;
  /** Back to the default script, with nothing recorded: what a test starts from. */
  reset: () => void;
  close: () => Promise<void>;
}

export const OOM_MESSAGE = "CUDA out of memory. Tried to allocate 2.00 GiB";

export const defaultOutputs = (name = "kelbo_00001_.png"): Record<string, unknown> => ({
  "9": { images: [{ filename: name, subfolder: "", type: "output" }] },
});

/** A tiny real PNG (2 x 2, red) served by /view. */
export const VIEW_PNG = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001249444154789c6338212777424e8e014201001f260411b88253000000000049454e44ae426082",
  "hex",
);

const freshScript = (): ComfyScript => ({
  statsStatus: 200,
  vram: { total: 25769803776, free: 20000000000 },
  statsHold: null,
  queued: [],
  runningPolls: 0,
  outcomes: [{ kind: "done" }],
  refusal: null,
  failures: [],
  promptIdPrefix: "p-",
  uploadStatus: 200,
});

function readBody(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

function parseMultipart(body: Buffer, contentType: string): ComfyUpload | null {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!m) return null;
  const boundary = Buffer.from("--" + (m[1] ?? m[2]).trim());
  const fields: Record<string, string> = {};
  let file: ComfyUpload | null = null;
  let at = body.indexOf(boundary);
  while (at >= 0) {
    const start = at + boundary.length + 2; // past CRLF
    const next = body.indexOf(boundary, start);
    if (next < 0) break;
    const part = body.subarray(start, next - 2);
    const split = part.indexOf("\r\n\r\n");
    if (split >= 0) {
      const head = part.subarray(0, split).toString("utf8");
      const data = part.subarray(split + 4);
      const name = /name="([^"]*)"/i.exec(head)?.[1] ?? "";
      const filename = /filename="([^"]*)"/i.exec(head)?.[1];
      const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1] ?? "";
      if (filename !== undefined) {
        file = {
          fields,
          fileField: name,
          filename,
          contentType: type.trim(),
          size: data.length,
          bytes: Buffer.from(data),
        };
      } else fields[name] = data.toString("utf8");
    }
    at = next;
  }
  return file;
}

interface PromptState {
  id: string;
  polls: number;
  outcome: ComfyOutcome;
  workflow: Record<string, unknown>;
  number: number;
  /** The script's queue and running polls as they were when the prompt came in. */
  queued: number[];
  runningPolls: number;
}

export async function startComfyFake(name = "comfy"): Promise<ComfyFake> {
  const fake: ComfyFake = {
    base: "",
    close: async () => {},
    name,
    script: freshScript(),
    requests: [],
    prompts: [],
    uploads: [],
    queueDeletes: [],
    interrupts: [],
    frees: [],
    release(outcome = { kind: "done" }) {
      let ended = 0;
      for (const s of states.values())
        if (s.outcome.kind === "running") {
          // It has been running all along: its next poll finds it ended.
          s.outcome = outcome;
          s.runningPolls = Math.max(0, s.polls - s.queued.length);
          ended += 1;
        }
      return ended;
    },
    reset() {
      fake.script = freshScript();
      for (const list of [
        fake.prompts,
        fake.uploads,
        fake.queueDeletes,
        fake.interrupts,
        fake.frees,
      ])
        list.length = 0;
      fake.requests.length = 0;
    },
  };
  const states = new Map<string, PromptState>();
  let counter = 0;

  const json = (res: ServerResponse, status: number, body: unknown) => {
    res.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(body));
  };
  const empty = (res: ServerResponse) => res.writeHead(200, { "Content-Length": "0" }).end();

  const phaseOf = (s: PromptState): "queued" | "running" | "final" => {
    if (s.outcome.kind === "running") return s.polls <= s.queued.length ? "queued" : "running";
    if (s.polls <= s.queued.length) return "queued";
    if (s.polls <= s.queued.length + s.runningPolls) return "running";
    return "final";
  };

  const entryOf = (s: PromptState): Record<string, unknown> => {
    const prompt = [s.number, s.id, s.workflow, { client_id: "x" }, Object.keys(s.workflow)];
    if (s.outcome.kind === "error") {
      const messages = s.outcome.messages ?? [
        ["execution_start", { prompt_id: s.id, timestamp: Date.now() }],
        [
          "execution_error",
          {
            prompt_id: s.id,
            node_id: s.outcome.nodeId ?? "3",
            node_type: "KSampler",
            exception_message: s.outcome.exception ?? OOM_MESSAGE,
            exception_type: "torch.OutOfMemoryError",
          },
        ],
      ];
      return { prompt, outputs: {}, status: { status_str: "error", completed: false, messages } };
    }
    const outputs = s.outcome.kind === "done" ? (s.outcome.outputs ?? defaultOutputs()) : {};
    return {
      prompt,
      outputs,
      status: {
        status_str: "success",
        completed: true,
        messages: [["execution_success", { prompt_id: s.id }]],
      },
    };
  };

  const server: Server = createServer(async (req, res) => {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Access-Control-Allow-Headers", "Content-Type");
    res.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const method = req.method ?? "GET";
    fake.requests.push({ method, path: url.pathname, query: url.search, headers: req.headers });
    if (method === "OPTIONS") {
      res.writeHead(204).end();
      return;
    }
    const body = await readBody(req);
    const key = `${method} ${url.pathname}`;
    const failure = fake.script.failures.find((f) => f.count > 0 && f.match.test(key));
    if (failure) {
      failure.count -= 1;
      if (failure.status === undefined) {
        req.socket.destroy();
        return;
      }
      res
        .writeHead(failure.status, { "Content-Type": "text/plain" })
        .end(`${failure.status} Bad Gateway`);
      return;
    }
    const parsed = (): unknown => {
      try {
        return body.length ? JSON.parse(body.toString("utf8")) : {};
      } catch {
        return undefined;
      }
    };

    if (method === "GET" && url.pathname === "/system_stats") {
      const hold = fake.script.statsHold;
      if (hold) await hold;
      const { vram } = fake.script;
      if (fake.script.statsStatus !== 200)
        return json(res, fake.script.statsStatus, { error: "unauthorized" });
      return json(res, 200, {
        system: { os: "posix", comfyui_version: "0.3.64" },
        devices: [{ name: "cuda:0", type: "cuda", vram_total: vram.total, vram_free: vram.free }],
      });
    }
    if (method === "POST" && url.pathname === "/free") {
      fake.frees.push(parsed());
      return empty(res);
    }
    if (method === "POST" && url.pathname === "/prompt") {
      const b = parsed() as ComfyFake["prompts"][number]["body"] | undefined;
      if (!b) {
        res
          .writeHead(500, { "Content-Type": "text/plain" })
          .end("500 Internal Server Error\n\nServer got itself in trouble");
        return;
      }
      counter += 1;
      if (fake.script.refusal)
        return json(res, fake.script.refusal.status, fake.script.refusal.body);
      const id = `${fake.script.promptIdPrefix}${counter}`;
      const outcomes = fake.script.outcomes;
      const outcome = outcomes[Math.min(fake.prompts.length, outcomes.length - 1)] ?? {
        kind: "done",
      };
      fake.prompts.push({ id, body: b });
      states.set(id, {
        id,
        polls: 0,
        outcome,
        workflow: b.prompt,
        number: counter,
        queued: [...fake.script.queued],
        runningPolls: fake.script.runningPolls,
      });
      return json(res, 200, { prompt_id: id, number: counter, node_errors: {} });
    }
    const history = /^\/history\/(.+)$/.exec(url.pathname);
    if (method === "GET" && history) {
      const id = decodeURIComponent(history[1]);
      const s = states.get(id);
      if (!s) return json(res, 200, {});
      s.polls += 1;
      return json(res, 200, phaseOf(s) === "final" ? { [id]: entryOf(s) } : {});
    }
    if (method === "GET" && url.pathname === "/queue") {
      const running: unknown[] = [];
      const pending: unknown[] = [];
      for (const s of states.values()) {
        const phase = phaseOf(s);
        if (phase === "running") running.push([s.number, s.id, s.workflow, {}, []]);
        if (phase === "queued") {
          const position = s.queued[Math.max(0, s.polls - 1)] ?? 0;
          for (let i = 0; i < position; i++) pending.push([1000 + i, `other-${i}`, {}, {}, []]);
          pending.push([s.number, s.id, s.workflow, {}, []]);
        }
      }
      return json(res, 200, { queue_running: running, queue_pending: pending });
    }
    if (method === "POST" && url.pathname === "/queue") {
      const b = parsed() as { delete?: string[] } | undefined;
      const ids = Array.isArray(b?.delete) ? b!.delete : [];
      fake.queueDeletes.push(ids);
      for (const id of ids) states.delete(id);
      return empty(res);
    }
    if (method === "POST" && url.pathname === "/interrupt") {
      fake.interrupts.push(parsed());
      return empty(res);
    }
    if (method === "POST" && url.pathname === "/upload/image") {
      const upload = parseMultipart(body, String(req.headers["content-type"] ?? ""));
      if (!upload) return res.writeHead(400).end();
      fake.uploads.push(upload);
      if (fake.script.uploadStatus !== 200)
        return json(res, fake.script.uploadStatus, { error: "disk full" });
      return json(res, 200, {
        name: upload.filename,
        subfolder: "",
        type: upload.fields.type ?? "input",
      });
    }
    if (method === "GET" && url.pathname === "/view") {
      const filename = url.searchParams.get("filename") ?? "";
      if (filename.includes("..")) return res.writeHead(400).end();
      res.writeHead(200, { "Content-Type": "image/png" }).end(VIEW_PNG);
      return;
    }
    json(res, 404, { error: "not found" });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as AddressInfo).port;
  fake.base = `http://127.0.0.1:${port}`;
  fake.close = () =>
    new Promise<void>((resolve) => {
      server.closeAllConnections?.();
      server.close(() => resolve());
    });
  return fake;
}
