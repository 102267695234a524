// The assets tab: the project's characters, scenes, props and voices as cards, with adding,
// generating, deleting, scene angles, grid splitting and the voice form, and a second scope
// listing the other projects' assets to copy into this one.
import { FRAME_TEXTS, REASON_TEXTS } from "../../frame/frameTexts";
import { firstReason, ReasonButton } from "../../frame/ReasonButton";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { newId } from "../../canvas/model/records";
import { saveFileBytes } from "../../canvas/storage/assets";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";
import { StepDefaultsDialog } from "../gen/StepDefaults";
import { selectFlow } from "../ai/studioFlow";
import { pickStepModel } from "../gen/modelChoice";
import { useActiveStudio } from "../frame/useActiveStudio";
import { normalizeStudio } from "../model/studioRecord";
import { newVoice } from "../model/studioMakers";
import type {
  Character,
  SceneAngle,
  SceneAsset,
  Studio,
  StudioAssets,
  VoiceAsset,
} from "../model/studioTypes";
import { useHeadCommands, type StudioCommand } from "../frame/studioCommands";
import { useStudioStore } from "../studioStore";
import { AssetGenerateDialog } from "./AssetGenerateDialog";
import { CharacterEditor } from "./CharacterEditor";
import { generateAsset, generateSceneAngle } from "./assetGeneration";
import { useVoiceDesignAvailable } from "./useVoiceDesign";
import { AssetThumb, CharThumb } from "./Thumbs";
import {
  ASSET_DEFAULT_STEPS,
  ASSET_GROUPS,
  KIND_LABELS,
  SPLIT_RANGE,
  assetDescription,
  autoVoices,
  browserAudioFits,
  characterCover,
  characterMeta,
  copyOf,
  deleteFromStudio,
  globalEntries,
  newAngle,
  slotsDone,
  splitAllowed,
  splitSource,
  withAngle,
  type AssetGroupKey,
  type DeletedAsset,
  type OtherGroupKey,
} from "./libraryRules";
import { LIBRARY_TEXTS as T } from "./libraryTexts";
import "./library.css";
import { activeProjectDir } from "../../canvas/model/canvasChange";
import { messageOf } from "../../frame/messageOf";

/** The studio's head button while the project has assets. */
const LIBRARY_HEAD: readonly StudioCommand<object>[] = [
  {
    id: "next-storyboard",
    label: () => T.nextStoryboard,
    primary: true,
    run: () => useStudioStore.getState().setActiveTab("storyboard"),
  },
];
const store = () => useAppStore.getState();
const toast = (text: string) => store().showToast(text);
const setAssets = (fn: (assets: StudioAssets) => Partial<StudioAssets>) =>
  store().updateStudio((s) => ({ assets: { ...s.assets, ...fn(s.assets) } }));
const removeAsset = (gone: DeletedAsset) => store().updateStudio((s) => deleteFromStudio(s, gone));
const activeRecord = (): Studio | null => {
  const p = store().getActiveProject();
  return p ? normalizeStudio(p.studio) : null;
};

/** Leaves the studio screen for the canvas, with the given group selected. */
function showGroup(groupId: string | null) {
  store().setStudioView(false);
  if (groupId) store().selectGroup(groupId);
}

interface Ask {
  text: string;
  warning?: string;
  onConfirm: () => void;
}

type Asking = (ask: Ask) => void;

/** The question before a deletion: the records keep no undo. */
function AskDialog({ ask, onDone }: { ask: Ask | null; onDone: () => void }) {
  return (
    <ConfirmDialog
      open={ask !== null}
      danger
      confirmText={T.deleteButton}
      warning={ask?.warning}
      onCancel={onDone}
      onConfirm={() => {
        onDone();
        ask?.onConfirm();
      }}
    >
      {ask?.text}
    </ConfirmDialog>
  );
}

