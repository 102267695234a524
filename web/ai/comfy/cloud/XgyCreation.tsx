// Xiangongyun's creation controls (the bar and the GPU picker) and destruction with confirmation.
import { useEffect, useState, type ReactNode } from "react";
import { useAppStore } from "../../../canvas/model/appStore";
import { ConfirmDialog } from "../../../frame/shells/ConfirmDialog";
import { providerKey } from "../../catalogue/providerKeys";
import {
  XGY_PROVIDER,
  destroyXgyInstance,
  listXgyGpus,
  type XgyGpu,
  type XgyInstance,
} from "../xiangongyun";
import {
  CLOUD_PANEL_TIMING,
  GRAB_LIMIT_OPTIONS,
  useCreationStore,
  type PoolMember,
} from "./creationStore";
import { CREATE_TEXTS as T } from "./texts";
import { messageOf } from "../../../frame/messageOf";

export function XgyCreation({ error }: { error: string }) {
  const s = useCreationStore();
  const [gpus, setGpus] = useState<XgyGpu[] | null>(null);
  const [gpuLoading, setGpuLoading] = useState(false);
  const [gpuError, setGpuError] = useState("");
  const token = !!providerKey(XGY_PROVIDER);

  useEffect(() => {
    if (!s.pickerOpen || !token) return;
    let live = true;
    setGpuLoading(true);
    setGpuError("");
    listXgyGpus()
      .then(
        (list) => live && setGpus(list),
        (e) => live && setGpuError(messageOf(e) || T.gpuFailed),
      )
      .finally(() => live && setGpuLoading(false));
    return () => {
      live = false;
    };
  }, [s.pickerOpen, token]);

  const first = gpus?.find((g) => g.model === s.chosen[0]);
  const canCreateNow = s.chosen.length > 0 && !s.creating && !!first && first.available > 0;
  return (
    <>
      <div className="cp-xgbar">
        <button type="button" className="cp-act" onClick={() => s.setPickerOpen(!s.pickerOpen)}>
          {s.pickerOpen ? T.backToList : T.newInstance}
        </button>
        {s.status && (
          <span className={s.status.ok ? "cp-grab ok" : "cp-grab"}>{s.status.text}</span>
        )}
      </div>
      {s.pickerOpen && (
        <div className="cp-gpu">
          {error && <div className="cp-error">{error}</div>}
          {gpuLoading && !gpus ? (
            <div className="cp-hint">{T.gpuLoading}</div>
          ) : gpuError ? (
            <div className="cp-error cp-error-inline">{gpuError}</div>
          ) : (
            <div className="cp-gpu-list">
              {(gpus ?? []).map((g) => {
                const at = s.chosen.indexOf(g.model);
                return (
                  <button
                    type="button"
                    key={g.model}
                    className={at >= 0 ? "cp-gpu-row on" : "cp-gpu-row"}
                    data-model={g.model}
                    onClick={() => s.toggleModel(g.model)}
                  >
                    {at >= 0 && <span className="cp-gpu-order">#{at + 1}</span>}
                    <span className="cp-gpu-name">{g.name}</span>
                    <span className="cp-gpu-meta">{T.gpuMeta(g.gpuMemory, g.pricePerHour)}</span>
                    <span className={g.available > 0 ? "cp-gpu-stock has" : "cp-gpu-stock"}>
                      {T.stock(g.available)}
                    </span>
                  </button>
                );
              })}
            </div>
          )}
          <div className="cp-gpu-actions">
            <label className="cp-gpu-limit">
              {T.limitLabel}
              <select
                className="cp-select"
                value={s.grabLimit}
                disabled={s.creating}
                onChange={(e) => s.setGrabLimit(Number(e.target.value))}
              >
                {GRAB_LIMIT_OPTIONS.map((n) => (
                  <option key={n} value={n}>
                    {T.minutes(n)}
                  </option>
                ))}
              </select>
            </label>
            {s.creating ? (
              <button type="button" className="cp-act" onClick={() => s.stop()}>
                {T.stop}
              </button>
            ) : (
              <>
                <button
                  type="button"
                  className="cp-act"
                  disabled={!canCreateNow}
                  onClick={() => void s.createNow(gpus)}
                >
                  {T.createNow}
                </button>
                <button
                  type="button"
                  className="cp-act primary"
                  disabled={s.chosen.length === 0}
                  onClick={() => void s.grab()}
                >
                  {T.grab}
                </button>
              </>
            )}
          </div>
        </div>
      )}
    </>
  );
}

export function useDestroy(
  member: PoolMember,
  setError: (t: string) => void,
  reload: () => void,
): { ask: (i: XgyInstance) => void; busyId: string | null; dialog: ReactNode } {
  const [target, setTarget] = useState<XgyInstance | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  const confirm = async () => {
    const i = target;
    setTarget(null);
    if (!i) return;
    setBusyId(i.id);
    setError("");
    try {
      await destroyXgyInstance(i.id);
      if (member.inPool(XGY_PROVIDER, i.id))
        useAppStore.getState().togglePoolInstance({
          providerId: XGY_PROVIDER,
          instanceId: i.id,
          name: i.name,
          baseUrl: i.baseUrl,
        });
      await new Promise((r) => setTimeout(r, CLOUD_PANEL_TIMING.powerSettleMs));
      reload();
    } catch (error) {
      setError(messageOf(error) || T.destroyFailed);
    } finally {
      setBusyId(null);
    }
  };
  return {
    ask: setTarget,
    busyId,
    dialog: (
      <ConfirmDialog
        open={!!target}
        danger
        confirmText="销毁"
        onConfirm={() => void confirm()}
        onCancel={() => setTarget(null)}
      >
        {T.destroyWarning}
      </ConfirmDialog>
    ),
  };
}
