import { useDirectorStore } from "../store";
import { PANEL_TEXTS as T } from "../deskTexts";
import type { SceneObject, Transform } from "../model/records";
import { withAxis } from "../model/vec";
import { AxisGroup, ColourField, InspectorPanel, TextField } from "./fields";

function TransformFields({ object, prefix }: { object: SceneObject; prefix: string }) {
  const set = (key: keyof Transform, axis: 0 | 1 | 2, v: number) => {
    const next = withAxis(object.transform[key], axis, v);
    useDirectorStore.getState().updateObjectTransform(object.id, { [key]: next });
  };
  return (
    <>
      <AxisGroup
        label={T.position}
        name={`${prefix}位置`}
        value={object.transform.position}
        step={0.1}
        onChange={(a, v) => set("position", a, v)}
      />
      <AxisGroup
        label={T.rotation}
        name={`${prefix}旋转`}
        value={object.transform.rotation}
        step={0.1}
        onChange={(a, v) => set("rotation", a, v)}
      />
      <AxisGroup
        label={T.scale}
        name={`${prefix}缩放`}
        value={object.transform.scale}
        step={0.01}
        onChange={(a, v) => set("scale", a, v)}
      />
    </>
  );
}

export function PropInspector() {
  const object = useDirectorStore((s) =>
    s.project.objects.find((o) => o.id === s.selectedObjectId),
  );
  if (!object) return null;
  const s = useDirectorStore.getState;
  return (
    <InspectorPanel title={T.propTitle} label={T.propLabel} className="prop-inspector">
      <TextField
        label={T.name}
        name="模型名称"
        value={object.name}
        onChange={(v) => s().updateObjectName(object.id, v)}
      />
      <TransformFields object={object} prefix="模型" />
      <ColourField
        label="颜色"
        name="模型颜色"
        value={object.color || "#ffffff"}
        onChange={(v) => s().updateObjectColor(object.id, v)}
      />
    </InspectorPanel>
  );
}
