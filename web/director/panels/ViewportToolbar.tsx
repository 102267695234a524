import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  Camera,
  Clapperboard,
  Grid2x2,
  Grid3x3,
  Library,
  Maximize,
  Move,
  RectangleHorizontal,
  Rotate3d,
  Route,
  Scale3d,
  Upload,
  UserPlus,
  Video,
  type LucideIcon,
} from "lucide-react";
import { useDirectorStore } from "../store";
import { messageOf } from "../../frame/messageOf";
import { PANEL_TEXTS as T, TOOLBAR_TEXTS as B, IMPORT_DIALOG_TEXTS as D } from "../deskTexts";
import { popoverTriggerProps } from "../../frame/shells/Popover";
import { useReadableLine } from "../../frame/useReadableLine";
import { captureViewport, latestDirectorSnapshot } from "../viewportServices";
import { BODY_TYPE_MENU } from "../model/poses";
import { GEOMETRY_PRIMITIVES, type DirectorProject } from "../model/records";
import { ASPECT_RATIOS } from "../viewport/aspectFrame";
import { activeCameraOf, isPreviewing } from "./shellClasses";
import {
  LIBRARY_CATEGORIES,
  libraryItems,
  normaliseCrowd,
  readinessLine,
  type LibraryCategory,
} from "./toolbarRules";
import {
  MenuList,
  noParts,
  placementStyle,
  PopoverFrame,
  popoverId,
  usePopoverPlacements,
  type MenuEntry,
  type Popover,
  type PopoverParts,
  type PopoverPlace,
} from "./toolbarPopovers";
import {
  CharacterImportDialog,
  SelfCheckBar,
  type CharacterImportDraft,
  type SelfCheck,
} from "./CharacterImport";
import { FilePicker } from "./FilePicker";
import { landInScene, onStage, sceneTargetNow } from "../sceneTarget";
import { addLocalModelLibraryEntry } from "../localLibrary";
import { importedAsset, placeAsset, withAsset, type ImportedAssetInput } from "../model/ops/assets";
import { addCaptures } from "../model/ops/cameras";
import { FRAME_TEXTS } from "../../frame/frameTexts";

const nextFrame = () =>
  new Promise<void>((resolve) =>
    typeof requestAnimationFrame === "function"
      ? requestAnimationFrame(() => resolve())
      : resolve(),
  );

const TOOL_ICONS: Record<string, LucideIcon> = {
  [T.move]: Move,
  [T.rotate]: Rotate3d,
  [T.scaleTool]: Scale3d,
  [B.addCharacter]: UserPlus,
  [T.routes]: Route,
  [B.importModel]: Upload,
  [B.library]: Library,
  [T.addCamera]: Video,
  [B.aspect]: RectangleHorizontal,
  [T.captureView]: Camera,
  [T.captureFour]: Grid2x2,
  [T.captureTwelve]: Grid3x3,
  [T.motionStudio]: Clapperboard,
  [T.fullscreen]: Maximize,
};

function ToolIcon({ label }: { label: string }) {
  const Icon = TOOL_ICONS[label];
  return Icon ? <Icon size={14} aria-hidden /> : null;
}

/**
 * The new shot and its captures are one undo step, and a failed capture takes the new shot back,
 * but only while nothing else was edited meanwhile: no batch is held open across the waits, so
 * an edit the user makes during them is neither folded into this step nor undone with it. The
 * stills belong to the scene they were taken in, also when another project is open by the time
 * they are stored.
 */
async function captureFromToolbar(preset: "current" | "four" | "twelve"): Promise<void> {
  const s = () => useDirectorStore.getState();
  const target = sceneTargetNow();
  const fromDirector = s().viewMode === "director";
  const cameraId = fromDirector
    ? s().addCameraShot(latestDirectorSnapshot())
    : (activeCameraOf(s())?.id ?? null);
  const mark = s().undoStack;
  try {
    s().setViewMode("camera");
    await nextFrame();
    const shots = await captureViewport({ preset, source: "camera-panel", cameraId });
    await landInScene(
      target,
      () => {
        if (fromDirector) s().extendUndoStep(mark, () => s().addCameraCaptures(cameraId, shots));
        else s().addCameraCaptures(cameraId, shots);
      },
      (p) => {
        const next = addCaptures(p, cameraId, shots);
        return next === p ? null : next;
      },
    );
  } catch (error) {
    if (fromDirector && onStage(target)) s().revertUndoStep(mark);
    throw error;
  }
}

