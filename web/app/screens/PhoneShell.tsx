import { useCallback, useEffect, useState, type ReactNode } from "react";
import { DialogBox } from "../../frame/shells/DialogBox";
import { DialogLayer } from "../../frame/shells/DialogLayer";
import { LAYERS } from "../../frame/shells/layers";
import { Boxes, ChevronLeft, Hand, MousePointer2, Plus } from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import { projectSave } from "../../canvas/model/saveState";
import { NODE_TYPES, NODE_TYPE_IDS } from "../../canvas/model/records";
import { hasRemoteData } from "../../canvas/storage/modeFlags";
import { remoteFetch } from "../../canvas/storage/relayDataChannel";
import {
  getLinkStats,
  recordLinkError,
  recordLinkOk,
  subscribeLinkStats,
  type LinkStats,
} from "../../canvas/storage/linkStats";
import { usePluginStore } from "../../ai/pluginStore";
import { CanvasList } from "./CanvasList";
import { PHONE_TEXTS as T, TOP_BAR_TEXTS } from "./editorTexts";
import { formatBytes, formatClock, linkDot, saveStateLabel } from "./PhoneShellFormat";
import { addNodeAtCentre, hasCloudKey, openCloudPanel, useUploadChooser } from "./SideNav";
import { ProjectTitleField } from "./TopBar";

export const LINK_PROBE_MS = 10000;
const PHONE_HOME_PATH = "/app-m/";

/** Leaves the canvas: to the phone app's page when opened from it, else to the workbench. */
function exitCanvas(): void {
  try {
    const here = new URL(window.location.href);
    if (here.searchParams.get("mobile") === "1") {
      window.location.assign(`${here.origin}${PHONE_HOME_PATH}`);
      return;
    }
  } catch {
    // an address that cannot be read leads to the workbench
  }
  useAppStore.getState().goWorkbench();
}

/** A sheet sliding up over a mask that closes it. */
function Sheet({
  title,
  onClose,
  children,
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <DialogLayer className="m-sheet-layer" level={LAYERS.phoneSheet} portal={false}>
      <div className="m-mask" onClick={onClose} />
      <DialogBox className="m-sheet" label={title}>
        <div className="m-sheet-title">{title}</div>
        {children}
      </DialogBox>
    </DialogLayer>
  );
}

/** One health request to the desktop, timed with the page's high-resolution clock. */
export async function probeLink(): Promise<void> {
  const started = performance.now();
  try {
    const res = await remoteFetch("/v1/health");
    if (res.ok) recordLinkOk(0, performance.now() - started);
    else recordLinkError(new Error(T.httpStatus(res.status)));
  } catch (e) {
    recordLinkError(e);
  }
}

/** The phone's link dot and its sheet of link figures. */
export function PhoneLinkStatus() {
  const [stats, setStats] = useState<LinkStats>(getLinkStats);
  const [open, setOpen] = useState(false);
  const probe = useCallback(() => void probeLink(), []);
  useEffect(() => {
    const stop = subscribeLinkStats(setStats);
    probe();
    const timer = setInterval(() => {
      // Being offline also shows without news: the figures are read again at each tick.
      setStats(getLinkStats());
      if (document.visibilityState !== "hidden") probe();
    }, LINK_PROBE_MS);
    return () => {
      stop();
      clearInterval(timer);
    };
  }, [probe]);
  const dot = linkDot(stats);
  return (
    <>
      <button
        type="button"
        className={`m-icon-btn m-net ${dot}`}
        title={T.linkStatus}
        onClick={() => setOpen(!open)}
      >
        <span className="m-net-dot" />
      </button>
      {open ? (
        <Sheet title={T.linkStatus} onClose={() => setOpen(false)}>
          <div className="m-link-rows">
            <div className="m-link-row">
              <span>{T.link}</span>
              <span className={stats.online ? "m-ok" : "m-bad"}>
                {stats.online ? T.linkOnline : T.linkOffline}
              </span>
            </div>
            <div className="m-link-row">
              <span>{T.latency}</span>
              <span>{stats.latency === null ? T.measuring : T.latencyValue(stats.latency)}</span>
            </div>
            <div className="m-link-row">
              <span>{T.speed}</span>
              <span>{stats.speed === 0 ? "0" : `${formatBytes(stats.speed)}${T.perSecond}`}</span>
            </div>
            <div className="m-link-row">
              <span>{T.traffic}</span>
              <span>{formatBytes(stats.bytesTotal)}</span>
            </div>
            <div className="m-link-row">
              <span>{T.lastSync}</span>
              <span>{formatClock(stats.lastOkAt)}</span>
            </div>
            {stats.lastErr ? (
              <div className="m-link-row">
                <span>{T.lastError}</span>
                <span className="m-bad">{stats.lastErr}</span>
              </div>
            ) : null}
          </div>
          <button type="button" className="m-sheet-btn" onClick={probe}>
            {T.remeasure}
          </button>
        </Sheet>
      ) : null}
    </>
  );
}

