import { useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { ChevronDown, ChevronRight } from "lucide-react";
import { carryParamsToModel, type Params } from "../catalogue/paramSchema";
import { findModel, listSeries } from "../catalogue/modelRegistry";
import { PICKER_TEXTS as T } from "../catalogue/texts";
import {
  CLOUD_GROUP_ID,
  cloudGroup,
  pickerProviders,
  seriesGroups,
  type PickerGroup,
  type PickerModel,
} from "../catalogue/pickerGroups";
import { LOCAL_GROUP_ID, LocalWorkflowList, localWorkflowGroup } from "./localWorkflowGroup";
import "./picker.css";

export interface PickerNode {
  id: string;
  type: string;
  params?: Params | null;
}

export interface ModelPickerProps {
  node: PickerNode;
  nodeDef: { mediaType: string };
  updateNode: (nodeId: string, patch: { params: Params }) => void;
}

interface DescBox {
  text: string;
  left: number;
  above: boolean;
  edge: number;
}

const DESC_WIDTH = 240;

function descBox(text: string, rect: DOMRect): DescBox {
  const left = Math.min(Math.max(rect.left, 8), window.innerWidth - DESC_WIDTH - 8);
  const above = rect.top > 140;
  return { text, left, above, edge: above ? window.innerHeight - rect.top + 8 : rect.bottom + 8 };
}

export function ModelPicker({ node, nodeDef, updateNode }: ModelPickerProps) {
  const [open, setOpen] = useState(false);
  const [pointed, setPointed] = useState<string | null>(null);
  // undefined: the user has not clicked a heading yet; null: every heading closed.
  const [openSeries, setOpenSeries] = useState<string | null | undefined>(undefined);
  const [desc, setDesc] = useState<DescBox | null>(null);
  // bumped after an import or removal of the user's own workflows
  const [, setLocalVersion] = useState(0);

  const current = typeof node.params?.model === "string" ? node.params.model : "";
  const groups: PickerGroup[] = [
    cloudGroup(nodeDef.mediaType),
    localWorkflowGroup(),
    ...pickerProviders(nodeDef.mediaType),
  ];
  const listed = groups.flatMap((g) => g.models);
  const currentEntry = listed.find((m) => m.id === current);
  const holder = groups.find((g) => g.models.some((m) => m.id === current));
  // Without a chosen model the picker opens where there is something to pick: the cloud group
  // comes first but is empty for most users.
  const firstFilled = groups.find((g) => g.models.length > 0) ?? groups[0];
  const selected = groups.find((g) => g.providerId === pointed) ?? holder ?? firstFilled;

  const close = () => {
    setOpen(false);
    setDesc(null);
    setPointed(null);
    setOpenSeries(undefined);
  };
  const pick = (id: string) => {
    setDesc(null);
    updateNode(node.id, { params: carryParamsToModel(node.params ?? {}, id, node.type) });
    close();
  };

  const row = (m: PickerModel, badge: string, cloud: boolean) => {
    const text = findModel(m.id)?.desc;
    const hasDesc = typeof text === "string" && text.trim() !== "";
    return (
      <button
        key={m.id}
        type="button"
        className={`gs-model-row${m.id === current ? " on" : ""}`}
        data-model={m.id}
        title={hasDesc ? undefined : cloud ? T.cloudRowTip(m.id) : m.id}
        onPointerEnter={(e) => {
          if (hasDesc) setDesc(descBox(text, e.currentTarget.getBoundingClientRect()));
        }}
        onPointerLeave={() => setDesc(null)}
        onClick={() => pick(m.id)}
      >
        <span className="gs-model-alias">{m.alias}</span>
        {badge ? <span className="gs-fam-badge">{badge}</span> : null}
      </button>
    );
  };

  const rows = (group: PickerGroup): ReactNode => {
    const cloud = group.providerId === CLOUD_GROUP_ID;
    const laid = seriesGroups(group.models, listSeries());
    const holding =
      laid.find((s) => !s.flat && s.items.some((m) => m.id === current))?.name ?? null;
    const openName = openSeries === undefined ? holding : openSeries;
    return laid.map((s) =>
      s.flat ? (
        <div key="__flat__" className="gs-series-flat">
          {s.items.map((m) => row(m, "", cloud))}
        </div>
      ) : (
        <div key={s.name} className="gs-series-wrap">
          <button
            type="button"
            className={`gs-series${openName === s.name ? " on" : ""}`}
            onClick={() => setOpenSeries(openName === s.name ? null : s.name)}
          >
            {openName === s.name ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
            <span className="gs-series-name">{s.name}</span>
            <span className="gs-series-count">{s.items.length}</span>
          </button>
          {openName === s.name
            ? s.items.map((m) => row(m, s.ungrouped ? m.group : "", cloud))
            : null}
        </div>
      ),
    );
  };

  return (
    <>
      <button
        type="button"
        className={`gs-model-btn gs-model-pick${open ? " open" : ""}`}
        title={current ? T.current(currentEntry?.alias ?? current) : T.pickModel}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <span className="gs-model-name">{currentEntry?.alias ?? T.pickModel}</span>
        <ChevronDown size={12} />
      </button>
      {open ? (
        <>
          <div className="gs-pop-backdrop" onClick={close} />
          <div className="gs-model-pop nowheel nodrag nopan">
            <ProviderTabs groups={groups} selected={selected} onPoint={setPointed} />
            <div className="gs-model-list" onScroll={() => setDesc(null)}>
              {selected.providerId === CLOUD_GROUP_ID && selected.models.length === 0 ? (
                <div className="gs-model-empty">{T.noCloudModels}</div>
              ) : null}
              {selected.providerId === LOCAL_GROUP_ID ? (
                <LocalWorkflowList
                  current={current}
                  onPick={pick}
                  onChange={() => setLocalVersion((n) => n + 1)}
                />
              ) : (
                rows(selected)
              )}
              {selected.providerId === CLOUD_GROUP_ID ? (
                <div className="gs-model-note">{T.cloudNote}</div>
              ) : null}
            </div>
          </div>
          {desc ? <RowDescription desc={desc} /> : null}
        </>
      ) : null}
    </>
  );
}

/** The providers down the picker's side; pointing at one shows its models. */
function ProviderTabs(props: {
  groups: PickerGroup[];
  selected: PickerGroup;
  onPoint: (providerId: string) => void;
}) {
  return (
    <div className="gs-model-provs">
      {props.groups.map((g) => (
        <button
          key={g.providerId}
          type="button"
          className={`gs-model-prov${g === props.selected ? " on" : ""}`}
          data-provider={g.providerId}
          onPointerEnter={() => props.onPoint(g.providerId)}
          onClick={() => props.onPoint(g.providerId)}
        >
          <span>{g.providerName}</span>
          {g.hasKey ? null : <span className="mp-nokey">{T.noKey}</span>}
        </button>
      ))}
    </div>
  );
}

/** A model's description beside its row, on the page body so that no list clips it. */
function RowDescription({ desc }: { desc: DescBox }) {
  return createPortal(
    <div
      className={`gs-row-desc-pop ${desc.above ? "above" : "below"}`}
      style={{
        position: "fixed",
        width: DESC_WIDTH,
        left: desc.left,
        ...(desc.above ? { bottom: desc.edge } : { top: desc.edge }),
      }}
    >
      {desc.text}
    </div>,
    document.body,
  );
}