/** The imported file's asset in a scene: placed on its stage, or only listed. */
function importedInto(p: DirectorProject, input: ImportedAssetInput): DirectorProject | null {
  const asset = importedAsset(p, input);
  if (input.addToScene === false) {
    addLocalModelLibraryEntry(asset);
    return withAsset(p, asset);
  }
  return placeAsset(withAsset(p, asset), asset.id)?.project ?? null;
}

/**
 * Stored model files become props: placed on the stage (their files in the scene's store), or
 * only listed in "我的模型", whose files live in the library that outlives every project. A big
 * file takes seconds: it goes to the scene and folder it was picked in, whatever is open when
 * it is done.
 */
async function importModels(picked: File[], place: boolean): Promise<string[]> {
  const target = sceneTargetNow();
  const { storeModelFile, modelFormatOf } = await import("../sceneFiles");
  const { parseModelFile } = await import("../modelFiles");
  // An OBJ takes along the materials and pictures picked with it; the notes say what it lacks.
  const { gatherModelUploads } = await import("../modelUploads");
  const { files, notes } = await gatherModelUploads(picked);
  for (const file of files) {
    // A damaged file, or another file under a model's ending, would become an object that
    // draws nothing: it is read first and refused with the reason.
    const format = modelFormatOf(file.name);
    if (format) {
      const loaded = await parseModelFile(file, format);
      let drawn = false;
      loaded.scene.traverse((node) => {
        if ((node as { isMesh?: boolean }).isMesh) drawn = true;
      });
      if (!drawn) throw new Error(D.modelEmpty);
    }
    const stored = await storeModelFile(file, { toLibrary: !place, store: target.files });
    const input: ImportedAssetInput = {
      ...stored,
      kind: "prop",
      assetSource: "local",
      addToScene: place,
    };
    await landInScene(
      target,
      () => useDirectorStore.getState().addImportedAsset(input),
      (p) => importedInto(p, input),
    );
  }
  return notes;
}

/** The shell's chooser on the desktop (it lets an OBJ's folder be read), else the page's. */
function pickModels(
  input: HTMLInputElement | null,
  multiple: boolean,
  run: (f: File[]) => void,
  fail: (line: string) => void,
) {
  import("../modelUploads")
    .then(({ openModelPicker }) => openModelPicker(input, multiple))
    .then(
      (files) => files && run(files),
      (err: unknown) => fail(D.modelImportFailed(messageOf(err, FRAME_TEXTS.unknownReason))),
    );
}
const MODEL_ACCEPT = ".fbx,.obj,.glb,.mtl,.png,.jpg,.jpeg,.webp,.bmp,.gif";

function CrowdPanel({ place }: { place: PopoverPlace }) {
  const onDone = place.onClose;
  const [rows, setRows] = useState("3");
  const [columns, setColumns] = useState("3");
  const [spacing, setSpacing] = useState("1.2");
  const values = normaliseCrowd(rows, columns, spacing);
  return (
    <PopoverFrame {...place} className="viewport-crowd-panel" role="group" label={B.crowdDialog}>
      <strong>{B.crowdDialog}</strong>
      <span>{B.crowdCount(values.rows * values.columns)}</span>
      <label>
        {B.rows}
        <input
          type="number"
          aria-label={B.rowsName}
          min={1}
          max={12}
          value={rows}
          onChange={(e) => setRows(e.target.value)}
        />
      </label>
      ×
      <label>
        {B.columns}
        <input
          type="number"
          aria-label={B.columnsName}
          min={1}
          max={12}
          value={columns}
          onChange={(e) => setColumns(e.target.value)}
        />
      </label>
      <label>
        {B.spacing}
        <input
          type="number"
          aria-label={B.spacingName}
          min={0.1}
          max={10}
          step={0.1}
          value={spacing}
          onChange={(e) => setSpacing(e.target.value)}
        />
      </label>
      <button type="button" onClick={onDone}>
        {B.cancel}
      </button>
      <button
        type="button"
        aria-label={B.addCrowd}
        onClick={() => {
          setRows(String(values.rows));
          setColumns(String(values.columns));
          setSpacing(String(values.spacing));
          useDirectorStore
            .getState()
            .addCrowdCharacters({ bodyType: BODY_TYPE_MENU[0].bodyType, ...values });
          onDone();
        }}
      >
        {B.add}
      </button>
    </PopoverFrame>
  );
}

