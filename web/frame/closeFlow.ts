import { listen, type Unlisten } from "../bridge/ipc";
import * as win from "../bridge/window";
import { readText, writeText } from "./storage";
import { askToClose, type CloseChoices } from "./closeConfirm";
import { paidCallsAtRisk, paidCallsInFlight, recordLostCalls, whenNoPaidCalls } from "./paidCalls";

const CLOSE_ACTION_KEY = "kelbo.closeAction";
export type CloseAction = "tray" | "exit";

export function getCloseAction(): CloseAction {
  return readText(CLOSE_ACTION_KEY) === "tray" ? "tray" : "exit";
}

export function setCloseAction(action: string): void {
  writeText(CLOSE_ACTION_KEY, action === "tray" ? "tray" : "exit");
}

const CLOSE_SAVE_LIMIT_MS = 2500;
const CLOSE_UNSAVED_QUESTION = "有未保存的修改，仍要关闭？";
/** The question with what is not on disk named: the user decides knowing what would be lost. */
export const closeUnsavedQuestion = (what: readonly string[]) =>
  what.length === 0 ? CLOSE_UNSAVED_QUESTION : `有未保存的修改（${what.join("、")}），仍要关闭？`;
/** The question names what a close loses, and what it keeps for the next start. */
function closeRunningQuestion(running: number, atRisk: number): string {
  if (atRisk >= running) return `有 ${running} 个生成还在进行，关闭后结果会丢失`;
  if (atRisk <= 0)
    return `有 ${running} 个生成已交给服务商、还没完成：关闭不会丢掉，下次打开项目时会接着取回结果`;
  return `有 ${running} 个生成还在进行：关闭后其中 ${atRisk} 个的结果会丢失；另 ${running - atRisk} 个已交给服务商，下次打开项目时会接着取回`;
}
const CLOSE_RUNNING_CHOICES: CloseChoices = { close: "仍要关闭", stay: "等待完成" };
/** How much longer, after the save's limit, a write in progress may hold back the destroy. */
const CLOSE_WRITE_LIMIT_MS = 7500;

interface CloseFlowDeps {
  flush: () => Promise<void>;
  /** The save that is writing right now, if any (settles when the write ends). */
  writing: () => Promise<void> | null;
  hide: () => Promise<unknown>;
  destroy: () => Promise<unknown>;
  /** Whether edits are still not on disk once the last save has had its chance. */
  unsaved?: () => boolean;
  /** What those edits are, named for the user ("项目「月光」", "导演台场景"). */
  unsavedWhat?: () => string[];
  /** Asks whether to close anyway; true closes. */
  confirm?: (question: string, choices?: CloseChoices) => Promise<boolean>;
  /** Paid calls under way. */
  running?: () => number;
  /** Those among them whose answer the close would throw away (the others are followed later). */
  atRisk?: () => number;
  /** Settles once none is under way. */
  whenIdle?: () => Promise<void>;
  /** The user closes anyway: what is under way is written down as lost. */
  lose?: () => void;
  warn?: (...args: unknown[]) => void;
  limitMs?: number;
  writeLimitMs?: number;
}

