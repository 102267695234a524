// One shot card of the storyboard page, for a preview row or a stored shot. Cards are memoised
// on their row, which keeps its identity while its shot does, so an edit re-renders one card.
import { memo, useEffect, useState } from "react";
import { motionAvailability } from "./motionDesign";
import { resolveAssetUrl } from "../../canvas/storage/assets";
import { ImageLightbox } from "../gen/ImageLightbox";
import { characterPicture } from "../model/promptBuilders";
import type { Shot, StudioAssets } from "../model/studioRecord";
import { shotNumber } from "../model/studioText";
import {
  BEAT_LABELS,
  characterOfName,
  durationIssue,
  durationRangeText,
  inferCast,
  lineIssue,
  type DurationRange,
} from "./shotRules";
import {
  lineText,
  shotAsParsed,
  tailFrameChip,
  tailPatch,
  type TailAction,
} from "./storyboardActions";
import { failureAdvice } from "./failureAdvice";
import { isUnstoredRef } from "../../ai/run/resultKeeper";
import { useAppStore } from "../../canvas/model/appStore";
import { viewingOnly } from "../../canvas/model/canvasChange";
import { VIEW_ONLY_TEXTS } from "../../canvas/model/actionTexts";
import { SHOT_TEXTS as ST } from "./shotTexts";
import type { ParsedShot } from "./storyboardSplit";
import {
  GEN_PAGE_TEXTS as G,
  PAGE_TEXTS as T,
  SHOT_STATUS_LABELS,
  UNSTORED_LABEL,
} from "./storyboardTexts";

/** A card's content: the split's form, with the stored shot behind it when there is one. */
export interface ShotRow extends ParsedShot {
  shot: Shot | null;
}

const rowCache = new WeakMap<Shot, ShotRow>();

/** The row of a stored shot; the same shot object always gives the same row. */
export function storedRow(shot: Shot): ShotRow {
  const hit = rowCache.get(shot);
  if (hit) return hit;
  const row: ShotRow = {
    ...shotAsParsed(shot, { scene: shot.sceneName, dialogue: lineText(shot), state: shot.state }),
    shot,
  };
  rowCache.set(shot, row);
  return row;
}

/** What a card can do; one stable object for all cards of the page. */
export interface CardActions {
  patch: (shotId: string, patch: Partial<Shot>) => void;
  setCast: (shotId: string, cast: string[]) => void;
  addProp: (shotId: string, propId: string) => void;
  select: (shotId: string, on: boolean) => void;
  expand: (key: string) => void;
  rescue: (row: ShotRow, position: number) => void;
  merge: (row: ShotRow, position: number) => void;
  openDialog: (mode: "frame" | "video", shot: Shot) => void;
  readLines: (shot: Shot) => void;
  toCanvas: (shot: Shot) => void;
  /** Queues the shot's motion design again. */
  motionNow: (shotId: string) => void;
}

export interface ShotCardProps {
  row: ShotRow;
  position: number;
  assets: StudioAssets;
  range: DurationRange;
  fields: { key: string; label: string }[];
  firstLast: boolean;
  selected: boolean;
  expanded: boolean;
  rescuing: boolean;
  batching: boolean;
  refMode: boolean;
  projectDir: string | null;
  actions: CardActions;
}

function ShotThumb({
  rel,
  done,
  projectDir,
}: {
  rel: string;
  done: boolean;
  projectDir?: string | null;
}) {
  const [src, setSrc] = useState("");
  const [open, setOpen] = useState(false);
  useEffect(() => {
    let live = true;
    if (!rel) return setSrc("");
    void resolveAssetUrl(projectDir ?? null, rel).then((url) => live && setSrc(url));
    return () => {
      live = false;
    };
  }, [rel, projectDir]);
  if (!rel) return <div className="sb-thumb empty">{done ? T.doneFilm : T.waitFrame}</div>;
  return (
    <>
      <button type="button" className="sb-thumb" onClick={() => setOpen(true)}>
        {src ? <img src={src} alt="" /> : null}
      </button>
      {open ? <ImageLightbox src={src} onClose={() => setOpen(false)} /> : null}
    </>
  );
}

const DESC_FOLD = 80;

interface RowPartProps {
  row: ShotRow;
  shot: Shot | null;
  number: string;
  actions: CardActions;
}