function ModelLibrary({
  place,
  onError,
}: {
  place: PopoverPlace;
  /** A failure's line, or null as an import starts (a new import clears the last failure). */
  onError: (t: string | null) => void;
}) {
  const onClose = place.onClose;
  const [tab, setTab] = useState<LibraryCategory>("convenience");
  const assets = useDirectorStore((s) => s.project.assets);
  const items = libraryItems(tab, assets);
  const picker = useRef<HTMLInputElement | null>(null);
  const s = () => useDirectorStore.getState();
  const run = (files: File[]) => {
    onError(null);
    importModels(files, false).then(
      (notes) => notes.length && onError(notes.join(" ")),
      (err: unknown) => onError(D.modelImportFailed(messageOf(err, FRAME_TEXTS.unknownReason))),
    );
  };
  return (
    <PopoverFrame
      {...place}
      className="viewport-model-library"
      role="group"
      label={B.libraryDialog}
    >
      <header>
        <strong>{B.libraryDialog}</strong>
        <button type="button" aria-label={B.closeLibrary} onClick={onClose}>
          ×
        </button>
      </header>
      <div role="tablist" aria-label={B.libraryTabs}>
        {LIBRARY_CATEGORIES.map((c) => (
          <button key={c.id} type="button" aria-pressed={tab === c.id} onClick={() => setTab(c.id)}>
            {c.label}
          </button>
        ))}
      </div>
      <div className="library-grid" role="list" aria-label={B.libraryList}>
        {items.map((item) => (
          <div key={item.id} role="listitem" className="library-card">
            <button
              type="button"
              aria-label={B.addModel(item.name)}
              onClick={() => {
                if (item.asset) s().addObjectFromAsset(item.asset.id);
                else {
                  const ext = item.fileName.split(".").pop()?.toLowerCase();
                  s().addImportedAsset({
                    kind: "prop",
                    assetSource: "library",
                    fileName: item.fileName,
                    name: item.name,
                    url: item.url,
                    ...(ext === "glb" || ext === "fbx" ? { modelFormat: ext } : {}),
                  });
                }
                onClose();
              }}
            >
              {item.thumbUrl ? (
                <img src={item.thumbUrl} alt="" loading="lazy" />
              ) : (
                <span className="library-placeholder" />
              )}
              <span>{item.name}</span>
              {item.kind === "character" ? (
                <span>{readinessLine(item.asset?.characterImportReadiness)}</span>
              ) : null}
            </button>
            {item.asset ? (
              <button
                type="button"
                aria-label={B.deleteModel(item.name)}
                onClick={() => s().removeImportedAsset(item.asset!.id)}
              >
                ×
              </button>
            ) : null}
          </div>
        ))}
        {tab === "my-models" ? (
          <>
            {items.length === 0 ? <p>{B.noModels}</p> : null}
            <button type="button" onClick={() => pickModels(picker.current, true, run, onError)}>
              {B.localImport}
            </button>
            <input
              ref={picker}
              type="file"
              hidden
              multiple
              accept={MODEL_ACCEPT}
              onChange={(e) => {
                const files = Array.from(e.target.files ?? []);
                e.target.value = "";
                run(files);
              }}
            />
          </>
        ) : null}
      </div>
    </PopoverFrame>
  );
}

/**
 * Whether the toolbar shows its buttons by icon alone: when their labels would not fit on one
 * row in the room the stage leaves it (a laptop's stage beside the panels and the workbench
 * wrapped them into five rows over the picture). Measured with the labels on, again whenever
 * the room may have changed (`layout`).
 */