export function PhoneTopBar() {
  const studioView = useAppStore((s) => s.studioView);
  const saveState = useAppStore((s) => projectSave(s).state);
  const lastSavedAt = useAppStore((s) => s.lastSavedAt);
  const [menu, setMenu] = useState(false);
  const store = useAppStore.getState;
  const pick = (fn: () => void) => () => {
    setMenu(false);
    fn();
  };
  return (
    <div className="m-top">
      <div className="m-pill">
        <button type="button" className="m-icon-btn" title={T.exit} onClick={exitCanvas}>
          <ChevronLeft size={18} />
        </button>
        <ProjectTitleField className="m-title" />
        <CanvasList />
        <span className={`m-save ${saveState}`}>{saveStateLabel(saveState, lastSavedAt)}</span>
      </div>
      <div className="m-pill">
        <div className="m-switch">
          <button
            type="button"
            className={studioView ? "" : "on"}
            onClick={() => store().setStudioView(false)}
          >
            {TOP_BAR_TEXTS.viewCanvas}
          </button>
          <button
            type="button"
            className={studioView ? "on" : ""}
            onClick={() => store().setStudioView(true)}
          >
            {TOP_BAR_TEXTS.viewStory}
          </button>
        </div>
        {hasRemoteData() ? <PhoneLinkStatus /> : null}
        <button type="button" className="m-icon-btn" title={T.more} onClick={() => setMenu(true)}>
          {T.moreButton}
        </button>
      </div>
      {menu ? (
        <div className="m-menu-layer">
          <div className="m-mask" onClick={() => setMenu(false)} />
          <div className="m-menu">
            <button type="button" onClick={pick(() => store().setAssetPanelOpen(true))}>
              {T.assetLibrary}
            </button>
            <button
              type="button"
              onClick={pick(() => usePluginStore.getState().setMarketOpen(true))}
            >
              {T.market}
            </button>
            <button type="button" onClick={pick(openCloudPanel)}>
              {T.cloud}
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}

export function PhoneActionBar() {
  const mode = useAppStore((s) => s.interactionMode);
  const snap = useAppStore((s) => s.snapEnabled);
  const [sheet, setSheet] = useState<"add" | "more" | null>(null);
  const close = () => setSheet(null);
  const upload = useUploadChooser(close);
  const store = useAppStore.getState;
  const then = (fn: () => void) => () => {
    close();
    fn();
  };
  return (
    <>
      <div className="m-bar">
        <button
          type="button"
          className={mode === "select" ? "m-bar-btn on" : "m-bar-btn"}
          title={T.select}
          onClick={() => store().setInteractionMode("select")}
        >
          <MousePointer2 size={18} />
        </button>
        <button
          type="button"
          className={mode === "pan" ? "m-bar-btn on" : "m-bar-btn"}
          title={T.pan}
          onClick={() => store().setInteractionMode("pan")}
        >
          <Hand size={18} />
        </button>
        <button
          type="button"
          className="m-bar-btn primary"
          title={T.newNode}
          onClick={() => setSheet("add")}
        >
          <Plus size={20} />
        </button>
        <button
          type="button"
          className="m-bar-btn"
          title={T.assetLibrary}
          onClick={() => store().setAssetPanelOpen(true)}
        >
          <Boxes size={18} />
        </button>
        <button type="button" className="m-bar-btn" title={T.more} onClick={() => setSheet("more")}>
          {T.moreButton}
        </button>
      </div>
      {upload.element}
      {sheet === "add" ? (
        <Sheet title={T.newNode} onClose={close}>
          <div className="m-tiles">
            {NODE_TYPE_IDS.map((type) => (
              <button
                type="button"
                key={type}
                className="m-tile"
                data-type={type}
                onClick={then(() => addNodeAtCentre(type))}
              >
                <span className="m-tile-color" style={{ background: NODE_TYPES[type].color }} />
                {NODE_TYPES[type].label}
              </button>
            ))}
          </div>
        </Sheet>
      ) : null}
      {sheet === "more" ? (
        <Sheet title={T.more} onClose={close}>
          <div className="m-list">
            {/* The sheet closes once the files are chosen. */}
            <button type="button" onClick={upload.open}>
              {T.upload}
            </button>
            <button type="button" onClick={then(() => store().setSnapEnabled(!snap))}>
              {snap ? T.snapOn : T.snap}
            </button>
            <button
              type="button"
              onClick={then(() => store().setDirectorView(!store().directorView))}
            >
              {T.director}
            </button>
            <button
              type="button"
              onClick={then(() => usePluginStore.getState().setMarketOpen(true))}
            >
              {T.market}
            </button>
            <button type="button" onClick={then(openCloudPanel)}>
              {hasCloudKey() ? T.cloud : T.cloudUnset}
            </button>
          </div>
        </Sheet>
      ) : null}
    </>
  );
}
