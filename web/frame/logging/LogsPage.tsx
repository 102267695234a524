import { useEffect, useState } from "react";
import { uploadClientLogs } from "../api/clientReport";
import { clearLogs, getAllLogs, isLogEnabled, setLogEnabled } from "./logStore";
import { buildLogReport, exportLogs } from "./logReport";
import { machineInfo } from "./machineInfo";
import { LOG_TEXTS } from "./logTexts";
import { LOG_EVENT, type LogEntry } from "./logTypes";
import {
  filterLogs,
  formatLogTime,
  LEVEL_COLOURS,
  LEVEL_FILTERS,
  machineRows,
  sourcesInOrder,
  type LevelFilter,
} from "./logView";
import "./logsPage.css";

const pretty = (value: unknown) => JSON.stringify(value, null, 2);

async function writeClipboard(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

function LogRow({
  entry,
  open,
  onToggle,
}: {
  entry: LogEntry;
  open: boolean;
  onToggle: () => void;
}) {
  return (
    <li className={`log-row log-${entry.level}`}>
      <button type="button" className="log-row-head" onClick={onToggle}>
        <span className="log-dot" style={{ background: LEVEL_COLOURS[entry.level] }} />
        <span className="log-time">{formatLogTime(entry.timestamp)}</span>
        <span className="log-source">[{entry.source}]</span>
        <span className="log-message">{entry.message}</span>
        <span className="log-caret">{open ? LOG_TEXTS.collapse : LOG_TEXTS.expand}</span>
      </button>
      {open ? (
        <div className="log-row-body">
          {entry.stack ? <pre className="log-stack">{entry.stack}</pre> : null}
          {entry.extra !== undefined ? (
            <pre className="log-extra">{pretty(entry.extra)}</pre>
          ) : null}
          <button
            type="button"
            className="log-btn"
            onClick={() => writeClipboard(pretty(entry)).catch(() => {})}
          >
            {LOG_TEXTS.copyOne}
          </button>
        </div>
      ) : null}
    </li>
  );
}

/** The settings dialog's page "日志": the local error log, its filters, export, upload and clear. */
export function LogsPage() {
  const [logs, setLogs] = useState<LogEntry[]>(() => getAllLogs());
  const [enabled, setEnabled] = useState(() => isLogEnabled());
  const [machine] = useState(() => machineRows(machineInfo()));
  const [level, setLevel] = useState<LevelFilter>("all");
  const [source, setSource] = useState("");
  const [openId, setOpenId] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [status, setStatus] = useState<string | null>(null);

  useEffect(() => {
    const reload = () => setLogs(getAllLogs());
    window.addEventListener(LOG_EVENT, reload);
    return () => window.removeEventListener(LOG_EVENT, reload);
  }, []);

  const shown = filterLogs(logs, level, source);
  const empty = logs.length === 0;

  const toggleEnabled = () => {
    setLogEnabled(!enabled);
    setEnabled(!enabled);
  };
  const exportAll = () => {
    writeClipboard(exportLogs()).catch(() => console.error(LOG_TEXTS.exportFailed));
  };
  const upload = async () => {
    setUploading(true);
    const report = buildLogReport();
    try {
      const answer = await uploadClientLogs(report);
      const id = answer?.id;
      const receipt =
        id === undefined || id === null || id === "" ? LOG_TEXTS.noReceipt : String(id);
      setStatus(LOG_TEXTS.uploaded(receipt, report.logCount));
    } catch (error) {
      console.error(LOG_TEXTS.uploadFailedLog, error);
      setStatus((error instanceof Error && error.message) || LOG_TEXTS.uploadFailed);
    } finally {
      setUploading(false);
    }
  };
  const clearAll = () => {
    if (!window.confirm(LOG_TEXTS.clearConfirm)) return;
    clearLogs();
    setLogs(getAllLogs());
    setOpenId(null);
  };

  return (
    <div className="logs-page">
      <p className="logs-desc">{LOG_TEXTS.pageDesc}</p>

      <section className="logs-card">
        <label className="logs-switch">
          <input type="checkbox" role="switch" checked={enabled} onChange={toggleEnabled} />
          <span>{LOG_TEXTS.switchLabel}</span>
        </label>
        <p className="logs-help">{enabled ? LOG_TEXTS.switchOn : LOG_TEXTS.switchOff}</p>
      </section>

      <section className="logs-card">
        <h3>{LOG_TEXTS.machineTitle}</h3>
        <p className="logs-help">{LOG_TEXTS.machineHelp}</p>
        <dl className="logs-machine">
          {machine.map((row) => (
            <div key={row.label}>
              <dt>{row.label}</dt>
              <dd title={row.title}>{row.value}</dd>
            </div>
          ))}
        </dl>
      </section>

      <div className="logs-toolbar">
        <span className="logs-count">{LOG_TEXTS.total(logs.length, shown.length)}</span>
        <label>
          {LOG_TEXTS.levelFilter}
          <select value={level} onChange={(e) => setLevel(e.target.value as LevelFilter)}>
            {LEVEL_FILTERS.map((f) => (
              <option key={f.value} value={f.value}>
                {f.label}
              </option>
            ))}
          </select>
        </label>
        <label>
          {LOG_TEXTS.sourceFilter}
          <select value={source} onChange={(e) => setSource(e.target.value)}>
            <option value="">{LOG_TEXTS.all}</option>
            {sourcesInOrder(logs).map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
        </label>
        <span className="logs-gap" />
        <button type="button" className="log-btn" disabled={empty} onClick={exportAll}>
          {LOG_TEXTS.exportButton}
        </button>
        <button
          type="button"
          className="log-btn primary"
          disabled={empty || uploading}
          onClick={() => void upload()}
        >
          {uploading ? LOG_TEXTS.uploading : LOG_TEXTS.uploadButton}
        </button>
        <button type="button" className="log-btn" disabled={empty} onClick={clearAll}>
          {LOG_TEXTS.clearButton}
        </button>
      </div>
      {status ? <p className="logs-status">{status}</p> : null}

      {shown.length === 0 ? (
        <p className="logs-empty">{LOG_TEXTS.empty}</p>
      ) : (
        <ul className="logs-list">
          {shown.map((entry) => (
            <LogRow
              key={entry.id}
              entry={entry}
              open={openId === entry.id}
              onToggle={() => setOpenId(openId === entry.id ? null : entry.id)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