/** The project's characters as cards, with a card that makes a new one. */
function CharacterGrid(props: {
  characters: StudioAssets["characters"];
  asking: Asking;
  onOpen: (id: string | null) => void;
}) {
  return (
    <div className="lib-grid">
      {props.characters.map((c) => (
        <CharacterCard
          key={c.id}
          character={c}
          onOpen={() => props.onOpen(c.id)}
          onCanvas={() => showGroup(c.groupId)}
          onDelete={() =>
            props.asking({
              text: T.confirmDelete(KIND_LABELS.characters, c.name),
              warning: T.characterGroupStays,
              onConfirm: () => {
                removeAsset({ group: "characters", id: c.id });
                toast(T.characterDeleted(c.name));
              },
            })
          }
        />
      ))}
      <button type="button" className="lib-card lib-card-new" onClick={() => props.onOpen(null)}>
        {T.newCharacterCard}
      </button>
    </div>
  );
}

export function AssetLibrary({
  groupKeys = ASSET_GROUPS.map((g) => g.key),
  title = T.title,
  barExtra,
}: {
  groupKeys?: AssetGroupKey[];
  title?: string;
  barExtra?: ReactNode;
}) {
  const studio = useActiveStudio();
  const flow = useStudioStore(selectFlow);
  const groups = ASSET_GROUPS.filter((g) => groupKeys.includes(g.key));
  const [activeKey, setActiveKey] = useState<AssetGroupKey>(groups[0]?.key ?? "characters");
  const [scope, setScope] = useState<"project" | "global">("project");
  const [adding, setAdding] = useState(false);
  const [editor, setEditor] = useState<{ id: string | null; creating: boolean } | null>(null);
  const [ask, setAsk] = useState<Ask | null>(null);
  const group = groups.find((g) => g.key === activeKey) ?? groups[0];
  const key = group?.key ?? "characters";
  const assets = studio.assets;
  const total =
    assets.characters.length + assets.scenes.length + assets.props.length + assets.voices.length;

  // The flow configuration decides which models a step may use.
  const noModel = useMemo(
    () => !pickStepModel(group?.step ?? "", key === "voices" ? "audio" : "image", { flow }),
    [group?.step, key, flow],
  );

  useHeadCommands(LIBRARY_HEAD, total > 0 ? {} : null, [total]);

  useEffect(() => {
    if (key !== "voices" || scope !== "project") return;
    const record = activeRecord();
    if (!record || !autoVoices(record.assets)) return;
    store().updateStudio((s) => {
      const made = autoVoices(s.assets);
      return made ? { assets: { ...s.assets, ...made } } : {};
    });
  }, [key, scope, assets.characters, assets.voices]);

  const asking: Asking = (a) => setAsk(a);
  const openCreate = () =>
    key === "characters" ? setEditor({ id: null, creating: true }) : setAdding(true);

  return (
    <div className="lib-page">
      <div className="lib-head">
        <h2>{title}</h2>
        <div className="studio-hint">
          {groups.map((g) => T.countLine(assets[g.key].length, g.label)).join(" · ")}
          {" · "}
          {T.autoBack}
        </div>
      </div>
      <div className="lib-bar">
        {groups.length > 1 ? (
          <div className="lib-switch" role="tablist">
            {groups.map((g) => (
              <button
                key={g.key}
                type="button"
                role="tab"
                aria-selected={g.key === key}
                className={g.key === key ? "on" : ""}
                onClick={() => {
                  setActiveKey(g.key);
                  setAdding(false);
                }}
              >
                {g.label}
              </button>
            ))}
          </div>
        ) : null}
        <StepDefaultsDialog steps={ASSET_DEFAULT_STEPS[key]} />
        {key === "characters" ? barExtra : null}
        <div className="lib-switch">
          {(["project", "global"] as const).map((s) => (
            <button
              key={s}
              type="button"
              aria-pressed={scope === s}
              className={scope === s ? "on" : ""}
              onClick={() => setScope(s)}
            >
              {s === "project" ? T.scopeProject : T.scopeGlobal}
            </button>
          ))}
        </div>
        <button type="button" className="ui-btn ui-btn-primary" onClick={openCreate}>
          {T.add(KIND_LABELS[key])}
        </button>
      </div>
      <div className="studio-hint">{group?.hint}</div>
      {noModel ? <div className="lib-warn">{T.noModel(key === "voices")}</div> : null}
      {scope === "global" ? (
        <GlobalList group={key} onCopied={() => setScope("project")} />
      ) : key === "characters" ? (
        <CharacterGrid
          characters={assets.characters}
          asking={asking}
          onOpen={(id) => setEditor({ id, creating: id === null })}
        />
      ) : (
        <>
          {adding ? <VoiceForm group={key} onDone={() => setAdding(false)} /> : null}
          {assets[key].length === 0 && !adding ? (
            <div className="studio-empty">
              <div>{T.empty(KIND_LABELS[key])}</div>
              <div className="studio-hint">{T.emptyHint}</div>
            </div>
          ) : (
            <div className="lib-grid">
              {(assets[key] as (SceneAsset | VoiceAsset)[]).map((a) => (
                <AssetCard key={a.id} group={key} asset={a} asking={asking} />
              ))}
            </div>
          )}
        </>
      )}
      {editor ? (
        <CharacterEditor
          characterId={editor.id ?? ""}
          creating={editor.creating}
          onClose={() => setEditor(null)}
        />
      ) : null}
      <AskDialog ask={ask} onDone={() => setAsk(null)} />
    </div>
  );
}

