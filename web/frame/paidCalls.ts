// The paid calls under way whose answer only this page can take: a studio text call, a node's
// run before its task is recorded for resuming. Closing the program would throw such an answer
// away, so the close flow asks first; when the user closes anyway, what was lost is written
// down and named on its node, shot or step after the next start.
import { readText, writeText } from "./storage";

export interface PaidCall {
  projectId: string | null;
  /** "node": a canvas node's run; "studio": one of the studio's text features. */
  kind: "node" | "studio";
  canvasId?: string;
  nodeId?: string;
  feature?: string;
  /** What the user calls it ("重新生成剧本"), for the note after a restart. */
  label?: string;
  /** The episode a studio step writes for, when it is one episode's. */
  episodeId?: string | null;
}

const LOST_CALLS_KEY = "kelbo.lostCalls";
/** Kept lost calls older than this are no longer named (the project was not opened since). */
const LOST_KEEP_MS = 30 * 24 * 3600 * 1000;

const calls = new Map<number, PaidCall>();
// Calls whose task the provider accepted and the project has written down: a close does not
// lose them (the next start follows them to their end), though they are still under way.
const followed = new Set<number>();
let nextId = 0;
const idleWaiters = new Set<() => void>();

export interface PaidCallHandle {
  (): void;
  /** The task is written down for resuming: a close from now on keeps it. */
  followed: () => void;
}

/** A call begins; the answer ends it. */
export function beginPaidCall(call: PaidCall): PaidCallHandle {
  // running the step again is the user's answer to its note
  if (call.kind === "studio" && call.projectId && call.feature)
    dismissLostStep(call.projectId, call.feature, call.episodeId);
  const id = ++nextId;
  calls.set(id, call);
  const end = () => {
    followed.delete(id);
    if (!calls.delete(id) || calls.size > 0) return;
    for (const wake of [...idleWaiters]) wake();
    idleWaiters.clear();
  };
  return Object.assign(end, {
    followed: () => void (calls.has(id) && followed.add(id)),
  });
}

/** Every call under way, those a close keeps included. */
export const paidCallsInFlight = (): number => calls.size;
/** The calls under way whose answer a close would throw away. */
export const paidCallsAtRisk = (): number => calls.size - followed.size;

/** Settles once no paid call is under way. */
export function whenNoPaidCalls(): Promise<void> {
  if (calls.size === 0) return Promise.resolve();
  return new Promise((resolve) => idleWaiters.add(resolve));
}

interface LostEntry extends PaidCall {
  at: number;
}

function readLost(): LostEntry[] {
  try {
    const list = JSON.parse(readText(LOST_CALLS_KEY) ?? "[]") as unknown;
    return Array.isArray(list)
      ? (list as LostEntry[]).filter((e) => e && typeof e === "object")
      : [];
  } catch {
    return [];
  }
}

type LostListener = (lost: PaidCall[]) => void;
const lostListeners = new Set<LostListener>();

/**
 * Told when the user closes anyway, before the last save: a part of the page marks what it
 * loses in its own records, which that save then writes.
 */
export function onPaidCallsLost(listener: LostListener): () => void {
  lostListeners.add(listener);
  return () => void lostListeners.delete(listener);
}

/** The user closes anyway: every call under way is written down as lost (synchronously). */
export function recordLostCalls(now = Date.now()): void {
  // What was under way when the user closed is what is lost, whatever a listener does to it;
  // a task written down for resuming is not.
  const lost = [...calls.entries()].filter(([id]) => !followed.has(id)).map(([, c]) => c);
  if (lost.length === 0) return;
  for (const listener of lostListeners) {
    try {
      listener(lost);
    } catch (error) {
      console.warn("[close] 标记未完成的生成失败", error);
    }
  }
  const kept = readLost().filter((e) => now - (e.at ?? 0) < LOST_KEEP_MS);
  writeText(LOST_CALLS_KEY, JSON.stringify([...kept, ...lost.map((c) => ({ ...c, at: now }))]));
}

/** The lost calls of one project, taken out of the list (each is named once). */
export function takeLostCalls(projectId: string): PaidCall[] {
  const all = readLost();
  const mine = all.filter((e) => e.projectId === projectId);
  if (mine.length > 0)
    writeText(LOST_CALLS_KEY, JSON.stringify(all.filter((e) => e.projectId !== projectId)));
  return mine;
}

// A lost studio step is named on its own page until the user runs it again or dismisses the
// note, across restarts; the list lives beside the lost calls, in local storage.
const LOST_STEPS_KEY = "kelbo.lostSteps";

export interface LostStep {
  projectId: string;
  feature: string;
  label: string;
  episodeId: string | null;
  at: number;
}

const stepListeners = new Set<() => void>();
let stepsCache: { raw: string | null; list: LostStep[] } | null = null;

function readSteps(): LostStep[] {
  const raw = readText(LOST_STEPS_KEY);
  if (stepsCache && stepsCache.raw === raw) return stepsCache.list;
  let list: LostStep[] = [];
  try {
    const parsed = JSON.parse(raw ?? "[]") as unknown;
    if (Array.isArray(parsed))
      list = (parsed as LostStep[]).filter(
        (e) => e && typeof e === "object" && typeof e.projectId === "string" && !!e.feature,
      );
  } catch {
    list = [];
  }
  stepsCache = { raw, list };
  return list;
}

function writeSteps(list: LostStep[]): void {
  writeText(LOST_STEPS_KEY, JSON.stringify(list));
  for (const listener of [...stepListeners]) listener();
}

/** The studio steps among a project's lost calls are kept to be named on their pages. */
export function keepLostSteps(calls: PaidCall[], now = Date.now()): void {
  const steps = calls.filter((c) => c.kind === "studio" && c.projectId && c.feature);
  if (steps.length === 0) return;
  const list = [...readSteps()];
  for (const c of steps) {
    const step: LostStep = {
      projectId: c.projectId!,
      feature: c.feature!,
      label: c.label ?? "",
      episodeId: c.episodeId ?? null,
      at: now,
    };
    const same = list.findIndex(
      (e) =>
        e.projectId === step.projectId &&
        e.feature === step.feature &&
        e.episodeId === step.episodeId,
    );
    if (same >= 0) list[same] = step;
    else list.push(step);
  }
  writeSteps(list.filter((e) => now - e.at < LOST_KEEP_MS));
}

/** Every lost step not acted on yet: the same list while nothing changes (a store snapshot). */
export const lostSteps = (): LostStep[] => readSteps();

// The stages of one step ("storyboard_s1", "storyboard_s2") are one step to the user: running
// it again begins with its first stage.
const stepOf = (feature: string) => feature.replace(/_s\d+$/, "");

/**
 * The user has seen to a lost step: it ran again or its note was dismissed. A step of no
 * particular episode, or a run of no particular episode, answers for every episode.
 */
export function dismissLostStep(
  projectId: string,
  feature: string,
  episodeId?: string | null,
): void {
  const list = readSteps();
  const left = list.filter(
    (e) =>
      e.projectId !== projectId ||
      stepOf(e.feature) !== stepOf(feature) ||
      (!!episodeId && !!e.episodeId && e.episodeId !== episodeId),
  );
  if (left.length !== list.length) writeSteps(left);
}

export function subscribeLostSteps(listener: () => void): () => void {
  stepListeners.add(listener);
  return () => void stepListeners.delete(listener);
}

/** For tests: forgets every call under way. */
export function resetPaidCalls(): void {
  calls.clear();
  followed.clear();
  for (const wake of [...idleWaiters]) wake();
  idleWaiters.clear();
}
