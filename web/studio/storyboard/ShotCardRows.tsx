// The rows of a shot card that pick from the assets: the length, the scene and its angle, the
// cast, a costume per cast member, and the props. A stored shot's rows can be edited; a
// preview's rows only show what the split wrote.
import type { ReactNode } from "react";
import { characterPicture } from "../model/promptBuilders";
import type { Shot, StudioAssets } from "../model/studioTypes";
import type { CardActions, ShotRow } from "./shotRow";
import { characterOfName, inferCast, type DurationRange } from "./shotRules";
import { PAGE_TEXTS as T } from "./storyboardTexts";

export interface RowPartProps {
  row: ShotRow;
  shot: Shot | null;
  number: string;
  actions: CardActions;
}

type AssetRowProps = RowPartProps & { assets: StudioAssets };

/** One chip of a picker row: a button that takes it off where it can, else a plain tag. */
interface Chip {
  key: string;
  className: string;
  title: string;
  content: ReactNode;
  onRemove?: () => void;
}

interface Pick {
  label: string;
  placeholder: string;
  options: Option[];
  onPick: (value: string) => void;
}

interface Option {
  key: string;
  value: string;
  label: string;
}

/** A select of the card: its first option stands for none (or asks to pick one). */
function CardSelect(props: {
  label: string;
  title?: string;
  value: string;
  none: string;
  options: Option[];
  onChange: (value: string) => void;
}) {
  return (
    <select
      aria-label={props.label}
      title={props.title}
      value={props.value}
      onChange={(e) => props.onChange(e.target.value)}
    >
      <option value="">{props.none}</option>
      {props.options.map((o) => (
        <option key={o.key} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

const optionsOf = <T extends { id: string; name: string }>(list: T[]): Option[] =>
  list.map((x) => ({ key: x.id, value: x.id, label: x.name }));

/** A row of chips with a pick that adds one; `children` stand between them. */
function PickerRow(props: {
  label?: string;
  chips: Chip[];
  pick: Pick | null;
  children?: ReactNode;
}) {
  const { pick } = props;
  return (
    <div className="sb-row">
      {props.label ? <span>{props.label}</span> : null}
      {props.chips.map((c) =>
        c.onRemove ? (
          <button
            key={c.key}
            type="button"
            className={c.className}
            title={c.title}
            onClick={c.onRemove}
          >
            {c.content}
          </button>
        ) : (
          <span key={c.key} className={c.className} title={c.title}>
            {c.content}
          </span>
        ),
      )}
      {props.children}
      {pick ? (
        <CardSelect
          label={pick.label}
          value=""
          none={pick.placeholder}
          options={pick.options}
          onChange={(v) => v && pick.onPick(v)}
        />
      ) : null}
    </div>
  );
}

/** The shot's length: a choice among the model's lengths, or a number in its range. */
export function ShotDuration({
  row,
  shot,
  number,
  actions,
  range,
}: RowPartProps & { range: DurationRange }) {
  if (!shot) return row.duration ? <>{T.seconds(row.duration)}</> : null;
  if (range.options && range.options.length > 0)
    return (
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
    );
  return (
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
  );
}

/** The scene the shot is set in, and the angle of it that its frame starts from. */
export function ShotSceneRow(props: AssetRowProps) {
  const { row, shot, number, actions, assets } = props;
  const scene = shot ? assets.scenes.find((s) => s.id === shot.sceneId) : undefined;
  const angles = (scene?.angles ?? []).filter((a) => !!a.refMedia);
  return (
    <div className="sb-row">
      <span>{T.scene}</span>
      {shot && assets.scenes.length > 0 ? (
        <CardSelect
          label={`${number} ${T.scene}`}
          value={shot.sceneId ?? ""}
          none={T.sceneNone}
          options={optionsOf(assets.scenes)}
          onChange={(v) => actions.patch(shot.id, { sceneId: v || null, sceneAngleId: null })}
        />
      ) : (
        <span>{row.scene || T.sceneNone}</span>
      )}
      {shot && angles.length > 0 ? (
        <CardSelect
          label={`${number} ${T.angle}`}
          value={shot.sceneAngleId ?? ""}
          none={T.angleMain}
          options={optionsOf(angles)}
          onChange={(v) => actions.patch(shot.id, { sceneAngleId: v || null })}
        />
      ) : null}
    </div>
  );
}

function castChip(
  name: string,
  characters: StudioAssets["characters"],
  remove: (() => void) | undefined,
): Chip {
  const c = characterOfName(characters, name);
  const picture = c ? characterPicture(c).rel && c.slots?.main?.selectedMedia : "";
  const title = !c
    ? T.castMissingTitle
    : !picture
      ? T.castNoPictureTitle
      : remove
        ? T.castRemove(name)
        : name;
  const note = !c ? T.castMissing : !picture ? T.castNoPicture : "";
  return {
    key: name,
    className: `sb-cast${c ? "" : " missing"}`,
    title,
    content: (
      <>
        {name}
        {note ? <small>{note}</small> : null}
      </>
    ),
    onRemove: remove,
  };
}

/** The characters in the shot, the ones its text suggests, and a pick to add one. */
export function ShotCastRow(props: AssetRowProps) {
  const { row, shot, number, actions, assets } = props;
  const characters = assets.characters;
  const inferred = row.cast.length === 0 ? inferCast({ desc: row.desc }, characters) : [];
  const named = characters.filter((c) => c.name.trim() !== "");
  const chips = row.cast.map((name) =>
    castChip(
      name,
      characters,
      shot
        ? () =>
            actions.setCast(
              shot.id,
              row.cast.filter((n) => n !== name),
            )
        : undefined,
    ),
  );
  const pick: Pick | null =
    shot && assets.scenes.length > 0 && named.length > 0
      ? {
          label: `${number} ${T.addCast}`,
          placeholder: T.addCastPick,
          options: named
            .filter((c) => !row.cast.includes(c.name))
            .map((c) => ({ key: c.id, value: c.name, label: c.name })),
          onPick: (name) => actions.setCast(shot.id, [...row.cast, name]),
        }
      : null;
  return (
    <PickerRow label={T.cast} chips={chips} pick={pick}>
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
    </PickerRow>
  );
}

/** The props: those the split named until some are chosen, then the chosen ones and a pick. */
export function ShotPropRow(props: AssetRowProps) {
  const { row, shot, number, actions, assets } = props;
  const named = assets.props.filter((p) => p.name.trim() !== "");
  const chosen = shot?.propIds ?? [];
  const auto: Chip[] =
    chosen.length === 0
      ? row.props.map((p) => ({ key: p, className: "sb-tag", title: T.propAutoTitle, content: p }))
      : [];
  const picked: Chip[] = shot
    ? chosen.flatMap((id) => {
        const p = assets.props.find((x) => x.id === id);
        if (!p) return [];
        const onRemove = () => actions.patch(shot.id, { propIds: chosen.filter((x) => x !== id) });
        return [
          { key: id, className: "sb-tag", title: T.castRemove(p.name), content: p.name, onRemove },
        ];
      })
    : [];
  const pick: Pick | null =
    shot && named.length > 0
      ? {
          label: `${number} ${T.propAdd}`,
          placeholder: T.propAdd,
          options: optionsOf(named.filter((p) => !chosen.includes(p.id))),
          onPick: (id) => actions.addProp(shot.id, id),
        }
      : null;
  return <PickerRow chips={[...auto, ...picked]} pick={pick} />;
}

/** One costume pick per cast member who has a wardrobe. */
export function ShotCostumeRows({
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
            <CardSelect
              label={T.costumeTitle(name)}
              title={T.costumeTitle(name)}
              value={shot.costume[name] ?? ""}
              none={T.costumeDefault}
              options={items.map((w) => ({ key: w.id, value: w.name, label: w.name }))}
              onChange={(v) => {
                const costume = { ...shot.costume };
                if (v) costume[name] = v;
                else delete costume[name];
                actions.patch(shot.id, { costume });
              }}
            />
          </div>
        );
      })}
    </>
  );
}