function GlobalList({ group, onCopied }: { group: AssetGroupKey; onCopied: () => void }) {
  const projects = useAppStore((s) => s.projects);
  const activeId = useAppStore((s) => s.activeProjectId);
  const dirs = useAppStore((s) => s.projectDirs);
  const entries = useMemo(
    () => globalEntries(projects, activeId, dirs, group, (p) => normalizeStudio(p.studio)),
    [projects, activeId, dirs, group],
  );
  if (entries.length === 0)
    return (
      <div className="studio-empty">
        <div>{T.globalEmpty(KIND_LABELS[group])}</div>
        <div className="studio-hint">{T.globalEmptyHint}</div>
      </div>
    );
  const copyIn = (asset: Character | VoiceAsset) => {
    const copy = copyOf(group, asset);
    setAssets((a) => ({ [group]: [...a[group], copy] }));
    toast(group === "voices" ? T.copiedVoice(asset.name) : T.copiedPicture(asset.name));
    onCopied();
  };
  return (
    <div className="lib-grid">
      {entries.map((e) => (
        <div className="lib-card" key={`${e.projectId}:${e.asset.id}`}>
          <AssetThumb
            rel={e.asset.refMedia}
            type={group === "voices" ? "voice" : "picture"}
            dir={e.dir ?? ""}
          />
          <b title={e.asset.name}>{e.asset.name}</b>
          <div className="lib-desc">{assetDescription(e.asset as VoiceAsset)}</div>
          <div className="studio-hint">{T.fromProject(e.projectName)}</div>
          <button type="button" className="ui-btn" onClick={() => copyIn(e.asset)}>
            {T.copyIn}
          </button>
        </div>
      ))}
    </div>
  );
}

function CharacterCard(props: {
  character: Character;
  onOpen: () => void;
  onDelete: () => void;
  onCanvas: () => void;
}) {
  const c = props.character;
  const stop = (fn: () => void) => (e: { stopPropagation: () => void }) => {
    e.stopPropagation();
    fn();
  };
  return (
    <div className="lib-card" data-character={c.id} onClick={props.onOpen}>
      <CharThumb rel={characterCover(c)} alt={c.name} />
      <b title={c.name}>{c.name}</b>
      <div className="lib-desc">{characterMeta(c)}</div>
      <div className="studio-hint">
        {T.slotsDone(slotsDone(c))}
        {c.voiceId ? T.voiceBound : ""}
      </div>
      <div className="lib-actions">
        <button type="button" className="ui-btn" onClick={stop(props.onOpen)}>
          {T.profile}
        </button>
        <button type="button" className="ui-btn" onClick={stop(props.onCanvas)}>
          {T.canvas}
        </button>
        <button type="button" className="ui-btn" onClick={stop(props.onDelete)}>
          {T.deleteButton}
        </button>
      </div>
    </div>
  );
}

