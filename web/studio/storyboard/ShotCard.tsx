// One shot card of the storyboard page, for a preview row or a stored shot. Cards are memoised
// on their row, which keeps its identity while its shot does, so an edit re-renders one card.
import { memo } from "react";
import type { StudioAssets } from "../model/studioTypes";
import { shotNumber } from "../model/studioText";
import { durationIssue, durationRangeText, lineIssue, type DurationRange } from "./shotRules";
import { useAppStore } from "../../canvas/model/appStore";
import { viewingOnly } from "../../canvas/model/canvasChange";
import type { CardActions, ShotRow } from "./shotRow";
import { PAGE_TEXTS as T } from "./storyboardTexts";
import {
  ShotActions,
  ShotCardHead,
  ShotNotices,
  ShotTexts,
  ShotThumb,
  videoUnstored,
} from "./ShotCardParts";
import { ShotCastRow, ShotCostumeRows, ShotPropRow, ShotSceneRow } from "./ShotCardRows";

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

function ShotCardBody(props: ShotCardProps) {
  const { row, position, assets, range, fields, actions, refMode } = props;
  const shot = row.shot;
  const key = shot ? shot.id : `p${position}`;
  const issue = durationIssue(row, range);
  const lines = lineIssue(row);
  const number = shotNumber(row.no);
  // a version opened to look at runs nothing: its run buttons are drawn so, and say why
  const viewOnly = useAppStore((s) => viewingOnly(s));
  const part = { row, shot, number, actions };
  return (
    <article className={`sb-card${row.partial ? " partial" : ""}`} data-shot={number}>
      {shot ? (
        <ShotThumb
          rel={shot.refs[0] ?? ""}
          done={shot.status === "done" && !videoUnstored(shot)}
          projectDir={props.projectDir}
        />
      ) : null}
      <div className="sb-card-main">
        <ShotCardHead
          {...part}
          selected={props.selected}
          firstLast={props.firstLast}
          range={range}
          issue={issue}
          rangeText={durationRangeText(range)}
        />
        <ShotNotices
          row={row}
          shot={shot}
          refMode={refMode}
          issue={issue}
          lines={lines}
          actions={actions}
        />
        <ShotTexts row={row} expanded={props.expanded} onExpand={() => actions.expand(key)} />
        <ShotSceneRow {...part} assets={assets} />
        <ShotCastRow {...part} assets={assets} />
        <ShotCostumeRows row={row} shot={shot} actions={actions} characters={assets.characters} />
        <ShotPropRow {...part} assets={assets} />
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
        <ShotActions
          row={row}
          position={position}
          actions={actions}
          refMode={refMode}
          batching={props.batching}
          rescuing={props.rescuing}
          viewOnly={viewOnly}
          faulty={!!(issue || lines)}
        />
      </div>
    </article>
  );
}

export const ShotCard = memo(ShotCardBody);