/** The shot's length: a choice among the model's lengths, or a number in its range. */
function ShotDuration({
  row,
  shot,
  number,
  actions,
  range,
}: RowPartProps & { range: DurationRange }) {
  return (
    <>
      {shot ? (
        range.options && range.options.length > 0 ? (
          <select
            aria-label={`${number} 时长`}
            value={shot.duration > 0 ? String(shot.duration) : ""}
            onChange={(e) => actions.patch(shot.id, { duration: Number(e.target.value) || 0 })}
          >
            <option value="">—</option>
            {range.options.map((o) => (
              <option key={o} value={String(o)}>
                {T.seconds(o)}
              </option>
            ))}
          </select>
        ) : (
          <input
            type="number"
            aria-label={`${number} 时长`}
            min={range.min}
            max={range.max}
            step={1}
            value={shot.duration > 0 ? shot.duration : ""}
            onChange={(e) => {
              const n = Number(e.target.value);
              actions.patch(shot.id, {
                duration: e.target.value === "" || !Number.isFinite(n) ? 0 : n,
              });
            }}
          />
        )
      ) : row.duration ? (
        T.seconds(row.duration)
      ) : null}
    </>
  );
}

/** The characters in the shot, the ones its text suggests, and a pick to add one. */
function ShotCastRow({
  row,
  shot,
  number,
  actions,
  assets,
}: RowPartProps & { assets: StudioAssets }) {
  const characters = assets.characters;
  const inferred = row.cast.length === 0 ? inferCast({ desc: row.desc }, characters) : [];
  const named = characters.filter((c) => c.name.trim() !== "");
  return (
    <div className="sb-row">
      <span>{T.cast}</span>
      {row.cast.map((name) => {
        const c = characterOfName(characters, name);
        const picture = c ? characterPicture(c).rel && c.slots?.main?.selectedMedia : "";
        const title = !c
          ? T.castMissingTitle
          : !picture
            ? T.castNoPictureTitle
            : shot
              ? T.castRemove(name)
              : name;
        const note = !c ? T.castMissing : !picture ? T.castNoPicture : "";
        return shot ? (
          <button
            key={name}
            type="button"
            className={`sb-cast${c ? "" : " missing"}`}
            title={title}
            onClick={() =>
              actions.setCast(
                shot.id,
                row.cast.filter((n) => n !== name),
              )
            }
          >
            {name}
            {note ? <small>{note}</small> : null}
          </button>
        ) : (
          <span key={name} className={`sb-cast${c ? "" : " missing"}`} title={title}>
            {name}
            {note ? <small>{note}</small> : null}
          </span>
        );
      })}
      {shot && row.cast.length === 0 ? (
        <span className="sb-hint">
          {T.castNone}
          {inferred.length > 0 ? T.castSeen(inferred.join("、")) : ""}
          {inferred.length > 0 ? (
            <button type="button" onClick={() => actions.setCast(shot.id, inferred)}>
              {T.castOneClick}
            </button>
          ) : null}
        </span>
      ) : null}
      {shot && assets.scenes.length > 0 && named.length > 0 ? (
        <select
          aria-label={`${number} ${T.addCast}`}
          value=""
          onChange={(e) =>
            e.target.value && actions.setCast(shot.id, [...row.cast, e.target.value])
          }
        >
          <option value="">{T.addCastPick}</option>
          {named
            .filter((c) => !row.cast.includes(c.name))
            .map((c) => (
              <option key={c.id} value={c.name}>
                {c.name}
              </option>
            ))}
        </select>
      ) : null}
    </div>
  );
}

/** One costume pick per cast member who has a wardrobe. */
function ShotCostumeRows({
  row,
  shot,
  actions,
  characters,
}: Omit<RowPartProps, "number"> & { characters: StudioAssets["characters"] }) {
  if (!shot) return null;
  return (
    <>
      {row.cast.map((name) => {
        const items = (characterOfName(characters, name)?.wardrobe ?? []).filter((w) =>
          w.name.trim(),
        );
        if (items.length === 0) return null;
        return (
          <div className="sb-row" key={`w-${name}`}>
            <span>{T.costume}</span>
            <select
              aria-label={T.costumeTitle(name)}
              title={T.costumeTitle(name)}
              value={shot.costume[name] ?? ""}
              onChange={(e) => {
                const costume = { ...shot.costume };
                if (e.target.value) costume[name] = e.target.value;
                else delete costume[name];
                actions.patch(shot.id, { costume });
              }}
            >
              <option value="">{T.costumeDefault}</option>
              {items.map((w) => (
                <option key={w.id} value={w.name}>
                  {w.name}
                </option>
              ))}
            </select>
          </div>
        );
      })}
    </>
  );
}