function stateText(a: { status: string; error: string | null }) {
  if (a.status === "generating") return T.generating;
  if (a.status === "done") return T.done;
  if (a.status === "failed") return T.failed(a.error);
  return T.draft;
}

export function AssetCard({
  group,
  asset,
  asking: hostAsking,
}: {
  group: OtherGroupKey;
  asset: SceneAsset | VoiceAsset;
  /** The library's question; a card shown on its own asks with its own dialog. */
  asking?: Asking;
}) {
  const [ownAsk, setOwnAsk] = useState<Ask | null>(null);
  const asking = hostAsking ?? setOwnAsk;
  const voice = group === "voices";
  const designAvailable = useVoiceDesignAvailable();
  const [dialog, setDialog] = useState(false);
  const [splitOpen, setSplitOpen] = useState(false);
  const [rows, setRows] = useState(3);
  const [cols, setCols] = useState(3);
  const [splitting, setSplitting] = useState(false);
  const generating = asset.status === "generating";

  const generate = async () => {
    if (!voice || designAvailable) return setDialog(true);
    if (await generateAsset({ kind: "voices", asset })) toast(T.queued);
  };

  const split = async () => {
    const node = splitSource(store().getActiveCanvas(), asset.chainGroupId);
    if (!node) return toast(T.splitNoNode);
    setSplitting(true);
    try {
      const { total } = await store().splitImageGrid({ nodeId: node.id, rows, cols });
      toast(T.splitDone(total));
      setSplitOpen(false);
    } catch (e) {
      toast((e instanceof Error && e.message) || T.splitFailed);
    } finally {
      setSplitting(false);
    }
  };

  const cls = [
    "lib-card",
    generating ? "busy" : "",
    voice ? "voice" : "",
    asset.status === "failed" ? "bad" : "",
    !asset.refMedia && asset.status !== "done" ? "compact" : "",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <div className={cls} data-asset={asset.id}>
      <AssetThumb rel={asset.refMedia} type={voice ? "voice" : "picture"} />
      <b title={asset.name}>{asset.name}</b>
      <div className="lib-desc">{assetDescription(asset as VoiceAsset)}</div>
      <div className={`lib-state${asset.status === "failed" ? " bad" : ""}`}>
        {stateText(asset)}
      </div>
      <div className="lib-actions">
        <button
          type="button"
          className="ui-btn"
          disabled={generating}
          title={generating ? T.generatingReason : undefined}
          onClick={() => void generate()}
        >
          {asset.refMedia ? T.regenerate : voice ? T.generateVoice : T.generatePicture}
        </button>
        {asset.chainGroupId ? (
          <button type="button" className="ui-btn" onClick={() => showGroup(asset.chainGroupId!)}>
            {T.canvas}
          </button>
        ) : null}
        {!voice && asset.refMedia ? (
          <button
            type="button"
            className="ui-btn"
            title={T.splitTip}
            onClick={() => setSplitOpen(!splitOpen)}
          >
            {T.split}
          </button>
        ) : null}
        <button
          type="button"
          className="ui-btn"
          onClick={() =>
            asking({
              text: T.confirmDelete(KIND_LABELS[group], asset.name),
              onConfirm: () => removeAsset({ group, id: asset.id }),
            })
          }
        >
          {T.deleteButton}
        </button>
      </div>
      {splitOpen ? (
        <div className="lib-split">
          <SplitCount label={T.rows} value={rows} disabled={splitting} onChange={setRows} />
          <SplitCount label={T.cols} value={cols} disabled={splitting} onChange={setCols} />
          <ReasonButton
            className="ui-btn ui-btn-primary"
            reason={firstReason(
              [splitting, REASON_TEXTS.working],
              [!splitAllowed(rows, cols), T.splitTooFew],
            )}
            line
            onClick={() => void split()}
          >
            {splitting ? T.splitting : T.splitStart}
          </ReasonButton>
          <button
            type="button"
            className="ui-btn"
            disabled={splitting}
            title={splitting ? T.splitBusyReason : undefined}
            onClick={() => setSplitOpen(false)}
          >
            {T.cancel}
          </button>
        </div>
      ) : null}
      {group === "scenes" ? <SceneAngles scene={asset as SceneAsset} asking={asking} /> : null}
      {dialog ? (
        <AssetGenerateDialog group={group} asset={asset} onClose={() => setDialog(false)} />
      ) : null}
      {hostAsking ? null : <AskDialog ask={ownAsk} onDone={() => setOwnAsk(null)} />}
    </div>
  );
}

