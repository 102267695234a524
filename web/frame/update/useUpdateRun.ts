import { useCallback, useEffect, useState } from "react";
import type { UpdateDecision } from "./decision";
import { installResourcePack, installShellUpdate, shellInstallerUrl } from "./download";
import { UPDATE_TEXTS } from "./texts";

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

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The update action shared by the force dialog and the toast; each keeps its own run state. */
export function useUpdateRun(decision: UpdateDecision | null): UpdateRun {
  const [phase, setPhase] = useState<RunPhase>("idle");
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState("");
  const key = `${decision?.kind ?? ""}|${decision?.resources?.version ?? ""}|${decision?.shell?.version ?? ""}`;

  useEffect(() => {
    setPhase("idle");
    setProgress(0);
    setError("");
  }, [key]);

  const start = useCallback(() => {
    if (!decision) return;
    const fail = (text: string) => {
      setError(text);
      setPhase("error");
    };
    const run = (job: Promise<string>, success: RunPhase) => {
      setError("");
      setProgress(0);
      setPhase("downloading");
      job.then(
        () => setPhase(success),
        (e: unknown) => fail(messageOf(e)),
      );
    };
    if (decision.kind === "shell") {
      const url = shellInstallerUrl(decision.shell);
      const version = decision.shell?.version ?? "";
      if (!url || !version) return fail(UPDATE_TEXTS.noShellUrl);
      run(
        installShellUpdate({
          version,
          url,
          sha256: decision.shell?.sha256,
          size: decision.shell?.size,
          onProgress: setProgress,
        }),
        "launched",
      );
      return;
    }
    const pack = decision.resources;
    if (!pack?.version || !pack.url) return fail(UPDATE_TEXTS.noPackUrl);
    run(
      installResourcePack({
        version: pack.version,
        url: pack.url,
        sha256: pack.sha256,
        size: pack.size,
        onProgress: setProgress,
      }),
      "done",
    );
  }, [decision]);

  return { phase, progress, error, percent: percentOf(progress), start };
}
