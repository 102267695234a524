// Xiangongyun's management API behind the proxy, with state: instances (raw records, with or
// without address fields), GPU stock that can appear after some passes, deployments that walk
// "deploying" with progress to "running" or an end state, scripted refusals and a dropped
// answer after the machine was made. Fetch handler, so unit, browser and real-program tests
// share it.
import { jsonResponse, type FetchHandler } from "./proxyRouter";

type Rec = Record<string, unknown>;

export interface XgyGpuStock {
  gpu_model: string;
  name?: string;
  gpu_memory?: number;
  price_per_hour?: number;
  available: number;
  /** The stock shows as `available` only from this listing on (1 = the first). */
  fromPass?: number;
}

/** One answer of a deploy: made (the default), an HTTP answer, or made with the answer lost. */
export type XgyDeployReply =
  { kind: "ok" } | { kind: "answer"; status: number; body: unknown } | { kind: "dropAfterMade" };

export interface XgyFakeState {
  token: string;
  /** Every call answers this status (401/403 for a bad token). */
  denyStatus: number | null;
  instances: Rec[];
  balance: unknown;
  gpus: XgyGpuStock[];
  gpuPasses: number;
  /** Replies by deploy order; the last repeats. */
  deployReplies: XgyDeployReply[];
  deploys: Rec[];
  /** Raw states a new instance walks through, one per detail read; the last one stays. */
  bootStates: Array<{ status: string; progress?: number }>;
  /** The ComfyUI address a new instance answers (a fake's base). */
  newInstanceUrl: string | null;
  powered: Array<{ id: string; on: boolean }>;
  destroyed: string[];
  gpuFailure: { status: number; body: unknown } | null;
  calls: Array<{ method: string; path: string }>;
}

export interface XgyFake {
  handle: FetchHandler;
  state: XgyFakeState;
}

export function xgyFake(init: Partial<XgyFakeState> = {}): XgyFake {
  const state: XgyFakeState = {
    token: "xgy-token",
    denyStatus: null,
    instances: [],
    balance: 88.5,
    gpus: [],
    gpuPasses: 0,
    deployReplies: [{ kind: "ok" }],
    deploys: [],
    bootStates: [{ status: "deploying", progress: 40 }, { status: "running" }],
    newInstanceUrl: null,
    powered: [],
    destroyed: [],
    gpuFailure: null,
    calls: [],
    ...init,
  };
  const walks = new Map<string, number>();
  let made = 0;
  const ok = (data: unknown) => jsonResponse(200, { success: true, code: 200, data });

  const handle: FetchHandler = async (req) => {
    const url = new URL(req.url);
    const path = url.pathname.replace(/^\/api\/v1\/proxy\/[^/]+/, "");
    state.calls.push({ method: req.method, path });
    if (req.headers.get("authorization") !== `Bearer ${state.token}`)
      return jsonResponse(401, { success: false, msg: "unauthorized" });
    if (state.denyStatus) return jsonResponse(state.denyStatus, { success: false, msg: "denied" });
    let body: Rec = {};
    try {
      body = req.method === "POST" ? ((await req.json()) as Rec) : {};
    } catch {
      body = {};
    }
    const find = (id: unknown) => state.instances.find((i) => i.id === id);

    if (req.method === "GET" && path === "/open/instances") return ok({ list: state.instances });
    if (req.method === "GET" && path === "/open/balance") return ok({ balance: state.balance });
    if (req.method === "GET" && path === "/open/gpus") {
      if (state.gpuFailure) return jsonResponse(state.gpuFailure.status, state.gpuFailure.body);
      state.gpuPasses += 1;
      return ok({
        list: state.gpus.map(({ fromPass, available, ...g }) => ({
          ...g,
          data_centers: [
            { data_center_id: 1, available: state.gpuPasses >= (fromPass ?? 1) ? available : 0 },
          ],
        })),
      });
    }
    const detail = /^\/open\/instance\/([^/]+)$/.exec(path);
    if (req.method === "GET" && detail) {
      const id = decodeURIComponent(detail[1]);
      const inst = find(id);
      if (!inst) return jsonResponse(404, { success: false, msg: "实例不存在" });
      if (walks.has(id)) {
        const step = Math.min(walks.get(id)!, state.bootStates.length - 1);
        walks.set(id, step + 1);
        Object.assign(inst, state.bootStates[step]);
      }
      return ok(inst);
    }
    if (req.method === "POST" && path === "/open/instance/deploy") {
      state.deploys.push(body);
      const reply =
        state.deployReplies.length > 1
          ? state.deployReplies.shift()!
          : (state.deployReplies[0] ?? { kind: "ok" });
      if (reply.kind === "answer") return jsonResponse(reply.status, reply.body);
      const id = `xgy${++made}new`;
      state.instances.push({
        id,
        name: body.name,
        status: "deploying",
        progress: 0,
        ...(state.newInstanceUrl ? { url: state.newInstanceUrl } : {}),
      });
      walks.set(id, 0);
      if (reply.kind === "dropAfterMade") throw new TypeError("Failed to fetch");
      return ok({ id });
    }
    if (
      req.method === "POST" &&
      (path === "/open/instance/boot" || path === "/open/instance/shutdown_release_gpu")
    ) {
      const on = path.endsWith("boot");
      const inst = find(body.id);
      if (!inst) return jsonResponse(404, { success: false, msg: "实例不存在" });
      state.powered.push({ id: String(body.id), on });
      inst.status = on ? "running" : "stopped";
      return ok(null);
    }
    if (req.method === "POST" && path === "/open/instance/destroy") {
      const at = state.instances.findIndex((i) => i.id === body.id);
      if (at < 0) return jsonResponse(404, { success: false, msg: "实例不存在" });
      state.instances.splice(at, 1);
      state.destroyed.push(String(body.id));
      return ok(null);
    }
    return jsonResponse(404, { success: false, msg: `no route ${req.method} ${path}` });
  };
  return { handle, state };
}