/** How many rows or columns a split cuts, within the range a split allows. */
function SplitCount(props: {
  label: (n: number) => string;
  value: number;
  disabled: boolean;
  onChange: (n: number) => void;
}) {
  const { label, value } = props;
  return (
    <select
      aria-label={label(value)}
      value={value}
      disabled={props.disabled}
      onChange={(e) => props.onChange(Number(e.target.value))}
    >
      {SPLIT_RANGE.map((n) => (
        <option key={n} value={n}>
          {label(n)}
        </option>
      ))}
    </select>
  );
}

function SceneAngles({ scene, asking }: { scene: SceneAsset; asking: Asking }) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const add = () => {
    if (!name.trim()) return toast(T.angleNameMissing);
    const angle = newAngle(newId(), name, description);
    setAssets((a) => withAngle(a, scene.id, angle));
    setName("");
    setDescription("");
    setOpen(false);
  };
  const generate = async (angle: SceneAngle) => {
    if (!scene.refMedia) return toast(T.angleNeedsScene);
    if (await generateSceneAngle({ asset: scene, angle })) toast(T.angleQueued(angle.name));
  };
  return (
    <div className="lib-angles">
      <div className="lib-angles-head">
        <span>{T.anglesHead(scene.angles.length)}</span>
        <button type="button" className="studio-small-btn" onClick={() => setOpen(!open)}>
          {open ? T.angleCollapse : T.angleAdd}
        </button>
      </div>
      {open ? (
        <div className="lib-angle-form">
          <input
            value={name}
            placeholder={T.angleNamePlaceholder}
            onChange={(e) => setName(e.target.value)}
          />
          <textarea
            rows={2}
            value={description}
            placeholder={T.angleDescPlaceholder}
            onChange={(e) => setDescription(e.target.value)}
          />
          <div className="lib-actions">
            <button type="button" className="ui-btn" onClick={() => setOpen(false)}>
              {T.cancel}
            </button>
            <button type="button" className="ui-btn ui-btn-primary" onClick={add}>
              {T.add2}
            </button>
          </div>
        </div>
      ) : null}
      {scene.angles.map((angle) => (
        <div className="lib-angle" key={angle.id} data-angle={angle.id}>
          <AssetThumb rel={angle.refMedia} />
          <b>{angle.name}</b>
          {angle.description ? <div className="lib-desc">{angle.description}</div> : null}
          <div className="lib-state">{stateText(angle)}</div>
          <div className="lib-actions">
            <button
              type="button"
              className="ui-btn"
              disabled={angle.status === "generating"}
              title={angle.status === "generating" ? T.generatingReason : undefined}
              onClick={() => void generate(angle)}
            >
              {angle.refMedia ? T.regenerate : T.generate}
            </button>
            {angle.chainGroupId ? (
              <button
                type="button"
                className="ui-btn"
                onClick={() => showGroup(angle.chainGroupId!)}
              >
                {T.canvas}
              </button>
            ) : null}
            <button
              type="button"
              className="ui-btn"
              onClick={() =>
                asking({
                  text: T.confirmDelete(T.angleLabel, angle.name),
                  onConfirm: () =>
                    removeAsset({ group: "angles", sceneId: scene.id, id: angle.id }),
                })
              }
            >
              {T.deleteButton}
            </button>
          </div>
        </div>
      ))}
    </div>
  );
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error ?? new Error(T.readFailed));
    reader.readAsDataURL(file);
  });
}