/** The props: those the split named until some are chosen, then the chosen ones and a pick. */
function ShotPropRow({
  row,
  shot,
  number,
  actions,
  assets,
}: RowPartProps & { assets: StudioAssets }) {
  const props2 = assets.props.filter((p) => p.name.trim() !== "");
  return (
    <div className="sb-row">
      {(shot?.propIds.length ?? 0) === 0
        ? row.props.map((p) => (
            <span key={p} className="sb-tag" title={T.propAutoTitle}>
              {p}
            </span>
          ))
        : null}
      {shot
        ? shot.propIds.map((id) => {
            const p = assets.props.find((x) => x.id === id);
            if (!p) return null;
            return (
              <button
                key={id}
                type="button"
                className="sb-tag"
                title={T.castRemove(p.name)}
                onClick={() =>
                  actions.patch(shot.id, { propIds: shot.propIds.filter((x) => x !== id) })
                }
              >
                {p.name}
              </button>
            );
          })
        : null}
      {shot && props2.length > 0 ? (
        <select
          aria-label={`${number} ${T.propAdd}`}
          value=""
          onChange={(e) => e.target.value && actions.addProp(shot.id, e.target.value)}
        >
          <option value="">{T.propAdd}</option>
          {props2
            .filter((p) => !shot.propIds.includes(p.id))
            .map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
        </select>
      ) : null}
    </div>
  );
}

function ShotCardBody(props: ShotCardProps) {
  const { row, position, assets, range, fields, firstLast, selected, expanded, rescuing } = props;
  const { actions, projectDir, batching, refMode } = props;
  const shot = row.shot;
  const key = shot ? shot.id : `p${position}`;
  const issue = durationIssue(row, range);
  const lines = lineIssue(row);
  const rangeText = durationRangeText(range);
  const characters = assets.characters;
  const scene = shot ? assets.scenes.find((s) => s.id === shot.sceneId) : undefined;
  const angles = (scene?.angles ?? []).filter((a) => !!a.refMedia);
  const number = shotNumber(row.no);
  const unstored = !!shot && shot.status === "framed" && isUnstoredRef(shot.refs[0]);
  // a version opened to look at runs nothing: its run buttons are drawn so, and say why
  const viewOnly = useAppStore((s) => viewingOnly(s));
  const longDesc = row.desc.length > DESC_FOLD;
  const tail = shot ? tailFrameChip(shot, firstLast) : null;
  const runTail = (action: TailAction) =>
    shot && action && actions.patch(shot.id, tailPatch(action));
  return (
    <article className={`sb-card${row.partial ? " partial" : ""}`} data-shot={number}>
      {shot ? (
        <ShotThumb rel={shot.refs[0] ?? ""} done={shot.status === "done"} projectDir={projectDir} />
      ) : null}
      <div className="sb-card-main">
        <div className="sb-card-head">
          {shot ? (
            <input
              type="checkbox"
              aria-label={`${number} ${T.selectTitle}`}
              title={T.selectTitle}
              checked={selected}
              onChange={(e) => actions.select(shot.id, e.target.checked)}
            />
          ) : null}
          <b>{number}</b>
          {row.partial ? (
            <span className="sb-tag warn" title={T.partialTitle(row.partialStages.join("、"))}>
              {T.partial}
            </span>
          ) : null}
          {row.shotType ? <span className="sb-tag">{row.shotType}</span> : null}
          {row.beat ? (
            <span className="sb-tag" title={T.beatTitle}>
              {BEAT_LABELS[row.beat] ?? row.beat}
            </span>
          ) : null}
          {shot && unstored ? (
            <span className="sb-tag warn">{UNSTORED_LABEL}</span>
          ) : shot && SHOT_STATUS_LABELS[shot.status] ? (
            <span className="sb-tag">{SHOT_STATUS_LABELS[shot.status]}</span>
          ) : null}
          {tail ? (
            <span className={`sb-tag tail ${tail.state}`} title={tail.title}>
              <button
                type="button"
                disabled={tail.onClose || !tail.action}
                onClick={() => runTail(tail.action)}
              >
                {T.tail}
                {tail.badge}
              </button>
              {tail.onClose ? (
                <button type="button" aria-label="×" onClick={() => runTail(tail.action)}>
                  ×
                </button>
              ) : null}
            </span>
          ) : null}
          <span className={`sb-duration${issue ? " bad" : ""}`} title={T.durationTitle(rangeText)}>
            <ShotDuration row={row} shot={shot} number={number} actions={actions} range={range} />
          </span>
        </div>
        {unstored ? (
          <div className="sb-warn" role="status">
            {shot?.error || ST.frameUnstored}
          </div>
        ) : null}
        {shot?.status === "failed" ? (
          <div className="sb-warn" role="alert">
            {failureAdvice(shot.error, refMode || shot.refs[0] ? G.video : G.frame)}
          </div>
        ) : null}
        {row.durationReason ? <div className="sb-hint">{T.reason(row.durationReason)}</div> : null}
        {issue ? <div className="sb-warn">{issue}</div> : null}
        {lines ? <div className="sb-warn">{lines}</div> : null}
        {shot && shot.sceneName && !shot.sceneId ? (
          <div className="sb-warn">{T.sceneUnmatched(shot.sceneName)}</div>
        ) : null}
        {shot && !shot.endFrame && !["missing", "disabled"].includes(motionAvailability()) ? (
          <div className="sb-hint">
            {T.tailHint}
            <button type="button" className="sb-link" onClick={() => actions.motionNow(shot.id)}>
              {T.tailNow}
            </button>
          </div>
        ) : null}
        <p className="sb-desc">
          {longDesc && !expanded ? `${row.desc.slice(0, DESC_FOLD)}…` : row.desc}
          {longDesc ? (
            <button type="button" className="sb-link" onClick={() => actions.expand(key)}>
              {expanded ? T.collapse : T.expand}
            </button>
          ) : null}
        </p>
        {row.sceneText ? (
          <div>
            {T.env} {row.sceneText}
          </div>
        ) : null}
        {row.composition ? (
          <div>
            {T.shotLabel} {row.composition}
          </div>
        ) : null}
        {row.transition && row.transition !== "无" ? (
          <div>
            {T.transition} {row.transition}
            {row.segmentBreak ? T.segmentBreak : ""}
          </div>
        ) : null}
        {row.carryIn ? <div title={T.carryInTitle}>{row.carryIn}</div> : null}
        <div className="sb-row">
          <span>{T.scene}</span>
          {shot && assets.scenes.length > 0 ? (
            <select
              aria-label={`${number} ${T.scene}`}
              value={shot.sceneId ?? ""}
              onChange={(e) =>
                actions.patch(shot.id, { sceneId: e.target.value || null, sceneAngleId: null })
              }
            >
              <option value="">{T.sceneNone}</option>
              {assets.scenes.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name}
                </option>
              ))}
            </select>
          ) : (
            <span>{row.scene || T.sceneNone}</span>
          )}
          {shot && angles.length > 0 ? (
            <select
              aria-label={`${number} ${T.angle}`}
              value={shot.sceneAngleId ?? ""}
              onChange={(e) => actions.patch(shot.id, { sceneAngleId: e.target.value || null })}
            >
              <option value="">{T.angleMain}</option>
              {angles.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name}
                </option>
              ))}
            </select>
          ) : null}
        </div>
        <ShotCastRow row={row} shot={shot} number={number} actions={actions} assets={assets} />
        <ShotCostumeRows row={row} shot={shot} actions={actions} characters={characters} />
        <ShotPropRow row={row} shot={shot} number={number} actions={actions} assets={assets} />
        <div className="sb-row">
          {fields
            .filter((f) => f.key !== "shotType" && (shot || row.fields[f.key]))
            .map((f) => {
              const v = row.fields[f.key] ?? "";
              return (
                <span key={f.key} className="sb-chip" title={T.fieldTitle(f.label, v)}>
                  {v ? `${f.label}: ${v}` : f.label}
                </span>
              );
            })}
        </div>
        <div className="sb-lines">
          {T.lines} {row.dialogue || (shot ? T.noLines : "")}
        </div>
        <div className="sb-actions">
          {shot ? (
            <>
              {refMode ? null : (
                <button
                  type="button"
                  disabled={viewOnly}
                  title={viewOnly ? VIEW_ONLY_TEXTS.reason : undefined}
                  onClick={() => actions.openDialog("frame", shot)}
                >
                  {shot.refs[0] ? G.reframe : G.frame}
                </button>
              )}
              <button
                type="button"
                disabled={viewOnly || batching || (!refMode && !shot.refs[0])}
                title={
                  viewOnly
                    ? VIEW_ONLY_TEXTS.reason
                    : refMode
                      ? G.videoRef
                      : shot.refs[0]
                        ? G.videoWithFrame
                        : G.videoNoFrame
                }
                onClick={() => actions.openDialog("video", shot)}
              >
                {G.video}
              </button>
              {row.dialogue ? (
                <button
                  type="button"
                  disabled={viewOnly}
                  title={viewOnly ? VIEW_ONLY_TEXTS.reason : undefined}
                  onClick={() => actions.readLines(shot)}
                >
                  {G.read}
                </button>
              ) : null}
              {shot.chainGroupId ? (
                <button type="button" onClick={() => actions.toCanvas(shot)}>
                  {G.canvas}
                </button>
              ) : null}
            </>
          ) : (
            <span className="sb-hint">{T.previewActions}</span>
          )}
          {issue || lines ? (
            <>
              <button
                type="button"
                title={T.rescueTitle}
                disabled={rescuing}
                onClick={() => actions.rescue(row, position)}
              >
                {T.rescue}
              </button>
              {position > 0 ? (
                <button
                  type="button"
                  title={T.mergeTitle}
                  disabled={rescuing}
                  onClick={() => actions.merge(row, position)}
                >
                  {T.merge}
                </button>
              ) : null}
            </>
          ) : null}
        </div>
      </div>
    </article>
  );
}

export const ShotCard = memo(ShotCardBody);
