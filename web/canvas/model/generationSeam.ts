// The one place where node generation meets the store. The store's `runNode`, `stopNode` and
// `resumePendingTasks`, the capability questions the editing actions ask, and the stored
// instance pool all go through this registry; the generation services register their own
// implementations here without touching store code. The defaults are the honest answers of a
// build that cannot generate anything yet.
import type { CanvasNode } from "./records";

export type RefKind = "image" | "video" | "audio" | "text";

export interface RefCapability {
  on: boolean;
  max: number;
}

export interface RunContext {
  projectId?: string;
  canvasId?: string;
}

export interface PoolInstance {
  providerId: string;
  instanceId: string;
  name: string;
  baseUrl: string;
}

/** What the seam may call on the store; kept structural so that this module needs no store import. */
export interface SeamStore {
  getState(): {
    activeProjectId: string | null;
    projects: { id: string; activeCanvasId: string }[];
    nodeTaskMap: Record<string, unknown>;
    clearNodeTask(nodeId: string, projectId?: string | null): void;
    updateNode(nodeId: string, patch: Partial<CanvasNode>, target?: RunContext): void;
  };
}

export interface GenerationSeam {
  /** Runs one node; settles when the run has ended, with its final status in the store. */
  runNode(store: SeamStore, nodeId: string, options?: RunContext): Promise<void>;
  stopNode(store: SeamStore, nodeId: string): void;
  resumePendingTasks(store: SeamStore, projectId?: string): Promise<void>;
  refCapability(modelId: string | null | undefined, kind: RefKind): RefCapability;
  hasCapability(modelId: string | null | undefined, capability: string): boolean;
  modelProviderName(modelId: string | null | undefined): string;
  /** The model's own short name, if the catalogue gives it one. */
  modelAlias(modelId: string | null | undefined): string | undefined;
  /** The instance pool as stored: read when the store is created and when a loader registers. */
  loadInstancePool(): PoolInstance[];
}

export const RUN_NOT_CONNECTED = "节点生成尚未接入";

// Page-lifetime registries of node execution: the abort controller of each running node, the
// promise of each run under way, and the remote tasks being resumed. They live beside the
// store, not in it, since they hold objects that no state change should copy. A project copied
// on disk keeps its node ids, so every entry is keyed by the project as well as the node: a run
// in one project never blocks, joins or stops the same node in the copy.
export const runControllers = new Map<string, AbortController>();
export const runsUnderWay = new Map<string, Promise<void>>();
export const resumingPrompts = new Set<string>();

/** The key of a node's run, controller and remote task: its project and its id. */
export function runKey(projectId: string | null | undefined, nodeId: string): string {
  return `${projectId ?? ""}/${nodeId}`;
}

/** Whether a run or a resumption of the node is under way in the project. */
export function isRunUnderWay(projectId: string | null | undefined, nodeId: string): boolean {
  const key = runKey(projectId, nodeId);
  return runsUnderWay.has(key) || runControllers.has(key);
}

/** The run context: the given ids, else the active project and its active canvas. */
export function runContext(store: SeamStore, options?: RunContext): RunContext {
  const s = store.getState();
  const projectId = options?.projectId ?? s.activeProjectId ?? undefined;
  const project = s.projects.find((p) => p.id === projectId);
  return { projectId, canvasId: options?.canvasId ?? project?.activeCanvasId };
}

const DEFAULTS: GenerationSeam = {
  async runNode(store, nodeId, options) {
    // Never "succeeded": callers such as the studio's run queue read the status afterwards.
    store
      .getState()
      .updateNode(
        nodeId,
        { status: "failed", error: RUN_NOT_CONNECTED, progress: null, queuePosition: null },
        runContext(store, options),
      );
  },
  stopNode(store, nodeId) {
    const key = runKey(store.getState().activeProjectId, nodeId);
    runControllers.get(key)?.abort();
    runControllers.delete(key);
    runsUnderWay.delete(key);
    const s = store.getState();
    s.clearNodeTask(nodeId);
    s.updateNode(nodeId, { status: "idle", progress: null, queuePosition: null });
  },
  async resumePendingTasks() {},
  refCapability: () => ({ on: false, max: 1 }),
  hasCapability: () => false,
  modelProviderName: () => "",
  modelAlias: () => undefined,
  loadInstancePool: () => [],
};

let current: GenerationSeam = { ...DEFAULTS };

type RegisterListener = (parts: Partial<GenerationSeam>) => void;
const listeners = new Set<RegisterListener>();

/** Calls the listener after every registration with the parts it replaced; answers its removal. */
export function onGenerationRegistered(listener: RegisterListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The implementations in force. */
export function generation(): GenerationSeam {
  return current;
}

/**
 * Replaces some implementations; answers a function that puts back the ones it replaced
 * (tests use it to leave the registry as they found it).
 */
export function registerGeneration(parts: Partial<GenerationSeam>): () => void {
  const before = current;
  current = { ...current, ...parts };
  for (const listener of listeners) listener(parts);
  return () => {
    current = { ...current };
    for (const key of Object.keys(parts) as (keyof GenerationSeam)[]) {
      (current as unknown as Record<string, unknown>)[key] = before[key];
    }
  };
}

export function refCapability(modelId: string | null | undefined, kind: RefKind): RefCapability {
  return current.refCapability(modelId, kind);
}

export function hasCapability(modelId: string | null | undefined, capability: string): boolean {
  return current.hasCapability(modelId, capability);
}

export function modelProviderName(modelId: string | null | undefined): string {
  return current.modelProviderName(modelId);
}

export function modelAlias(modelId: string | null | undefined): string | undefined {
  return current.modelAlias(modelId);
}