function useIconsOnly(layout: string) {
  const [toolbar, setToolbar] = useState<HTMLElement | null>(null);
  const [iconsOnly, setIconsOnly] = useState(false);
  const [measured, setMeasured] = useState(0);
  useLayoutEffect(() => {
    if (!toolbar || iconsOnly) return;
    const rows = new Set(
      [...toolbar.querySelectorAll<HTMLElement>(".viewport-toolbar-button")].map(
        (b) => b.offsetTop,
      ),
    );
    if (rows.size > 1) setIconsOnly(true);
  }, [toolbar, iconsOnly, measured, layout]);
  useLayoutEffect(() => {
    setIconsOnly(false);
  }, [layout]);
  useEffect(() => {
    const room = toolbar?.parentElement;
    if (!toolbar || !room || typeof ResizeObserver === "undefined") return;
    let width = room.clientWidth;
    // a wider or narrower stage measures again with the labels on; the toolbar growing by
    // itself (its font arriving, a label changing) measures again as it is
    const observer = new ResizeObserver(() => {
      if (room.clientWidth !== width) {
        width = room.clientWidth;
        setIconsOnly(false);
      }
      setMeasured((n) => n + 1);
    });
    observer.observe(room);
    observer.observe(toolbar);
    return () => observer.disconnect();
  }, [toolbar]);
  return { iconsOnly, setToolbar };
}

/** The frame's shape for the stage; the one in use is shown pressed. */
function AspectPanel({ place, aspect }: { place: PopoverPlace; aspect: string }) {
  return (
    <PopoverFrame {...place} className="viewport-aspect-panel" role="group" label={B.aspectDialog}>
      <strong>{B.aspectDialog}</strong>
      <div role="group" aria-label={B.aspectOptions}>
        {ASPECT_RATIOS.map((r) => (
          <button
            key={r.id}
            type="button"
            aria-pressed={aspect === r.id}
            onClick={() => {
              useDirectorStore.getState().setViewportAspectRatio(r.id);
              place.onClose();
            }}
          >
            <span
              className={`viewport-aspect-option-frame viewport-aspect-option-frame-${r.id.replace(/:/g, "-")}`}
            />
            {r.label}
          </button>
        ))}
      </div>
    </PopoverFrame>
  );
}

const ADD_MENU = "viewport-add-menu";
const LIBRARY = "viewport-model-library";
const ASPECT = "viewport-aspect-panel";
const addMenuOpen = (p: Popover) => p === "add" || p === "geometry" || p === "crowd";

/** The toolbar's open popover, and the add menu under a side menu, each where the toolbar put it. */
function ToolbarPopovers({
  popover,
  setPopover,
  parts: p,
  placements,
  aspect,
  checking,
  onPickRigged,
  onError,
}: {
  popover: Popover;
  setPopover: (p: Popover) => void;
  parts: PopoverParts;
  placements: ReturnType<typeof usePopoverPlacements>;
  aspect: string;
  checking: boolean;
  onPickRigged: () => void;
  onError: (t: string | null) => void;
}) {
  const s = () => useDirectorStore.getState();
  const close = () => setPopover(null);
  const place = (
    key: Exclude<Popover, null>,
    anchor: HTMLElement | null,
    beside?: Pick<PopoverPlace, "keepOpenFor" | "takeFocus">,
  ): PopoverPlace => ({
    panelRef: (el) => {
      p[key] = el;
    },
    style: placementStyle(placements[key]),
    anchor,
    onClose: close,
    ...beside,
  });
  // A side menu opened by pointing at its entry leaves the focus there; a press on the add menu
  // or its button keeps it open, as a press on the side menu keeps the add menu.
  const beside = { keepOpenFor: () => [p.add, p.addButton], takeFocus: false };
  const addEntries: MenuEntry[] = [
    ...BODY_TYPE_MENU.map((b) => ({
      key: b.bodyType,
      label: b.label,
      onPoint: () => setPopover("add"),
      run: () => {
        s().addPresetCharacter(b.bodyType);
        close();
      },
    })),
    { key: "rigged", label: checking ? B.checking : B.importRigged, run: onPickRigged },
    {
      key: "crowd",
      label: B.crowdEntry,
      entryRef: (el) => {
        p.crowdEntry = el;
      },
      onPoint: () => setPopover("crowd"),
      pointOnFocus: true,
      run: () => setPopover("crowd"),
    },
    {
      key: "geometry",
      label: B.geometryEntry,
      entryRef: (el) => {
        p.geometryEntry = el;
      },
      onPoint: () => setPopover("geometry"),
      run: () => setPopover("geometry"),
    },
  ];
  const geometryEntries: MenuEntry[] = GEOMETRY_PRIMITIVES.map((g) => ({
    key: g.type,
    label: g.label,
    run: () => {
      s().addGeometryPrimitive(g.type);
      close();
    },
  }));
  return (
    <>
      {addMenuOpen(popover) ? (
        <MenuList
          place={place("add", p.addButton, { keepOpenFor: () => [p.geometry, p.crowd] })}
          className={ADD_MENU}
          label={B.bodyMenu}
          entries={addEntries}
        />
      ) : null}
      {popover === "geometry" ? (
        <MenuList
          place={place("geometry", p.geometryEntry, beside)}
          className="viewport-geometry-menu"
          label={B.geometryMenu}
          entries={geometryEntries}
        />
      ) : null}
      {popover === "crowd" ? <CrowdPanel place={place("crowd", p.crowdEntry, beside)} /> : null}
      {popover === "aspect" ? (
        <AspectPanel place={place("aspect", p.aspectButton)} aspect={aspect} />
      ) : null}
      {popover === "library" ? (
        <ModelLibrary place={place("library", p.libraryButton)} onError={onError} />
      ) : null}
    </>
  );
}

