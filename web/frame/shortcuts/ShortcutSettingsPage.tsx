import { useEffect, useRef, useState } from "react";
import { isRecordableKey, keyCaps } from "./keyCaps";
import { formatRecordedKey } from "./normalize";
import { useShortcutStore } from "./shortcutStore";
import { SHORTCUTS } from "./shortcutTable";
import { SHORTCUT_TEXTS as T } from "./texts";
import "./shortcuts.css";

const FLASH_MS = 2500;
const RESET_ALL_FLASH_MS = 2000;

interface Flash {
  text: string;
  ok: boolean;
}

export function ShortcutSettingsPage() {
  // Subscribing to the overrides re-renders the page on every change; the rows derive from them.
  useShortcutStore((s) => s.overrides);
  const groups = useShortcutStore.getState().getGroupedList();
  const [recording, setRecording] = useState<string | null>(null);
  const [flash, setFlash] = useState<Flash | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  // Every flash has its own timer, which clears only that flash: a newer message keeps its time.
  const showFlash = (text: string, ok: boolean, ms: number) => {
    const mine: Flash = { text, ok };
    setFlash(mine);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setFlash((now) => (now === mine ? null : now));
    }, ms);
    timers.current.add(timer);
  };

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  useEffect(() => {
    if (!recording) return;
    const def = SHORTCUTS.find((s) => s.id === recording);
    // Capture on the window runs before every other key handler (the settings dialog's Escape
    // included), so the key being recorded does nothing else.
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (!isRecordableKey(e.key)) return;
      const text = formatRecordedKey(e);
      const result = useShortcutStore.getState().setOverride(recording, text);
      if (result.ok) showFlash(T.set(def?.name ?? recording, text), true, FLASH_MS);
      else showFlash(T.conflict(result.conflictName), false, FLASH_MS);
      setRecording(null);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [recording]);

  const recordingName = recording ? SHORTCUTS.find((s) => s.id === recording)?.name : undefined;

  const resetAll = () => {
    useShortcutStore.getState().resetAll();
    showFlash(T.resetAllDone, true, RESET_ALL_FLASH_MS);
  };

  return (
    <div className="set-page sc-page">
      <section className="set-card">
        <div className="sc-head">
          <h3>{T.cardTitle}</h3>
          <button type="button" className="ui-btn" onClick={resetAll}>
            {T.resetAll}
          </button>
        </div>
        <div className="sc-flash" aria-live="polite">
          {flash ? (
            <span className={flash.ok ? "sc-flash-ok" : "sc-flash-error"}>{flash.text}</span>
          ) : null}
          {recording ? (
            <button type="button" className="sc-recording" onClick={() => setRecording(null)}>
              {T.recording(recordingName ?? recording)}
            </button>
          ) : null}
        </div>
        {groups.map((group) => (
          <div className="sc-group" key={group.id} data-group={group.id}>
            <h4>{group.name}</h4>
            {group.items.map((row) => {
              const isRecording = recording === row.id;
              return (
                <div
                  key={row.id}
                  className={`sc-row${row.hasOverride ? " customised" : ""}`}
                  data-shortcut={row.id}
                  data-customised={row.hasOverride ? "true" : undefined}
                >
                  <span className="sc-label">
                    <span className="sc-name">{row.name}</span>
                    <span className="set-desc sc-desc">{row.desc}</span>
                  </span>
                  <span className="set-row-end">
                    <button
                      type="button"
                      className={`sc-key${isRecording ? " recording" : ""}`}
                      title={isRecording ? T.recordingTitle : T.keyTitle}
                      onClick={() => setRecording(isRecording ? null : row.id)}
                    >
                      {isRecording
                        ? T.recordingKey
                        : keyCaps(row.effectiveKey).map((cap, i) => (
                            <kbd key={i} className="sc-cap">
                              {cap}
                            </kbd>
                          ))}
                    </button>
                    {row.hasOverride ? (
                      <button
                        type="button"
                        className="sc-reset"
                        title={T.resetOneTitle}
                        aria-label={T.resetOneTitle}
                        onClick={() => useShortcutStore.getState().resetOne(row.id)}
                      >
                        {T.resetOne}
                      </button>
                    ) : null}
                  </span>
                </div>
              );
            })}
          </div>
        ))}
      </section>
    </div>
  );
}
