import { useEffect, useRef, useState } from "react";
import { invoke } from "../../bridge/ipc";
import { setTrayEnabled } from "../../bridge/commands";
import { frameHost } from "../frameHost";
import { getCloseAction, setCloseAction } from "../closeFlow";
import { isDesktopMode } from "../runMode";
import {
  clearUpdateCache,
  formatBytes,
  getUpdateCacheUsage,
  type CacheUsage,
} from "../update/updateCache";
import { isAutoCheckVersion, setAutoCheckVersion } from "../update/updateSettings";
import { Switch } from "./Switch";
import { SETTINGS_TEXTS as T } from "./texts";
import { messageOf } from "../messageOf";

const toast = (text: string) => frameHost().getState().showToast(text);

export function SystemSettingsPage() {
  const [autostart, setAutostart] = useState(false);
  const [changing, setChanging] = useState(false);
  const changingRef = useRef(false);
  const [checkAtStart, setCheckAtStart] = useState(isAutoCheckVersion);
  const [closeAction, setCloseChoice] = useState(getCloseAction);
  const [usage, setUsage] = useState<CacheUsage>({ root: "", size: 0, count: 0 });
  const [cleaning, setCleaning] = useState(false);

  useEffect(() => {
    if (!isDesktopMode) return;
    let live = true;
    invoke<unknown>("get_autostart").then(
      (on) => live && setAutostart(on === true),
      () => {},
    );
    void getUpdateCacheUsage().then((u) => live && setUsage(u));
    return () => {
      live = false;
    };
  }, []);

  const toggleAutostart = async () => {
    if (changingRef.current) return;
    if (!isDesktopMode) return toast(T.autostartDesktopOnly);
    changingRef.current = true;
    setChanging(true);
    const next = !autostart;
    try {
      await invoke("set_autostart", { enabled: next });
      setAutostart(next);
      toast(next ? T.autostartOn : T.autostartOff);
    } catch (e) {
      toast(T.setFailed(messageOf(e, String(e ?? ""))));
    } finally {
      changingRef.current = false;
      setChanging(false);
    }
  };

  const toggleCheck = () => {
    const next = !checkAtStart;
    setAutoCheckVersion(next);
    setCheckAtStart(next);
    toast(next ? T.checkOn : T.checkOff);
  };

  const chooseClose = async (choice: "exit" | "tray") => {
    if (choice === closeAction) return;
    if (isDesktopMode) {
      try {
        await setTrayEnabled(choice === "tray");
      } catch (e) {
        return toast(T.setFailed(messageOf(e, String(e ?? ""))));
      }
    }
    setCloseAction(choice);
    setCloseChoice(choice);
    toast(choice === "tray" ? T.toTray : T.toExit);
  };

  const clean = async () => {
    setCleaning(true);
    try {
      const left = await clearUpdateCache();
      setUsage(left);
      toast(left.size > 0 ? T.cleanedLeft(formatBytes(left.size)) : T.cleaned);
    } catch (e) {
      toast(T.cleanFailed(messageOf(e, String(e ?? ""))));
    } finally {
      setCleaning(false);
    }
  };

  return (
    <div className="set-page">
      <section className="set-card">
        <h3>{T.cardStart}</h3>
        <div className="set-row" data-row="autostart">
          <span>{T.autostart}</span>
          <Switch on={autostart} dimmed={changing} onToggle={() => void toggleAutostart()} />
        </div>
        <div className="set-row" data-row="check">
          <span>{T.checkAtStart}</span>
          <Switch on={checkAtStart} onToggle={toggleCheck} />
        </div>
        <div className="set-row" data-row="close">
          <span>{T.closeAction}</span>
          <span className="set-choice" role="radiogroup">
            {(["exit", "tray"] as const).map((c) => (
              <button
                key={c}
                type="button"
                role="radio"
                aria-checked={closeAction === c}
                className={`set-choice-opt${closeAction === c ? " active" : ""}`}
                onClick={() => void chooseClose(c)}
              >
                {c === "exit" ? T.closeExit : T.closeTray}
              </button>
            ))}
          </span>
        </div>
      </section>
      <section className="set-card">
        <h3>{T.cardStorage}</h3>
        <div className="set-row" data-row="root">
          <span>{T.cacheDir}</span>
          <code className="set-mono">{isDesktopMode ? usage.root || T.noRoot : T.noRoot}</code>
        </div>
        <div className="set-row" data-row="usage">
          <span>{T.usage}</span>
          <span className="set-row-end">
            <span className="set-usage">
              {usage.count === 0 ? T.noCache : formatBytes(usage.size) + T.files(usage.count)}
            </span>
            <button
              type="button"
              className="ui-btn"
              disabled={cleaning || usage.count === 0}
              onClick={() => void clean()}
            >
              {cleaning ? T.cleaning : T.clean}
            </button>
          </span>
        </div>
        <p className="set-note">{T.cacheNote}</p>
      </section>
    </div>
  );
}
