import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ChevronDown, ListChecks, Search } from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import { isDesktopShell } from "../../canvas/storage/modeFlags";
import { NewProjectDialog } from "./NewProjectDialog";
import { ProjectCard } from "./ProjectCard";
import {
  DATE_FILTERS,
  SORT_KEYS,
  filterProjects,
  shortDate,
  type DateFilterId,
  type SortKey,
} from "./projectListFilter";
import { SettingsButton } from "./WorkbenchHome";
import { PROJECT_CARD_TEXTS as T, WORKBENCH_TEXTS } from "./viewTexts";
import "./projectCards.css";
import { messageOf } from "../../frame/messageOf";

export interface ProjectListProps {
  onToast: (text: string) => void;
}

/** A drop-down of the toolbar: a trigger (highlighted when set) and its pop-over. */
function DropDown(props: { label: string; value: string; active: boolean; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);
  return (
    <div className="pl-drop" ref={box}>
      <button
        type="button"
        className={`pl-trigger${props.active ? " on" : ""}`}
        onClick={() => setOpen(!open)}
      >
        <span className="pl-trigger-label">{props.label}</span>
        <span>{props.value}</span>
        <ChevronDown size={14} />
      </button>
      {open ? (
        <div
          className="pl-pop"
          onClick={(e) => {
            // A choice closes the pop-over; the date fields keep it open.
            if ((e.target as HTMLElement).closest(".pl-option")) setOpen(false);
          }}
        >
          {props.children}
        </div>
      ) : null}
    </div>
  );
}

/** A date field that shows yy-mm-dd (or its placeholder) and opens the native date picker. */
function DateField(props: { value: string; placeholder: string; onChange: (v: string) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <label className="pl-date">
      <span className={props.value ? "" : "muted"}>
        {shortDate(props.value) || props.placeholder}
      </span>
      <input
        ref={input}
        type="date"
        aria-label={props.placeholder}
        value={props.value}
        onClick={() => {
          try {
            input.current?.showPicker?.();
          } catch {
            // the picker also opens by the browser's own click handling
          }
        }}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </label>
  );
}

