// Tests only: the desktop's project data service (its "/v1/" routes) over an in-memory disk, as
// the phone reaches it through the relay. Usable as the channel's `fetch` in unit tests
// (`window.__KELBO_REMOTE_DATA__ = { fetch: service.fetch }`) and behind `page.route` in the
// browser. It can answer 503 as an unreachable desktop does, answer slowly, and let a test change
// a file "from the desktop" between two requests.
import type { Route } from "playwright-core";
import { MemoryDisk, normalize } from "./memoryDisk";

export interface ServedProject {
  id: string;
  name: string;
  dir: string;
  updatedAt: number;
}

export interface ServiceRequest {
  method: string;
  /** The route with its query, e.g. "/v1/projects/p1/file?path=project.json". */
  path: string;
  body?: Uint8Array;
  headers?: Record<string, string>;
}

export interface ServiceAnswer {
  status: number;
  headers: Record<string, string>;
  body: Uint8Array;
}

export interface SeenServiceRequest {
  method: string;
  route: string;
  projectId?: string;
  rel?: string;
  status: number;
}

const encoder = new TextEncoder();
const JSON_TYPE = "application/json; charset=utf-8";
const TEXT_TYPE = "text/plain; charset=utf-8";
/** The service's answer to a write under a project folder that is gone. */
export const PROJECT_FOLDER_GONE = "项目文件夹不存在（可能已被移动或删除），未保存";

/** The service's answer to a conditional PUT whose file changed since it was read. */
export const FILE_CHANGED = "文件已被另一端修改，未写入";

function answer(
  status: number,
  type: string,
  body: Uint8Array | string,
  extra = {},
): ServiceAnswer {
  const bytes = typeof body === "string" ? encoder.encode(body) : body;
  return {
    status,
    headers: { "Content-Type": type, "Content-Length": String(bytes.length), ...extra },
    body: bytes,
  };
}
const json = (status: number, value: unknown) => answer(status, JSON_TYPE, JSON.stringify(value));
const error = (status: number, text: string) => json(status, { error: text });
const empty = () => answer(204, TEXT_TYPE, "");

// The service refuses what could leave the folder: "\", ":", NUL and "." or ".." segments.
function resolve(dir: string, rel: string): string | null {
  if (/[\\:\0]/.test(rel)) return null;
  const pieces = rel.split("/");
  if (pieces.some((p) => p === "." || p === "..")) return null;
  return normalize([dir, ...pieces.filter(Boolean)].join("/"));
}

export interface FakeDataServiceOptions {
  disk?: MemoryDisk;
  projects?: ServedProject[];
  /** Where projects made on the phone go; null answers the service's "no default folder" error. */
  defaultDir?: string | null;
}