/** The toolbar's failure or note line under it, with its close button. */
function ToolbarLine({ line, onClose }: { line: string; onClose: () => void }) {
  return (
    <div className="character-import-toast" role="alert">
      <span className="character-import-toast-text">{line}</span>
      <button
        type="button"
        className="ui-line-close character-import-toast-close"
        aria-label={B.closeLine}
        title={B.closeLine}
        onClick={onClose}
      />
    </div>
  );
}

/**
 * A button of the toolbar, by its icon and label (by icon alone when the row is short of room).
 * One that opens a popover says whether it is open and which it is, instead of being pressed.
 */
function ToolbarButton({
  label,
  iconsOnly,
  pressed,
  popup,
  buttonRef,
  onClick,
}: {
  label: string;
  iconsOnly: boolean;
  pressed?: boolean;
  popup?: { id: string; open: boolean; menu: boolean };
  buttonRef?: (el: HTMLButtonElement | null) => void;
  onClick: () => void;
}) {
  const on = popup ? popup.open : pressed;
  return (
    <button
      ref={buttonRef}
      type="button"
      className={`ui-icon-button viewport-toolbar-button${on ? " is-active" : ""}`}
      {...(popup
        ? popoverTriggerProps(popup.id, popup.open, popup.menu)
        : { "aria-pressed": pressed })}
      aria-label={iconsOnly ? label : undefined}
      title={iconsOnly ? label : undefined}
      onClick={onClick}
    >
      <ToolIcon label={label} />
      {label}
    </button>
  );
}

