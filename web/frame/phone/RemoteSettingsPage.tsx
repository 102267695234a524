import { useEffect, useRef, useState } from "react";
import { Folder } from "lucide-react";
import { invoke } from "../../bridge/ipc";
import { open as openDialog } from "../../bridge/dialog";
import { getAuthToken } from "../api/session";
import { resolveDeviceId } from "../deviceId";
import { isDesktopMode } from "../runMode";
import { readText, removeKey, writeText } from "../storage";
import { Switch } from "../settings/Switch";
import { isRemoteEnabled, REMOTE_ENABLED_KEY, remoteMemory } from "./autoConnect";
import {
  REMOTE_PROJECT_DIR_KEY,
  startDataService,
  startDataTunnel,
  stopDataService,
  stopDataTunnel,
} from "./dataServices";
import { formatCountdown, formatRemoteError, pairRemoteDevice, remoteDeviceName } from "./pairing";
import { PHONE_TEXTS as T } from "./texts";

const ARM_MS = 4000;

interface Shown {
  code: string;
  expiresAt: string | null;
}

function codeGroups(code: string): string {
  return `${code.slice(0, 3)} ${code.slice(3)}`;
}

export function RemoteSettingsPage() {
  const [on, setOn] = useState(() => !!remoteMemory.current?.running || isRemoteEnabled());
  const [shown, setShown] = useState<Shown | null>(() => remoteMemory.current?.pairing ?? null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [now, setNow] = useState(() => Date.now());
  const [armed, setArmed] = useState(false);
  const [folder, setFolder] = useState(() => readText(REMOTE_PROJECT_DIR_KEY) ?? "");
  const busyRef = useRef(false);
  const armTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!shown) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [shown]);
  useEffect(() => () => void (armTimer.current && clearTimeout(armTimer.current)), []);

  const begin = () => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    setError("");
    return true;
  };
  const end = () => {
    busyRef.current = false;
    setBusy(false);
  };

  const switchOn = async () => {
    if (busyRef.current) return;
    setError("");
    if (!isDesktopMode) return setError(T.desktopOnly);
    if (!getAuthToken()) return setError(T.notSignedIn);
    begin();
    try {
      const [deviceId, deviceName] = await Promise.all([resolveDeviceId(), remoteDeviceName()]);
      const answer = await pairRemoteDevice({ deviceId, deviceName });
      if (!answer?.code || !answer.ticket) throw new Error(T.incompletePairing);
      await startDataService();
      await startDataTunnel(answer.ticket);
      writeText(REMOTE_ENABLED_KEY, "1");
      const pairing = { code: String(answer.code), expiresAt: answer.expiresAt ?? null };
      setShown(pairing);
      setNow(Date.now());
      remoteMemory.current = { pairing, running: true };
      setOn(true);
    } catch (e) {
      setError(formatRemoteError(e));
    } finally {
      end();
    }
  };

  const switchOff = async () => {
    if (!begin()) return;
    if (isDesktopMode) {
      try {
        await invoke("remote_stop");
      } catch (e) {
        setError(formatRemoteError(e));
      }
      // Stopped even when the session stop failed: a switch shown off must leave nothing serving.
      await stopDataTunnel();
      await stopDataService();
    }
    removeKey(REMOTE_ENABLED_KEY);
    remoteMemory.current = null;
    setShown(null);
    setOn(false);
    end();
  };

  const refresh = () => {
    if (busy) return;
    if (!armed) {
      setArmed(true);
      armTimer.current = setTimeout(() => setArmed(false), ARM_MS);
      return;
    }
    if (armTimer.current) clearTimeout(armTimer.current);
    setArmed(false);
    void switchOn();
  };

  const storeFolder = async (path: string) => {
    writeText(REMOTE_PROJECT_DIR_KEY, path);
    setFolder(path);
    if (on) await startDataService();
  };
  const chooseFolder = async () => {
    try {
      const picked = await openDialog({
        directory: true,
        title: T.pickerTitle,
        defaultPath: folder || undefined,
      });
      if (typeof picked !== "string" || !picked) return;
      await storeFolder(picked.replace(/\\/g, "/"));
    } catch (e) {
      setError(formatRemoteError(e));
    }
  };

  return (
    <div className="set-page remote-page">
      <p className="set-desc">{T.description}</p>
      <section className="set-card">
        <h3>{T.cardLink}</h3>
        <div className="set-row">
          <span>{T.rowAllow}</span>
          <span className="set-row-end">
            <span className="remote-state">{on ? T.stateOn : T.stateOff}</span>
            <Switch
              on={on}
              disabled={busy}
              title={on ? T.tipTurnOff : T.tipTurnOn}
              onToggle={() => void (on ? switchOff() : switchOn())}
            />
          </span>
        </div>
        {on ? (
          <PairingCode shown={shown} now={now} busy={busy} armed={armed} onRefresh={refresh} />
        ) : null}
        <LinkNote on={on} />
      </section>
      <FolderCard
        folder={folder}
        busy={busy}
        onClear={() => void storeFolder("")}
        onChoose={() => void chooseFolder()}
      />
      <LimitsCard />
      {error ? <p className="set-error remote-error">{error}</p> : null}
    </div>
  );
}