/** Settles when `work` does or after `ms`, whichever comes first; true when `work` settled. */
async function within(work: Promise<unknown>, ms: number): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<false>((resolve) => {
    timer = setTimeout(() => resolve(false), ms);
  });
  try {
    return await Promise.race([work.then(() => true), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The page's answer to a close request: save at once, then hide or destroy. The save gets
 * 2500 ms before the window hides. Before destroying, a save that is still writing gets a
 * little longer, since ending the program mid-write could tear the project files; but only
 * up to a limit, so a write that never ends (a hung disk or share) cannot keep the window
 * from closing.
 */
export function createCloseFlow(deps: CloseFlowDeps) {
  let closing = false;
  const limit = deps.limitMs ?? CLOSE_SAVE_LIMIT_MS;
  const writeLimit = deps.writeLimitMs ?? CLOSE_WRITE_LIMIT_MS;
  const warn = deps.warn ?? ((...a: unknown[]) => console.warn(...a));

  // 等待完成 leaves the window open and closes it once the calls have ended; a close request
  // meanwhile asks again.
  let waiting = false;
  const waitThenRun = (action: CloseAction) => {
    if (waiting || !deps.whenIdle) return;
    waiting = true;
    void deps
      .whenIdle()
      // the answers waited for land in the records first (a page's effect takes some)
      .then(() => new Promise((resolve) => setTimeout(resolve, 0)))
      .then(() => {
        waiting = false;
        return run(action, true);
      });
  };
  /** `waited`: the user chose 等待完成, and a step that goes on (a split's next stage) is waited for too. */
  async function run(action: CloseAction, waited = false): Promise<void> {
    if (closing) return;
    closing = true;
    try {
      // Hidden to the tray the page goes on and takes its answers; ending the program would not.
      const running = action === "exit" ? (deps.running?.() ?? 0) : 0;
      if (running > 0 && waited) return waitThenRun(action);
      if (running > 0) {
        const ask = deps.confirm ?? askToClose;
        const atRisk = deps.atRisk?.() ?? running;
        if (!(await ask(closeRunningQuestion(running, atRisk), CLOSE_RUNNING_CHOICES)))
          return waitThenRun(action);
        deps.lose?.();
      }
      let saveFailed = false;
      const save = deps.flush().catch((error: unknown) => {
        saveFailed = true;
        warn("[storage] 关闭前保存失败", error);
      });
      await within(save, limit);
      if (action === "tray") {
        // A hidden window keeps its page, and the edits in it.
        await deps.hide();
      } else {
        const inFlight = deps.writing()?.catch(() => {});
        const written = inFlight ? await within(inFlight, writeLimit) : true;
        if (!written) warn("[storage] 保存迟迟未结束，窗口照常关闭");
        // A change made while the save ran (an answer landing) is written by one more pass:
        // the question is asked only of what a save could not write, never while the head
        // says the project is saved.
        if (written && !saveFailed && deps.unsaved?.()) {
          const again = deps.flush().catch((error: unknown) => {
            warn("[storage] 关闭前保存失败", error);
          });
          await within(again, limit);
        }
        // Edits the save could not write (a folder gone, a full disk) would end with the window.
        if (
          deps.unsaved?.() &&
          !(await (deps.confirm ?? askToClose)(closeUnsavedQuestion(deps.unsavedWhat?.() ?? [])))
        )
          return;
        await deps.destroy();
      }
    } catch {
      // a failing hide or destroy leaves the window as it is; the next request tries again
    } finally {
      closing = false;
    }
  }

  return {
    onCloseRequested: () => run(getCloseAction()),
    onTrayQuit: () => run("exit"),
    isClosing: () => closing,
  };
}

/**
 * One part of the page that has writes to finish before the window closes, and may know of
 * edits that are still not on disk.
 */
export type CloseFlusher = Pick<
  CloseFlowDeps,
  "flush" | "writing" | "unsaved" | "unsavedWhat" | "confirm"
>;

// Several parts of the page flush on close (the canvas autosave, the director's scene): they
// share one flow, so that one close request waits for all of them within the same limits.
const flushers = new Set<CloseFlusher>();
let stopListening: (() => void) | null = null;

/** Runs every registered flush; rejects when one failed, after all have settled. */
async function flushAll(): Promise<void> {
  const results = await Promise.allSettled([...flushers].map((f) => f.flush()));
  const failed = results.flatMap((r) => (r.status === "rejected" ? [r.reason as unknown] : []));
  if (failed.length === 1) throw failed[0];
  if (failed.length > 1) throw new AggregateError(failed, "关闭前有多项保存失败");
}

/** The writes in progress of all flushers, settled together; null when none is writing. */
function writingAll(): Promise<void> | null {
  const busy = [...flushers].map((f) => f.writing()).filter((w): w is Promise<void> => !!w);
  return busy.length === 0 ? null : Promise.allSettled(busy).then(() => {});
}

/** Whether any part still holds edits that are not on disk. */
const unsavedAny = () => [...flushers].some((f) => f.unsaved?.() ?? false);
/** What the parts that hold such edits name of them. */
const unsavedNames = () =>
  [...flushers].flatMap((f) => (f.unsaved?.() ? (f.unsavedWhat?.() ?? []) : []));

/**
 * Saves every part of the page at once (Ctrl+S): the same flushes a close runs. Rejects when
 * one failed, after all have settled; resolves at once when no part is registered.
 */
export function saveEverythingNow(): Promise<void> {
  return flushAll();
}

/** The question goes through the first part that brought its own way of asking. */
const confirmFirst = (question: string, choices?: CloseChoices) =>
  ([...flushers].find((f) => f.confirm)?.confirm ?? askToClose)(question, choices);

function listen_(): () => void {
  const flow = createCloseFlow({
    flush: flushAll,
    writing: writingAll,
    unsaved: unsavedAny,
    unsavedWhat: unsavedNames,
    confirm: confirmFirst,
    running: paidCallsInFlight,
    atRisk: paidCallsAtRisk,
    whenIdle: whenNoPaidCalls,
    lose: recordLostCalls,
    hide: win.hide,
    destroy: win.destroy,
  });
  const unlisteners: Unlisten[] = [];
  let stopped = false;
  const keep = (p: Promise<Unlisten>) =>
    p.then(
      (u) => (stopped ? u() : unlisteners.push(u)),
      (error: unknown) => console.warn("[close] 监听注册失败", error),
    );
  keep(win.onCloseRequested(() => void flow.onCloseRequested()));
  keep(listen("tray-quit", () => void flow.onTrayQuit()));
  return () => {
    stopped = true;
    for (const u of unlisteners.splice(0)) u();
  };
}

/**
 * Adds a flusher to the close flow on the host's close request and the tray's quit item
 * (desktop only); the first one installs the listeners, the last one removed takes them away.
 */
export function installCloseFlow(deps: CloseFlusher): () => void {
  const entry: CloseFlusher = { ...deps };
  flushers.add(entry);
  stopListening ??= listen_();
  return () => {
    if (!flushers.delete(entry) || flushers.size > 0) return;
    stopListening?.();
    stopListening = null;
  };
}
