import { progressLine } from "./useUpdateRun";

export function UpdateProgress({ percent, shellKind }: { percent: number; shellKind: boolean }) {
  return (
    <div className="upd-progress">
      <div className="upd-bar">
        <div className="upd-bar-fill" style={{ width: `${percent}%` }} />
      </div>
      <div className="upd-progress-line">{progressLine(percent, shellKind)}</div>
    </div>
  );
}
