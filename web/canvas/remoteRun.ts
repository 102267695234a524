// Running a node from the phone. The desktop listens for the data service's "remote-run" event
// and runs the node as its own; the phone asks for the run through the data channel and follows
// the node in the canvas file until the desktop has finished.
import { VIEW_ONLY_TEXTS } from "./model/actionTexts";
import { listen } from "../bridge/ipc";
import { flushAutosave, suspendAutosave } from "./autosave";
import { adoptDefaultFolderProjects } from "./dataLink";
import { useAppStore } from "./model/appStore";
import { reviveNode, saveNode, type Canvas, type CanvasNode } from "./model/records";
import { fsReadText, fsReadTextTagged, type HeldVersion } from "./storage/fileAccess";
import { holdRunFields } from "./storage/heldRunFields";
import { hasRemoteData, isDesktopShell } from "./storage/modeFlags";
import { normPath, projectPath } from "./storage/paths";
import { canvasFileOf } from "./storage/projectFormat";
import { remoteFetch } from "./storage/relayDataChannel";

export const REMOTE_POLL_MS = 3000;
export const REMOTE_RUN_LIMIT_MS = 900000;

export const REMOTE_RUN_TEXTS = {
  received: "[remote-run] 收到执行请求",
  failed: "[remote-run] 执行失败",
  listenFailed: "[remote-run] 监听注册失败",
  unknownNode: "[remote-run] 电脑端找不到该节点，未执行",
  nodeMissing: "电脑端找不到该节点，请稍后重试",
  refused: (status: number) => `电脑拒绝了执行请求（HTTP ${status}）`,
  timeout: "远程执行超时（超过 15 分钟），请回电脑查看",
  remoteFailed: "远程执行失败",
  flushFailed: "[remote-run] 执行前保存失败",
};

const text = (v: unknown) => (typeof v === "string" ? v : v == null ? "" : String(v));

function findNode(projectId: string, canvasId: string, nodeId: string): CanvasNode | undefined {
  const p = useAppStore.getState().projects.find((x) => x.id === projectId);
  return p?.canvases.find((c) => c.id === canvasId)?.nodes.find((n) => n.id === nodeId);
}

/**
 * The version of the canvas file a run's polls last read: named at the next poll, an unchanged
 * file is not sent again through the relay.
 */
interface HeldRead {
  version: HeldVersion | null;
}

async function readCanvasFile(
  dir: string,
  canvasId: string,
  held?: HeldRead,
): Promise<{ nodes?: unknown[] } | null> {
  try {
    const path = projectPath(dir, canvasFileOf(canvasId));
    let text: string;
    if (held) {
      const read = await fsReadTextTagged(path, held.version);
      held.version = read.tag ? { text: read.text, tag: read.tag } : null;
      text = read.text;
    } else text = await fsReadText(path);
    const value = JSON.parse(text);
    return value && typeof value === "object" ? value : null;
  } catch {
    return null;
  }
}

/**
 * The canvas as the phone left it: changed files are read back, and when this side holds
 * unsaved edits on that canvas, the one node is taken from the file, so the phone's prompt runs.
 */
async function bringInPhoneEdits(projectId: string, canvasId: string, nodeId: string) {
  const store = useAppStore.getState();
  await store.reloadFromDisk(projectId);
  const dir = useAppStore.getState().projectDirs[projectId];
  if (!dir) return;
  const file = await readCanvasFile(dir, canvasId);
  const stored = file?.nodes?.find((n) => (n as { id?: unknown })?.id === nodeId);
  const fromDisk = stored ? reviveNode(stored) : null;
  const here = findNode(projectId, canvasId, nodeId);
  if (!fromDisk) return;
  if (here && JSON.stringify(saveNode(here)) === JSON.stringify(saveNode(fromDisk))) return;
  // The phone's edits are the other side's: no undo step, and undo leaves them.
  useAppStore.getState().applyUnrecorded(() =>
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) =>
        p.id !== projectId
          ? p
          : {
              ...p,
              canvases: p.canvases.map((c) => {
                if (c.id !== canvasId) return c;
                const has = c.nodes.some((n) => n.id === nodeId);
                const nodes = has
                  ? c.nodes.map((n) =>
                      n.id === nodeId ? { ...fromDisk, selected: n.selected } : n,
                    )
                  : [...c.nodes, fromDisk];
                return { ...c, nodes };
              }),
            },
      ),
    })),
  );
}

