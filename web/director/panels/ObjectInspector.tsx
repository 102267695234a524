import { primaryObjectId, useDirectorStore } from "../store";
import { CHARACTER_TEXTS as C, PANEL_TEXTS as T } from "../deskTexts";
import { withAxis } from "../model/vec";
import { ColourField, InspectorPanel, TextField } from "./fields";
import { RangeField, TransformFields } from "./numberFields";

export function PropInspector() {
  const object = useDirectorStore((s) =>
    s.project.objects.find((o) => o.id === primaryObjectId(s)),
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
      <TransformFields
        transform={object.transform}
        prefix="模型"
        onChange={(key, axis, v) =>
          s().updateObjectTransform(object.id, { [key]: withAxis(object.transform[key], axis, v) })
        }
      />
      <RangeField
        label={C.uniformScale}
        name="模型统一缩放"
        value={object.transform.scale[0]}
        min={0.2}
        max={3}
        step={0.01}
        live
        onChange={(v) => s().updateUniformScale(object.id, v)}
      />
      <ColourField
        label={C.colour}
        name="模型颜色"
        value={object.color || "#ffffff"}
        onChange={(v) => s().updateObjectColor(object.id, v)}
      />
    </InspectorPanel>
  );
}
