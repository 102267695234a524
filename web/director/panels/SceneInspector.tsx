import { useRef, useState } from "react";
import { useDirectorStore } from "../store";
import { landInScene, sceneTargetNow } from "../sceneTarget";
import { setPanorama } from "../model/ops/assets";
import { PANEL_TEXTS as T, PANORAMA_TEXTS as PT } from "../deskTexts";
import { useAssetObjectUrl } from "../modelFiles";
import { GROUND_MATERIAL_PRESETS, type SceneSettings } from "../model/records";
import { LIMITS } from "../model/project";
import { DEG_PER_RAD, withAxis } from "../model/vec";
import { CheckField, ColourField, InspectorPanel, Section } from "./fields";
import { AxisGroup, RangeField } from "./numberFields";
import { SelectField } from "./Dropdown";
import { FilePicker } from "./FilePicker";

function PanoramaSection() {
  const panorama = useDirectorStore((s) =>
    s.project.assets.find((a) => a.id === s.project.panoramaAssetId),
  );
  const yaw = useDirectorStore((s) => s.project.scene.panoramaYaw);
  const url = useAssetObjectUrl(panorama);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement | null>(null);
  const s = () => useDirectorStore.getState();
  const choose = async (file: File) => {
    // A big picture takes a while: it becomes the background of the scene it was picked in.
    const target = sceneTargetNow();
    setBusy(true);
    setError(null);
    try {
      const { importPanorama } = await import("../panorama");
      const result = await importPanorama(file);
      await landInScene(
        target,
        () => s().setPanoramaAsset(result),
        (p) => setPanorama(p, result, result.id),
      );
    } catch (e) {
      setError((e instanceof Error && e.message) || PT.failed);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Section title={PT.background}>
      {panorama ? (
        <div className="panorama-card">
          {url ? <img src={url} alt={PT.current} /> : null}
          <span>{panorama.fileName}</span>
          <button
            type="button"
            aria-label={PT.remove}
            onClick={() => {
              s().removePanoramaAsset();
              setError(null);
            }}
          >
            ×
          </button>
        </div>
      ) : (
        <p className="inspector-empty">{PT.empty}</p>
      )}
      <button type="button" disabled={busy} onClick={() => picker.current?.click()}>
        {busy ? PT.busy : panorama ? PT.replace : PT.import}
      </button>
      <FilePicker
        pickerRef={picker}
        name={PT.picker}
        accept={PT.accept}
        onPick={(file) => void choose(file)}
      />
      {panorama ? (
        <>
          <RangeField
            label={PT.yaw}
            name={PT.yawName}
            value={yaw}
            min={-180}
            max={180}
            step={1}
            live
            onChange={(v) => s().updateScene({ panoramaYaw: v })}
          />
          <button
            type="button"
            aria-label={PT.resetYaw}
            title={PT.resetYawTip}
            disabled={yaw === 0}
            onClick={() => s().updateScene({ panoramaYaw: 0 })}
          >
            ↺
          </button>
        </>
      ) : null}
      {error ? (
        <div className="inspector-error" role="alert">
          {error}
        </div>
      ) : null}
    </Section>
  );
}

export function SceneInspector() {
  const scene = useDirectorStore((s) => s.project.scene);
  const hasPanorama = useDirectorStore((s) => !!s.project.panoramaAssetId);
  const update = (patch: Partial<SceneSettings>) => useDirectorStore.getState().updateScene(patch);
  return (
    <InspectorPanel title={T.sceneTitle} label={T.sceneLabel} className="scene-inspector">
      <RangeField
        label={T.sceneScale}
        name={T.sceneScale}
        value={scene.scale}
        min={LIMITS.sceneScale[0]}
        max={LIMITS.sceneScale[1]}
        step={0.01}
        live
        onChange={(v) => update({ scale: v })}
      />
      <AxisGroup
        label={T.scenePosition}
        name={T.scenePosition}
        value={scene.position}
        step={0.1}
        onChange={(axis, v) => update({ position: withAxis(scene.position, axis, v) })}
      />
      <AxisGroup
        label={T.sceneRotation}
        name={T.sceneRotation}
        value={scene.rotation.map((r) => Math.round(r * DEG_PER_RAD * 1000) / 1000)}
        step={1}
        onChange={(axis, v) =>
          update({ rotation: withAxis(scene.rotation, axis, v / DEG_PER_RAD) })
        }
      />
      <ColourField
        label={T.skyColour}
        name={T.skyColour}
        value={scene.backgroundColor}
        onChange={(v) => update({ backgroundColor: v })}
      />
      <RangeField
        label={hasPanorama ? T.panoramaBrightness : T.skyBrightness}
        name={hasPanorama ? T.panoramaBrightness : T.skyBrightness}
        value={scene.backgroundBrightness}
        min={0}
        max={3}
        step={0.05}
        live
        onChange={(v) => update({ backgroundBrightness: v })}
      />
      <PanoramaSection />
      <Section title={T.switches} name={T.switchesName}>
        <CheckField
          label={T.showLabels}
          checked={scene.showLabels}
          onChange={(v) => update({ showLabels: v })}
        />
        <CheckField
          label={T.showGrid}
          name={T.showGridName}
          checked={scene.showGrid}
          onChange={(v) => update({ showGrid: v })}
        />
        <CheckField
          label={T.snap}
          name={T.snapName}
          checked={scene.snapToGrid}
          onChange={(v) => update({ snapToGrid: v })}
        />
        <CheckField
          label={T.showGround}
          checked={scene.showGround}
          onChange={(v) => update({ showGround: v })}
        />
        <CheckField
          label={T.collision}
          name={T.collisionName}
          checked={scene.pathCollisionEnabled}
          onChange={(v) => update({ pathCollisionEnabled: v })}
        />
      </Section>
      {scene.showGround ? (
        <Section title={T.ground}>
          <SelectField
            label={T.groundMaterial}
            name={T.groundMaterialName}
            value={scene.groundMaterialPreset}
            options={GROUND_MATERIAL_PRESETS.map((m) => ({ value: m.id, label: m.label }))}
            onChange={(v) =>
              update({ groundMaterialPreset: v as SceneSettings["groundMaterialPreset"] })
            }
          />
          <ColourField
            label={T.groundColour}
            name={T.groundColour}
            value={scene.groundColor}
            onChange={(v) => update({ groundColor: v })}
          />
          <RangeField
            label={T.groundTexture}
            name={T.groundTextureName}
            value={scene.groundTextureScale}
            min={LIMITS.groundTextureScale[0]}
            max={LIMITS.groundTextureScale[1]}
            step={0.05}
            live
            onChange={(v) => update({ groundTextureScale: v })}
          />
          <RangeField
            label={T.groundBrightness}
            name={T.groundBrightness}
            value={scene.groundBrightness}
            min={0}
            max={3}
            step={0.05}
            live
            onChange={(v) => update({ groundBrightness: v })}
          />
          <RangeField
            label={T.groundOpacity}
            name={T.groundOpacityName}
            value={scene.groundOpacity}
            min={0}
            max={1}
            step={0.01}
            live
            onChange={(v) => update({ groundOpacity: v })}
          />
          <RangeField
            label={T.groundHeight}
            name={T.groundHeightName}
            value={scene.groundHeight}
            min={LIMITS.groundHeight[0]}
            max={LIMITS.groundHeight[1]}
            step={0.1}
            live
            onChange={(v) => update({ groundHeight: v })}
          />
        </Section>
      ) : null}
    </InspectorPanel>
  );
}