/** The pairing code the phone types, with its countdown and the two-press refresh. */
function PairingCode(props: {
  shown: Shown | null;
  now: number;
  busy: boolean;
  armed: boolean;
  onRefresh: () => void;
}) {
  const { shown, now, busy, armed, onRefresh } = props;
  const expiresMs = shown?.expiresAt ? Date.parse(shown.expiresAt) : Number.NaN;
  const expired = !!shown && (!Number.isFinite(expiresMs) || expiresMs <= now);
  return (
    <div className="remote-pairing">
      <span className={`remote-code${expired ? " expired" : ""}`}>
        {shown ? codeGroups(shown.code) : T.noCode}
      </span>
      <span className="remote-countdown">
        {!shown
          ? T.noCodeHint
          : expired
            ? T.expired
            : T.remaining + formatCountdown(expiresMs - now)}
      </span>
      <button type="button" className="ui-btn" disabled={busy} onClick={onRefresh}>
        {busy ? T.busy : armed ? T.refreshConfirm : T.refresh}
      </button>
    </div>
  );
}

/** Where the phone's new projects go, chosen or cleared. */
function FolderCard(props: {
  folder: string;
  busy: boolean;
  onClear: () => void;
  onChoose: () => void;
}) {
  return (
    <section className="set-card">
      <h3>{T.cardFolder}</h3>
      <div className="set-row">
        <span>{T.rowFolder}</span>
        <span className="set-row-end">
          <span className="remote-folder" title={props.folder || undefined}>
            {props.folder || T.folderUnset}
          </span>
          {props.folder ? (
            <button type="button" className="ui-btn" disabled={props.busy} onClick={props.onClear}>
              {T.clear}
            </button>
          ) : null}
          <button type="button" className="ui-btn" disabled={props.busy} onClick={props.onChoose}>
            <Folder size={14} /> {T.chooseFolder}
          </button>
        </span>
      </div>
      <p className="set-note">
        {T.folderNoteBefore}
        {props.folder || T.folderDefault}
        {T.folderNoteAfter}
      </p>
    </section>
  );
}

function LinkNote({ on }: { on: boolean }) {
  return (
    <p className="set-note">
      {on ? (
        <>
          {T.noteOnBefore}
          <b>{T.noteOnBold}</b>
          {T.noteOnAfter}
        </>
      ) : (
        T.noteOff
      )}
    </p>
  );
}

function LimitsCard() {
  return (
    <section className="set-card">
      <h3>{T.cardLimits}</h3>
      {T.limits.map((line) => (
        <p key={line} className="set-note">
          {line}
        </p>
      ))}
    </section>
  );
}