export function ViewportToolbar() {
  const mode = useDirectorStore((s) => s.transformMode);
  const routes = useDirectorStore((s) => s.showCharacterRoutes);
  const studio = useDirectorStore((s) => s.motionStudioOpen);
  const collapsed = useDirectorStore((s) => s.viewportPanelsCollapsed);
  const aspect = useDirectorStore((s) => s.viewportAspectRatio);
  const hidden = useDirectorStore((s) => s.cameraPilotMode !== "idle" || isPreviewing(s));
  // Its failure line keeps the toast's rule: read time by its length, a close button, the log.
  const [toast, setToast, closeToast] = useReadableLine();
  const [popover, setPopover] = useState<Popover>(null);
  const [checking, setChecking] = useState(false);
  const [draft, setDraft] = useState<CharacterImportDraft | null>(null);
  const [selfCheck, setSelfCheck] = useState<SelfCheck | null>(null);
  const modelPicker = useRef<HTMLInputElement | null>(null);
  const riggedPicker = useRef<HTMLInputElement | null>(null);
  const endSelfCheck = useCallback(() => setSelfCheck(null), []);
  const parts = useRef<PopoverParts>(noParts());
  const part =
    <K extends keyof PopoverParts>(key: K) =>
    (el: PopoverParts[K]) => {
      parts.current[key] = el;
    };
  const { iconsOnly, setToolbar } = useIconsOnly(`${hidden}|${studio}|${collapsed}`);
  const toolbarRef = useCallback(
    (el: HTMLDivElement | null) => {
      parts.current.toolbar = el;
      setToolbar(el);
    },
    [setToolbar],
  );
  const placements = usePopoverPlacements(hidden ? null : popover, parts);
  useEffect(() => {
    if (!hidden) return;
    setPopover(null);
    setDraft(null);
  }, [hidden]);
  if (hidden) return null;
  const s = () => useDirectorStore.getState();
  const toggle = (p: Popover) => setPopover((cur) => (cur === p ? null : p));
  const button = (label: string, onClick: () => void, pressed?: boolean) => (
    <ToolbarButton
      key={label}
      label={label}
      iconsOnly={iconsOnly}
      pressed={pressed}
      onClick={onClick}
    />
  );
  /** A button that opens a popover: it says whether that is open, and which it is. */
  const opener = (
    label: string,
    which: Popover,
    open: boolean,
    controls: string,
    ref: (el: HTMLButtonElement | null) => void,
  ) => (
    <ToolbarButton
      key={label}
      label={label}
      iconsOnly={iconsOnly}
      popup={{ id: popoverId(controls), open, menu: which === "add" }}
      buttonRef={ref}
      onClick={() => toggle(which)}
    />
  );
  const capture = (preset: "current" | "four" | "twelve") => {
    setToast(null);
    captureFromToolbar(preset).catch((e: unknown) =>
      setToast(T.captureFailedToast(messageOf(e, FRAME_TEXTS.unknownReason))),
    );
  };
  const importPicked = (files: File[]) => {
    setToast(null);
    importModels(files, true).then(
      (notes) => notes.length && setToast(notes.join(" ")),
      (err: unknown) => setToast(D.modelImportFailed(messageOf(err, FRAME_TEXTS.unknownReason))),
    );
  };
  const checkRigged = async (file: File) => {
    const target = sceneTargetNow();
    setToast(null);
    setChecking(true);
    try {
      const { inspectCharacterFile } = await import("../characterCheck");
      const report = await inspectCharacterFile(file);
      setDraft({ file, report, boneMap: { ...report.boneMap }, target });
      setPopover(null);
    } catch (e) {
      setToast(messageOf(e, D.checkFailed));
    } finally {
      setChecking(false);
    }
  };
  return (
    <>
      <div
        ref={toolbarRef}
        className={`viewport-toolbar${iconsOnly ? " is-icons-only" : ""}`}
        role="group"
        aria-label={T.toolbar}
      >
        {button(T.move, () => s().setTransformMode("translate"), mode === "translate")}
        {button(T.rotate, () => s().setTransformMode("rotate"), mode === "rotate")}
        {button(T.scaleTool, () => s().setTransformMode("scale"), mode === "scale")}
        {opener(B.addCharacter, "add", addMenuOpen(popover), ADD_MENU, part("addButton"))}
        {button(T.routes, () => s().setShowCharacterRoutes(!routes), routes)}
        {button(B.importModel, () =>
          pickModels(modelPicker.current, false, importPicked, setToast),
        )}
        {opener(B.library, "library", popover === "library", LIBRARY, part("libraryButton"))}
        {button(T.addCamera, () => void s().addCameraShot(latestDirectorSnapshot()))}
        {opener(B.aspect, "aspect", popover === "aspect", ASPECT, part("aspectButton"))}
        {button(T.captureView, () => capture("current"))}
        {button(T.captureFour, () => capture("four"))}
        {button(T.captureTwelve, () => capture("twelve"))}
        {button(T.motionStudio, () => s().setMotionStudioOpen(!studio), studio)}
        {button(T.fullscreen, () => s().toggleViewportPanelsCollapsed(), collapsed)}
      </div>
      <FilePicker pickerRef={modelPicker} accept={MODEL_ACCEPT} multiple onPickAll={importPicked} />
      <FilePicker pickerRef={riggedPicker} accept=".fbx,.glb" onPick={(f) => void checkRigged(f)} />
      <ToolbarPopovers
        popover={popover}
        setPopover={setPopover}
        parts={parts.current}
        placements={placements}
        aspect={aspect}
        checking={checking}
        onPickRigged={() => riggedPicker.current?.click()}
        onError={setToast}
      />
      {draft ? (
        <CharacterImportDialog
          draft={draft}
          onChange={(boneMap) => setDraft({ ...draft, boneMap })}
          onClose={() => setDraft(null)}
          onJoined={(check) => {
            setDraft(null);
            setSelfCheck(check);
          }}
        />
      ) : null}
      {selfCheck ? <SelfCheckBar check={selfCheck} onDone={endSelfCheck} /> : null}
      {toast && !draft ? <ToolbarLine line={toast} onClose={closeToast} /> : null}
    </>
  );
}