async function handleRemoteRun(payload: unknown): Promise<void> {
  const p = (payload ?? {}) as Record<string, unknown>;
  const projectId = text(p.projectId);
  const canvasId = text(p.canvasId);
  const nodeId = text(p.nodeId);
  if (!projectId || !canvasId || !nodeId) return;
  console.info(REMOTE_RUN_TEXTS.received, { projectId, canvasId, nodeId });
  try {
    if (!useAppStore.getState().projects.some((x) => x.id === projectId))
      await adoptDefaultFolderProjects();
    await bringInPhoneEdits(projectId, canvasId, nodeId);
    // Nothing is written for a node the desktop does not have: the phone sees it missing.
    if (!findNode(projectId, canvasId, nodeId)) {
      console.warn(REMOTE_RUN_TEXTS.unknownNode, { projectId, canvasId, nodeId });
      return;
    }
    await useAppStore.getState().runNode(nodeId, { projectId, canvasId });
  } catch (error) {
    console.warn(REMOTE_RUN_TEXTS.failed, error);
  }
}

let listening: Promise<() => void> | null = null;

/** Desktop: starts listening for the phone's run requests, once per page. */
export function listenRemoteRun(): () => void {
  if (!isDesktopShell) return () => {};
  if (!listening) {
    listening = listen("remote-run", (payload) => void handleRemoteRun(payload));
    listening.catch((error: unknown) => {
      console.warn(REMOTE_RUN_TEXTS.listenFailed, error);
      listening = null;
    });
  }
  const mine = listening;
  return () => {
    if (listening !== mine) return;
    listening = null;
    void mine.then((u) => u()).catch(() => {});
  };
}

export function isRemoteRunMode(): boolean {
  return hasRemoteData();
}

// ---- the phone's side ----

const handles = new Map<string, { stopped: boolean; wake: () => void }>();

export function stopRemoteNode(nodeId: string): void {
  const h = handles.get(nodeId);
  if (!h) return;
  h.stopped = true;
  h.wake();
}

async function refusalText(res: Response): Promise<string> {
  const body = await res.text().catch(() => "");
  try {
    const parsed = JSON.parse(body) as { error?: unknown };
    if (typeof parsed?.error === "string" && parsed.error) return parsed.error;
  } catch {
    // not JSON: the body itself
  }
  return body.trim() || REMOTE_RUN_TEXTS.refused(res.status);
}

type Polled = { status: string; node: Record<string, unknown> } | "missing" | null;

async function poll(
  dir: string,
  canvasId: string,
  nodeId: string,
  held: HeldRead,
): Promise<{ got: Polled; file: unknown }> {
  const file = await readCanvasFile(dir, canvasId, held);
  if (!file || !Array.isArray(file.nodes)) return { got: null, file: null };
  const node = file.nodes.find((n) => (n as { id?: unknown })?.id === nodeId) as
    Record<string, unknown> | undefined;
  if (!node) return { got: "missing", file };
  return { got: { status: text(node.status), node }, file };
}

const outputText = (v: unknown) => (v === undefined || v === null ? null : JSON.stringify(v));