/** Every project, with a time filter, a sort order, a name search and batch removal. */
export function ProjectList({ onToast }: ProjectListProps) {
  const projects = useAppStore((s) => s.projects);
  const store = useAppStore.getState;
  const [filter, setFilter] = useState<DateFilterId>("all");
  const [start, setStart] = useState("");
  const [end, setEnd] = useState("");
  const [sort, setSort] = useState<SortKey>("updatedAt");
  const [search, setSearch] = useState("");
  const [batch, setBatch] = useState(false);
  const [checked, setChecked] = useState<Set<string>>(() => new Set());
  const [newDialog, setNewDialog] = useState(false);

  const shown = useMemo(
    () => filterProjects(projects, { filter, start, end, search, sort }),
    [projects, filter, start, end, search, sort],
  );

  const preset = (id: DateFilterId) => {
    setFilter(id);
    setStart("");
    setEnd("");
  };
  const setDate = (which: "start" | "end", value: string) => {
    (which === "start" ? setStart : setEnd)(value);
    setFilter("custom");
  };
  const toggleBatch = (on: boolean) => {
    setBatch(on);
    setChecked(new Set());
  };
  const toggleCheck = (id: string) =>
    setChecked((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const allChecked = shown.length > 0 && shown.every((p) => checked.has(p.id));
  const deleteChecked = () => {
    const ids = [...checked];
    for (const id of ids) store().deleteProject(id);
    toggleBatch(false);
    onToast(T.batchDeleted(ids.length));
  };
  const newCanvas = async () => {
    // The desktop needs a folder: the same dialog as the workbench's card.
    if (isDesktopShell) return setNewDialog(true);
    try {
      await store().createProject("");
    } catch (error) {
      onToast(messageOf(error, WORKBENCH_TEXTS.createFailed));
    }
  };

  const sortLabel = SORT_KEYS.find((k) => k.id === sort)?.label ?? "";

  return (
    <div className="plist">
      <div className="pl-head">
        <button type="button" className="link-btn" onClick={() => store().goWorkbench()}>
          {T.back}
        </button>
        <h1 className="pl-title">{T.title}</h1>
        <span className="pl-gap" />
        <button type="button" className="ui-btn ui-btn-primary" onClick={() => void newCanvas()}>
          {T.newCanvas}
        </button>
        <SettingsButton />
      </div>
      <div className="pl-tools">
        <TimeFilter filter={filter} start={start} end={end} onPreset={preset} onDate={setDate} />
        <DropDown label={T.sort} value={sortLabel} active={sort !== "updatedAt"}>
          {SORT_KEYS.map((k) => (
            <button
              key={k.id}
              type="button"
              className={`pl-option${sort === k.id ? " on" : ""}`}
              onClick={() => setSort(k.id)}
            >
              {k.label}
            </button>
          ))}
        </DropDown>
        <label className="pl-search">
          <Search size={14} />
          <input
            value={search}
            placeholder={T.search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </label>
        <button
          type="button"
          className={`icon-btn pl-batch${batch ? " on" : ""}`}
          title={T.batch}
          onClick={() => toggleBatch(!batch)}
        >
          <ListChecks size={16} />
        </button>
      </div>
      {batch && checked.size > 0 ? (
        <BatchBar
          count={checked.size}
          allChecked={allChecked}
          onAll={() => setChecked(allChecked ? new Set() : new Set(shown.map((p) => p.id)))}
          onDelete={deleteChecked}
          onCancel={() => toggleBatch(false)}
        />
      ) : null}
      {shown.length === 0 ? (
        <div className="pl-empty">{T.none}</div>
      ) : (
        <div className="pl-grid">
          {shown.map((p) => (
            <ProjectCard
              key={p.id}
              project={p}
              onOpen={(id) => store().openProject(id)}
              onToast={onToast}
              batchMode={batch}
              checked={checked.has(p.id)}
              onToggleCheck={toggleCheck}
            />
          ))}
        </div>
      )}
      {newDialog ? (
        <NewProjectDialog onClose={() => setNewDialog(false)} onToast={onToast} />
      ) : null}
    </div>
  );
}

/** The list's time filter: the presets and a custom range of two dates. */
function TimeFilter(props: {
  filter: DateFilterId;
  start: string;
  end: string;
  onPreset: (id: DateFilterId) => void;
  onDate: (which: "start" | "end", value: string) => void;
}) {
  const { filter, start, end } = props;
  const preset = props.onPreset;
  const setDate = props.onDate;
  const filterLabel = DATE_FILTERS.find((f) => f.id === filter)?.label ?? "";
  return (
    <DropDown label={T.time} value={filterLabel} active={filter !== "all"}>
      {DATE_FILTERS.filter((f) => f.id !== "custom").map((f) => (
        <button
          key={f.id}
          type="button"
          className={`pl-option${filter === f.id ? " on" : ""}`}
          onClick={() => preset(f.id)}
        >
          {f.label}
        </button>
      ))}
      <div className="pl-custom">
        <span className={filter === "custom" ? "on" : ""}>{T.custom}</span>
        <DateField value={start} placeholder={T.startDate} onChange={(v) => setDate("start", v)} />
        <span>{T.to}</span>
        <DateField value={end} placeholder={T.endDate} onChange={(v) => setDate("end", v)} />
      </div>
    </DropDown>
  );
}

function BatchBar(props: {
  count: number;
  allChecked: boolean;
  onAll: () => void;
  onDelete: () => void;
  onCancel: () => void;
}) {
  return (
    <div className="pl-batchbar">
      <span>{T.selected(props.count)}</span>
      <button type="button" className="ui-btn" onClick={props.onAll}>
        {props.allChecked ? T.unselectAll : T.selectAll}
      </button>
      <button type="button" className="ui-btn ui-btn-danger" onClick={props.onDelete}>
        {T.batchDelete}
      </button>
      <button type="button" className="ui-btn" onClick={props.onCancel}>
        {T.batchCancel}
      </button>
    </div>
  );
}
