import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { UpdateDecision } from "./decision";
import { installResourcePack, installShellUpdate, shellInstallerUrl } from "./download";
import { UPDATE_TEXTS } from "./texts";
import { messageOf } from "../messageOf";

export type RunPhase = "idle" | "downloading" | "done" | "launched" | "error";

export interface UpdateRun {
  phase: RunPhase;
  progress: number;
  error: string;
  percent: number;
  start: () => void;
}

export const percentOf = (progress: number) => Math.round(progress * 100);

/** The progress line under the bar while downloading. */
export function progressLine(percent: number, shellKind: boolean): string {
  if (percent < 100) return UPDATE_TEXTS.downloading(percent);
  return shellKind ? UPDATE_TEXTS.verifyingShell : UPDATE_TEXTS.verifyingPack;
}

/** The update action shared by the force dialog and the toast; each keeps its own run state. */
export function useUpdateRun(decision: UpdateDecision | null): UpdateRun {
  const [phase, setPhase] = useState<RunPhase>("idle");
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState("");
  const key = `${decision?.kind ?? ""}|${decision?.resources?.version ?? ""}|${decision?.shell?.version ?? ""}`;

  // The offer a job was started for: a job whose offer has since changed keeps running
  // (a pack is still installed, an installer still started) but shows nothing.
  const offer = useRef(key);
  // The job last started here; a new one waits for it so two installs never overlap.
  const running = useRef<Promise<unknown>>(Promise.resolve());

  // Taken at commit, before a job that ends meanwhile can look at it.
  useLayoutEffect(() => {
    offer.current = key;
  }, [key]);
  useEffect(() => {
    setPhase("idle");
    setProgress(0);
    setError("");
  }, [key]);

  const start = useCallback(() => {
    if (!decision) return;
    const mine = offer.current;
    const current = () => offer.current === mine;
    const fail = (text: string) => {
      if (!current()) return;
      setError(text);
      setPhase("error");
    };
    const onProgress = (fraction: number) => {
      if (current()) setProgress(fraction);
    };
    const run = (install: () => Promise<string>, success: RunPhase) => {
      setError("");
      setProgress(0);
      setPhase("downloading");
      const job = running.current.catch(() => {}).then(install);
      running.current = job;
      job.then(
        () => {
          if (current()) setPhase(success);
        },
        (e: unknown) => fail(messageOf(e, String(e ?? ""))),
      );
    };
    if (decision.kind === "shell") {
      const url = shellInstallerUrl(decision.shell);
      const version = decision.shell?.version ?? "";
      if (!url || !version) return fail(UPDATE_TEXTS.noShellUrl);
      run(
        () =>
          installShellUpdate({
            version,
            url,
            sha256: decision.shell?.sha256,
            size: decision.shell?.size,
            onProgress,
          }),
        "launched",
      );
      return;
    }
    const pack = decision.resources;
    if (!pack?.version || !pack.url) return fail(UPDATE_TEXTS.noPackUrl);
    const { version, url } = pack;
    run(
      () =>
        installResourcePack({
          version,
          url,
          sha256: pack.sha256,
          size: pack.size,
          onProgress,
        }),
      "done",
    );
  }, [decision]);

  return { phase, progress, error, percent: percentOf(progress), start };
}