/** Phone: runs a node of the active canvas on the desktop and follows it to its end. */
export async function runRemoteNode(nodeId: string): Promise<void> {
  const s0 = useAppStore.getState();
  const project = s0.getActiveProject();
  const canvas0 = s0.getActiveCanvas();
  const node0 = canvas0?.nodes.find((n) => n.id === nodeId);
  if (!project || !canvas0 || !node0 || handles.has(nodeId)) return;
  if (s0.viewOnlyProjects[project.id]) return s0.showToast(VIEW_ONLY_TEXTS.reason);
  const projectId = project.id;
  const canvasId = canvas0.id;
  const target = { projectId, canvasId };
  const dir = s0.projectDirs[projectId] ?? `remote:${projectId}`;

  const handle = { stopped: false, wake: () => {} };
  handles.set(nodeId, handle);
  let seen = false;
  let followed: Canvas | null = null;
  const canvasNow = () =>
    useAppStore
      .getState()
      .projects.find((p) => p.id === projectId)
      ?.canvases.find((c) => c.id === canvasId) ?? null;
  // What the follow shows of the node is the phone's view of the desktop's run: never written
  // over the run fields the desktop's file holds.
  const update = (patch: Partial<CanvasNode>) => {
    useAppStore.getState().updateNode(nodeId, patch, target);
    followed = canvasNow();
    const node = findNode(projectId, canvasId, nodeId);
    if (node) holdRunFields(normPath(dir), canvasId, node);
  };
  const sleep = (ms: number) =>
    new Promise<void>((ok) => {
      const t = setTimeout(ok, ms);
      handle.wake = () => {
        clearTimeout(t);
        ok();
      };
    });
  // The desktop reads the node from the file: it must hold what the phone shows, also while
  // another follow holds the autosave back.
  await flushAutosave({ whileSuspended: true }).catch((error: unknown) =>
    console.warn(REMOTE_RUN_TEXTS.flushFailed, error),
  );
  suspendAutosave(true);
  try {
    const saved = canvasNow();
    const before = findNode(projectId, canvasId, nodeId) ?? node0;
    const rememberedOutput = outputText(before.output);
    const rememberedError = before.error ?? null;
    // The output and error stay: the canvas is saved with them while it is followed.
    update({ status: "running", startedAt: Date.now() });
    const res = await remoteFetch(`/v1/projects/${encodeURIComponent(projectId)}/run`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ canvasId, nodeId }),
    });
    if (res.status < 200 || res.status > 299) throw new Error(await refusalText(res));
    const accepted = Date.now();
    let last: { node: Record<string, unknown>; file: unknown } | null = null;
    const held: HeldRead = { version: null };
    for (;;) {
      await sleep(REMOTE_POLL_MS);
      if (handle.stopped) return;
      if (Date.now() - accepted > REMOTE_RUN_LIMIT_MS) throw new Error(REMOTE_RUN_TEXTS.timeout);
      const { got, file } = await poll(dir, canvasId, nodeId, held);
      if (got === "missing") throw new Error(REMOTE_RUN_TEXTS.nodeMissing);
      if (!got) continue;
      const done = got.status === "succeeded" || got.status === "failed";
      if (!done) {
        seen = true;
        continue;
      }
      const changed =
        outputText(got.node.output) !== rememberedOutput ||
        (got.node.error ?? null) !== rememberedError;
      if (seen || changed) {
        last = { node: got.node, file };
        break;
      }
    }
    if (handle.stopped) return;
    const d = last.node;
    const patch: Partial<CanvasNode> = {
      status: d.status === "succeeded" ? "succeeded" : "failed",
      output: (d.output ?? null) as CanvasNode["output"],
      error: (d.error ?? null) as string | null,
      progress: null,
      queuePosition: null,
    } as Partial<CanvasNode>;
    if (Array.isArray(d.artifacts)) patch.artifacts = d.artifacts as CanvasNode["artifacts"];
    const mine = findNode(projectId, canvasId, nodeId);
    if (d.type === "text" && typeof d.output === "string" && mine)
      patch.params = { ...(mine.params ?? {}), text: d.output };
    // Nothing else changed here meanwhile: the desktop's file becomes the canvas as it is.
    if (saved && canvasNow() === followed) {
      useAppStore.getState().applyUnrecorded(() =>
        useAppStore.setState((s) => ({
          projects: s.projects.map((p) =>
            p.id !== projectId
              ? p
              : { ...p, canvases: p.canvases.map((c) => (c.id === canvasId ? saved : c)) },
          ),
        })),
      );
      if (await useAppStore.getState().reloadFromDisk(projectId)) {
        const reloaded = findNode(projectId, canvasId, nodeId);
        if (reloaded && reloaded.status === patch.status) return;
      }
    }
    update(patch);
  } catch (error) {
    if (!handle.stopped)
      update({
        status: "failed",
        error: (error as Error)?.message || REMOTE_RUN_TEXTS.remoteFailed,
      });
  } finally {
    handles.delete(nodeId);
    // A stopped run ends idle with what the node held: its output is still in the file.
    if (handle.stopped) update({ status: "idle" });
    suspendAutosave(false);
  }
}