/** Holds a chosen recording: a file of the project, or a data URL without a project folder. */
async function holdRecording(file: File): Promise<string | null> {
  const s = store();
  const dir = activeProjectDir(s);
  const canvas = s.getActiveCanvas();
  if (dir && canvas) {
    const [path] = await saveFileBytes({
      projectDir: dir,
      canvasId: canvas.id,
      nodeId: `voice-${Date.now()}`,
      title: T.voiceRefTitle,
      files: [{ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) }],
      mediaType: "audio",
    });
    if (!path) throw new Error(T.writeFailed);
    return path;
  }
  if (!browserAudioFits(file.size, activeRecord()?.assets.voices ?? [])) {
    toast(T.browserAudioTooLarge);
    return null;
  }
  return readDataUrl(file);
}

function VoiceForm({ group, onDone }: { group: OtherGroupKey; onDone: () => void }) {
  const voice = group === "voices";
  const designAvailable = useVoiceDesignAvailable();
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [sampleText, setSampleText] = useState("");
  const [refAudio, setRefAudio] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setUploading(true);
    try {
      const held = await holdRecording(file);
      if (held === null) return;
      setRefAudio(held);
      toast(T.audioReady);
    } catch (e) {
      toast(T.audioFailed(messageOf(e, FRAME_TEXTS.unknownReason)));
    } finally {
      setUploading(false);
    }
  };

  const add = () => {
    if (voice && !refAudio && !designAvailable) return toast(T.needRecording);
    const made = voice
      ? newVoice(name, description, sampleText, refAudio)
      : newVoice(name, description);
    setAssets((a) => ({ [group]: [...a[group], made] }));
    setName("");
    setDescription("");
    setSampleText("");
    setRefAudio(null);
    onDone();
    toast(T.added(voice));
  };

  return (
    <div className="lib-form">
      <input
        value={name}
        placeholder={voice ? T.voiceNamePlaceholder : T.namePlaceholder}
        onChange={(e) => setName(e.target.value)}
      />
      {voice ? (
        <>
          <input
            value={description}
            placeholder={T.voiceDescPlaceholder}
            onChange={(e) => setDescription(e.target.value)}
          />
          <input
            value={sampleText}
            placeholder={T.samplePlaceholder}
            onChange={(e) => setSampleText(e.target.value)}
          />
          <label className="lib-upload">
            {uploading
              ? T.uploading
              : refAudio
                ? T.uploadHeld
                : designAvailable
                  ? T.uploadOptional
                  : T.uploadNeeded}
            <input
              type="file"
              accept="audio/*"
              disabled={uploading}
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = "";
                void choose(file);
              }}
            />
          </label>
        </>
      ) : (
        <textarea
          rows={3}
          value={description}
          placeholder={T.descPlaceholder}
          onChange={(e) => setDescription(e.target.value)}
        />
      )}
      <div className="lib-actions">
        <button type="button" className="ui-btn" onClick={onDone}>
          {T.cancel}
        </button>
        <ReasonButton
          className="ui-btn ui-btn-primary"
          reason={uploading ? REASON_TEXTS.working : ""}
          onClick={add}
        >
          {T.add2}
        </ReasonButton>
      </div>
    </div>
  );
}