export function createFakeDataService(options: FakeDataServiceOptions = {}) {
  const disk = options.disk ?? new MemoryDisk();
  const projects: ServedProject[] = [...(options.projects ?? [])];
  let defaultDir = options.defaultDir ?? null;
  const seen: SeenServiceRequest[] = [];
  const runs: { projectId: string; canvasId: string; nodeId: string }[] = [];
  let unavailable = 0;
  let down = false;
  let delayMs = 0;
  type Hook = (req: SeenServiceRequest) => void | number | Promise<void | number>;
  let hook: Hook | null = null;
  let made = 0;

  const etagOf = (target: string) => {
    const tag = disk.tag(target);
    return tag === null ? {} : { ETag: `"${tag}"` };
  };

  // The service's PUT: under its per-path lock (here: one synchronous step) the file is replaced
  // only when it is still at the version `If-Match` names, or absent for `If-None-Match: *`;
  // otherwise 412 with the file's current ETag and nothing written. No condition: as before.
  function atomicPut(
    target: string,
    body: Uint8Array,
    headers: Record<string, string> = {},
  ): ServiceAnswer {
    const header = (name: string) =>
      Object.entries(headers).find(([k]) => k.toLowerCase() === name)?.[1];
    const ifMatch = header("if-match");
    const ifNoneMatch = header("if-none-match");
    let expected: string | null | undefined;
    if (ifNoneMatch?.trim() === "*") expected = null;
    else if (ifMatch !== undefined) expected = ifMatch.trim().replace(/^"(.*)"$/, "$1");
    let out: { written: boolean; tag: string | null };
    try {
      out = disk.replaceIf(target, body, expected, { backup: true, makeFolders: true });
    } catch (e) {
      return error(500, `写临时文件失败：${String(e)}`);
    }
    if (!out.written)
      return answer(412, JSON_TYPE, JSON.stringify({ error: FILE_CHANGED }), etagOf(target));
    return answer(204, TEXT_TYPE, "", etagOf(target));
  }

  function createProject(body: Uint8Array | undefined): ServiceAnswer {
    if (!defaultDir)
      return error(400, "电脑端未设置「手机新建项目」的默认位置（设置 → 手机远程控制）");
    let name = "";
    try {
      name = String(JSON.parse(new TextDecoder().decode(body ?? new Uint8Array())).name ?? "");
    } catch {
      // a body without a name makes an unnamed project
    }
    // eslint-disable-next-line no-control-regex -- strips control characters from a name, as the data service does
    name = name.replace(/[<>:/\\|?*"\u0000-\u001f]/g, "").trim() || "未命名项目";
    let dir = `${normalize(defaultDir)}/${name}`;
    for (let i = 0; disk.exists(dir); i++)
      dir = `${normalize(defaultDir)}/${name}-${i.toString(16)}`;
    const now = Date.now();
    const id = `${now.toString(16)}-${(made++).toString(16)}`;
    const canvasId = `${now.toString(16)}-${(made++).toString(16)}`;
    for (const kind of ["images", "video", "audio", "docs"])
      disk.mkdirp(`${dir}/assets/${canvasId}/${kind}`);
    disk.mkdirp(`${dir}/canvases`);
    disk.put(
      `${dir}/project.json`,
      JSON.stringify({
        activeCanvasId: canvasId,
        canvases: [{ file: `canvases/${canvasId}.json`, id: canvasId, name: "画布 1" }],
        createdAt: now,
        id,
        name,
        schemaVersion: 1,
        updatedAt: now,
      }),
    );
    disk.put(
      `${dir}/canvases/${canvasId}.json`,
      JSON.stringify({
        edges: [],
        groups: [],
        id: canvasId,
        name: "画布 1",
        nodes: [],
        schemaVersion: 1,
        viewport: { x: 0, y: 0, zoom: 1 },
        viewportSet: false,
      }),
    );
    projects.unshift({ id, name, dir, updatedAt: now });
    return json(200, { dir, id, name });
  }

  function route(req: ServiceRequest, seenReq: SeenServiceRequest): ServiceAnswer {
    const url = new URL(req.path, "http://service.invalid");
    const seg = url.pathname.split("/").filter(Boolean).map(decodeURIComponent);
    const method = req.method.toUpperCase();
    if (seg.length === 2 && seg[0] === "v1" && seg[1] === "health") return json(200, { ok: true });
    if (seg.length < 2 || seg[0] !== "v1" || seg[1] !== "projects") return error(404, "not found");
    if (seg.length === 2) {
      if (method === "GET")
        return json(200, {
          projects: projects.map(({ id, name, updatedAt }) => ({ id, name, updatedAt })),
        });
      if (method === "POST") return createProject(req.body);
      return error(400, "method not allowed");
    }
    if (seg.length === 3) return error(404, "not found");
    const [, , id, op] = seg;
    const rel = url.searchParams.get("path") ?? "";
    seenReq.projectId = id;
    seenReq.rel = rel;
    const project = projects.find((p) => p.id === id);
    if (op === "run") {
      if (method !== "POST") return error(400, "method not allowed");
      if (!project) return error(404, "project not found");
      let body: { canvasId?: unknown; nodeId?: unknown } = {};
      try {
        body = JSON.parse(new TextDecoder().decode(req.body ?? new Uint8Array()));
      } catch {
        // missing fields below
      }
      if (
        typeof body.canvasId !== "string" ||
        !body.canvasId.trim() ||
        typeof body.nodeId !== "string" ||
        !body.nodeId.trim()
      )
        return error(400, "缺少 canvasId 或 nodeId");
      runs.push({ projectId: id, canvasId: body.canvasId, nodeId: body.nodeId });
      return json(202, { accepted: true });
    }
    if (!project) return error(404, "project not found");
    const target = resolve(project.dir, rel);
    if (!target) return error(400, "bad path");
    // A write under a project folder needs that folder: one moved or deleted is never made again.
    const writes = (op === "file" && method === "PUT") || (op === "mkdir" && method === "POST");
    if (writes && !disk.isDir(normalize(project.dir))) return error(404, PROJECT_FOLDER_GONE);
    if (op === "file") {
      if (method === "GET") {
        // A reader that holds the current version (compared weakly), or asks for any, is told
        // 304 with no bytes.
        const held = Object.entries(req.headers ?? {}).find(
          ([k]) => k.toLowerCase() === "if-none-match",
        )?.[1];
        const tag = disk.tag(target);
        if (held !== undefined && tag !== null) {
          const names = held.split(",").map((t) => t.trim().replace(/^W\//, ""));
          if (names.includes("*") || names.includes(`"${tag}"`))
            return answer(304, TEXT_TYPE, "", etagOf(target));
        }
        try {
          return answer(
            200,
            target.endsWith(".json") ? JSON_TYPE : TEXT_TYPE,
            disk.read(target),
            etagOf(target),
          );
        } catch (e) {
          return error(404, `读取失败：${String(e)}`);
        }
      }
      if (method === "PUT") {
        if (target === normalize(project.dir))
          return error(500, "替换旧文件失败：Is a directory (os error 21)");
        return atomicPut(target, req.body ?? new Uint8Array(), req.headers);
      }
      if (method === "DELETE") {
        if (!disk.isFile(target))
          return error(404, `删除失败：No such file or directory (os error 2)`);
        disk.remove(target);
        return empty();
      }
      return error(400, "method not allowed");
    }
    if (op === "list" && method === "GET")
      return json(200, {
        entries: disk.isDir(target)
          ? disk.list(target).map((e) => {
              if (e.isDirectory) return e;
              const info = disk.stat(`${target}/${e.name}`);
              return { ...e, size: info.size, mtime: info.mtime, ctime: info.ctime };
            })
          : [],
      });
    if (op === "mkdir" && method === "POST") {
      try {
        disk.mkdirp(target);
        return empty();
      } catch (e) {
        return error(500, `建目录失败：${String(e)}`);
      }
    }
    if (op === "asset" && method === "GET") {
      let bytes: Uint8Array;
      try {
        bytes = disk.read(target);
      } catch (e) {
        return error(404, `读取素材失败：${String(e)}`);
      }
      const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers?.Range ?? req.headers?.range ?? "");
      const type = "application/octet-stream";
      if (!range || Number(range[1]) >= bytes.length)
        return answer(200, type, bytes, { "Accept-Ranges": "bytes" });
      const start = Number(range[1]);
      const end = Math.min(range[2] ? Number(range[2]) : bytes.length - 1, bytes.length - 1);
      return answer(206, type, bytes.slice(start, end + 1), {
        "Accept-Ranges": "bytes",
        "Content-Range": `bytes ${start}-${end}/${bytes.length}`,
      });
    }
    return error(404, "not found");
  }

  async function handle(req: ServiceRequest): Promise<ServiceAnswer> {
    const url = new URL(req.path, "http://service.invalid");
    const seenReq: SeenServiceRequest = {
      method: req.method.toUpperCase(),
      route: url.pathname,
      status: 0,
    };
    seen.push(seenReq);
    if (delayMs > 0) await new Promise((ok) => setTimeout(ok, delayMs));
    if (down || unavailable > 0) {
      if (unavailable > 0) unavailable--;
      seenReq.status = 503;
      return error(503, "数据服务未启动");
    }
    const forced = hook ? await hook(seenReq) : undefined;
    const out = typeof forced === "number" ? error(forced, "数据服务未启动") : route(req, seenReq);
    seenReq.status = out.status;
    return out;
  }

  async function bodyBytes(body: BodyInit | null | undefined): Promise<Uint8Array | undefined> {
    if (body === null || body === undefined) return undefined;
    if (typeof body === "string") return encoder.encode(body);
    if (body instanceof Uint8Array) return new Uint8Array(body);
    if (body instanceof ArrayBuffer) return new Uint8Array(body);
    return new Uint8Array(await new Response(body).arrayBuffer());
  }

  /** The channel's `fetch`: a route ("/v1/...") and fetch's options, answered as a Response. */
  async function fetch(path: string, init: RequestInit = {}): Promise<Response> {
    const out = await handle({
      method: init.method ?? "GET",
      path,
      body: await bodyBytes(init.body),
      headers: Object.fromEntries(new Headers(init.headers).entries()),
    });
    const noBody = out.status === 204 || out.status === 304;
    return new Response(noBody ? null : (out.body as BodyInit), {
      status: out.status,
      headers: out.headers,
    });
  }

  /** A `page.route` handler for requests under `base` (the relay data path); the ticket is dropped. */
  function routeHandler(base = "/relay/data") {
    return async (r: Route) => {
      const request = r.request();
      const url = new URL(request.url());
      url.searchParams.delete("ticket");
      const path = url.pathname.slice(url.pathname.indexOf(base) + base.length) + url.search;
      const body = request.postDataBuffer();
      const out = await handle({
        method: request.method(),
        path,
        body: body ? new Uint8Array(body) : undefined,
        headers: await request.allHeaders(),
      });
      await r.fulfill({ status: out.status, headers: out.headers, body: Buffer.from(out.body) });
    };
  }

  return {
    disk,
    projects,
    /** Every request, in order, with the status it got. */
    seen,
    runs,
    handle,
    fetch,
    routeHandler,
    setDefaultDir(dir: string | null) {
      defaultDir = dir;
    },
    /** The next `count` requests get 503, as when the desktop cannot be reached. */
    failNext(count = 1) {
      unavailable += count;
    },
    /** Every request gets 503 until `up`. */
    goDown() {
      down = true;
    },
    up() {
      down = false;
      unavailable = 0;
    },
    delay(ms: number) {
      delayMs = ms;
    },
    /**
     * Runs before each request is served: the place to change a file "from the desktop". A
     * status it answers is given to that request instead (the service unreachable).
     */
    beforeRequest(fn: Hook | null) {
      hook = fn;
    },
    /** A write of the desktop itself into a served project, as its page would make it. */
    desktopWrite(projectId: string, rel: string, text: string) {
      const project = projects.find((p) => p.id === projectId);
      if (!project) throw new Error(`no project ${projectId}`);
      disk.put(`${normalize(project.dir)}/${rel}`, text);
    },
  };
}
