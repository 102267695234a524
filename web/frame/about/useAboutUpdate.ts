// The about page's update check and download: which phase it is in, what the server offered,
// and the channel it asks on.
import { useCallback, useEffect, useRef, useState } from "react";
import { frameHost } from "../frameHost";
import { MAKER_LINKS } from "../settings/links";
import { checkAppVersion, getResourcesVersion } from "../update/checkVersion";
import { decideUpdate, type UpdateDecision } from "../update/decision";
import { installResourcePack, installShellUpdate, shellInstallerUrl } from "../update/download";
import { getUpdateChannel, setUpdateChannel, type UpdateChannel } from "../update/updateSettings";
import { ABOUT_TEXTS as T } from "./texts";
import { messageOf } from "../messageOf";

type Phase =
  "checking" | "latest" | "available" | "shell" | "error" | "downloading" | "done" | "launched";

/** Takes the next turn; the answer tells whether that turn is still the latest one. */
function takeTurn(counter: { current: number }): () => boolean {
  const mine = ++counter.current;
  return () => counter.current === mine;
}

export function useAboutUpdate() {
  const [pack, setPack] = useState("");
  const [phase, setPhase] = useState<Phase>("checking");
  const [decision, setDecision] = useState<UpdateDecision | null>(null);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState("");
  const [channel, setChannel] = useState<UpdateChannel>(getUpdateChannel);

  // Every check and download takes a new number; only the latest one shows its result, so an
  // older check (or a download a check replaced) can never overwrite a newer answer.
  const latest = useRef(0);

  const check = useCallback(async (on: UpdateChannel) => {
    const current = takeTurn(latest);
    setError("");
    setPhase("checking");
    try {
      const [resVersion, data] = await Promise.all([getResourcesVersion(), checkAppVersion(on)]);
      if (!current()) return;
      setPack(resVersion);
      const update = decideUpdate(data, { resourcesVersion: resVersion });
      setDecision(update);
      const store = frameHost().getState();
      if (update.force && update.kind) store.setForceUpdate({ update, data, resVersion });
      else store.setPendingUpdate(update.kind ? { update, resVersion } : null);
      setPhase(
        update.kind === "resources" ? "available" : update.kind === "shell" ? "shell" : "latest",
      );
    } catch (e) {
      if (!current()) return;
      setError(messageOf(e, String(e ?? "")));
      setPhase("error");
    }
  }, []);

  useEffect(() => {
    void check(getUpdateChannel());
  }, [check]);

  // One download at a time shows its progress and result, unless a later one took over.
  const runDownload = (
    start: (onProgress: (f: number) => void) => Promise<unknown>,
    donePhase: "done" | "launched",
  ) => {
    const current = takeTurn(latest);
    setError("");
    setProgress(0);
    setPhase("downloading");
    start((f) => {
      if (current()) setProgress(f);
    }).then(
      () => {
        if (current()) setPhase(donePhase);
      },
      (e: unknown) => {
        if (!current()) return;
        setError(messageOf(e, String(e ?? "")));
        setPhase("error");
      },
    );
  };

  const installPack = () => {
    const entry = decision?.resources;
    if (!entry?.version || !entry.url) return;
    const { version, url, sha256, size } = entry;
    runDownload(
      (onProgress) => installResourcePack({ version, url, sha256, size, onProgress }),
      "done",
    );
  };

  const installShell = () => {
    const entry = decision?.shell;
    const url = shellInstallerUrl(entry);
    if (!url || !entry?.version) {
      setError(T.noInstaller(MAKER_LINKS.site));
      setPhase("shell");
      return;
    }
    const { version, sha256, size } = entry;
    runDownload(
      (onProgress) => installShellUpdate({ version, url, sha256, size, onProgress }),
      "launched",
    );
  };

  // While checking or downloading neither a new check nor a change of channel can start.
  const busy = phase === "checking" || phase === "downloading";

  const toggleBeta = () => {
    if (busy) return;
    const next: UpdateChannel = channel === "beta" ? "stable" : "beta";
    setUpdateChannel(next);
    setChannel(next);
    void check(next);
  };

  return {
    pack,
    phase,
    decision,
    progress,
    error,
    channel,
    busy,
    check,
    installPack,
    installShell,
    toggleBeta,
  };
}

export type AboutUpdate = ReturnType<typeof useAboutUpdate>;
