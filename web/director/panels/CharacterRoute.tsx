// The route tab of the character inspector: the route's tools, shape and speed, its points,
// and the editor of the selected point.
import { useDirectorStore } from "../store";
import { CHARACTER_TEXTS as T } from "../deskTexts";
import { objectPath, objectTimeline } from "../model/paths";
import { LINEAR_CURVE } from "../model/motionTimeline";
import type { ObjectMotionKeyframe, SceneObject, SpeedMode } from "../model/records";
import { DEG_PER_RAD, withAxis } from "../model/vec";
import { EasingPicker, Section } from "./fields";
import { AxisGroup, NumberField, RangeField } from "./numberFields";
import { SelectField, type DropdownOption } from "./Dropdown";
import { arrivalBounds } from "./motionRules";

/** An action choice as the point editor offers it; null is the first entry. */
export interface RouteActionChoice {
  id: string;
  label: string;
}

/** A row of buttons of which one is pressed. */
function Choice<V extends string>({
  name,
  value,
  options,
  onChange,
}: {
  name: string;
  value: V | undefined;
  options: readonly (readonly [V, string])[];
  onChange: (v: V) => void;
}) {
  return (
    <div className="route-choice" role="group" aria-label={name}>
      {options.map(([v, label]) => (
        <button
          key={v}
          type="button"
          aria-pressed={value === v}
          className={value === v ? "is-active" : undefined}
          onClick={() => onChange(v)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

const actionOptions = (none: string, actions: readonly RouteActionChoice[]): DropdownOption[] => [
  { value: "", label: none },
  ...actions.map((a) => ({ value: a.id, label: a.label })),
];

export function CharacterRouteTab({
  role,
  duration,
  actions,
}: {
  role: SceneObject;
  /** Seconds of the active camera's path, which times every route. */
  duration: number;
  /** The action presets the character may use, then its imported actions. */
  actions: readonly RouteActionChoice[];
}) {
  const selectedKf = useDirectorStore((s) => s.selectedObjectMotionKeyframeId);
  const s = () => useDirectorStore.getState();
  const route = objectPath(role);
  const points = route?.keyframes ?? [];
  const timeline = objectTimeline(role, duration);
  const arrival = (i: number) => timeline?.arrivals[i] ?? points[i].time;
  const index = points.findIndex((k) => k.id === selectedKf);
  const point = index >= 0 ? points[index] : null;
  const custom = !route?.speedMode || route.speedMode === "custom";
  const update = (patch: Partial<ObjectMotionKeyframe>) => {
    if (point) s().updateObjectMotionKeyframe(role.id, point.id, patch);
  };

  const chooseSpeed = (mode: SpeedMode) => {
    if (mode !== "custom") {
      s().updateObjectMotionPath(role.id, { speedMode: mode });
      return;
    }
    // Leaving a timed mode keeps every point where that mode had it arrive.
    const from = route?.speedMode && route.speedMode !== "custom";
    s().updateObjectMotionPath(role.id, {
      speedMode: "custom",
      customEasing: [...LINEAR_CURVE],
      ...(from ? { keyframes: points.map((k, i) => ({ ...k, time: arrival(i) })) } : {}),
    });
  };

  return (
    <section aria-label={T.routeSection}>
      <div role="group" aria-label={T.routeTools}>
        <button
          type="button"
          onClick={() => {
            s().setCameraMotionPlaying(false);
            const id = s().addCharacterRoutePoint(role.id);
            if (id) s().selectObjectMotionKeyframe(id);
          }}
        >
          {T.addPoint}
        </button>
        <button
          type="button"
          aria-label={T.previewRoutePoint}
          disabled={!point}
          onClick={() => {
            if (index >= 0) s().setCameraMotionProgress(arrival(index));
          }}
        >
          {T.previewPoint}
        </button>
        <button
          type="button"
          aria-label={T.insertRoutePoint}
          disabled={!point || index === points.length - 1}
          onClick={() => {
            if (!point) return;
            const id = s().insertObjectMotionKeyframeAfter(role.id, point.id);
            if (id) s().selectObjectMotionKeyframe(id);
          }}
        >
          {T.insertPoint}
        </button>
        <button
          type="button"
          aria-label={T.deleteRoutePoint}
          disabled={!point}
          onClick={() => {
            if (!point) return;
            s().deleteObjectMotionKeyframe(role.id, point.id);
            s().selectObjectMotionKeyframe(null);
          }}
        >
          {T.deletePoint}
        </button>
      </div>
      <Choice
        name={T.routeShape}
        value={route?.interpolation ?? "smooth"}
        options={[
          ["smooth", T.smooth],
          ["linear", T.linear],
        ]}
        onChange={(v) => s().updateObjectMotionPath(role.id, { interpolation: v })}
      />
      <Choice<SpeedMode>
        name={T.routeSpeed}
        value={route?.speedMode ?? "custom"}
        options={[
          ["uniform", T.uniform],
          ["soft", T.soft],
          ["custom", T.custom],
        ]}
        onChange={chooseSpeed}
      />
      {custom ? (
        <EasingPicker
          label={T.routeEasing}
          curve={route?.customEasing}
          onChange={(curve) => s().updateObjectMotionPath(role.id, { customEasing: curve })}
        />
      ) : null}
      {points.length ? (
        <div role="group" aria-label={T.routePoints}>
          {points.map((k, i) => (
            <button
              key={k.id}
              type="button"
              aria-label={T.selectRoutePoint(i + 1)}
              aria-pressed={k.id === selectedKf}
              onClick={() => s().selectObjectMotionKeyframe(k.id)}
            >
              {i + 1} {T.pointSeconds(arrival(i) * duration)}
            </button>
          ))}
        </div>
      ) : null}
      {point ? (
        <RoutePointEditor
          p={point}
          i={index}
          points={points}
          custom={custom}
          duration={duration}
          arrival={arrival}
          actions={actions}
          update={update}
        />
      ) : (
        <p>{T.firstPointHint}</p>
      )}
    </section>
  );
}

/** The selected route point's timing, hold, place, action and facing. */
function RoutePointEditor({
  p,
  i,
  points,
  custom,
  duration,
  arrival,
  actions,
  update,
}: {
  p: ObjectMotionKeyframe;
  i: number;
  points: readonly ObjectMotionKeyframe[];
  /** Whether the route is timed by its points (its arrivals may then be typed). */
  custom: boolean;
  duration: number;
  arrival: (i: number) => number;
  actions: readonly RouteActionChoice[];
  update: (patch: Partial<ObjectMotionKeyframe>) => void;
}) {
  const last = i === points.length - 1;
  const bounds = custom ? arrivalBounds(points, i, duration) : null;
  const holding = p.pointBehavior === "hold";
  return (
    <Section title={T.pointSection(i + 1)}>
      <NumberField
        label={T.arrival}
        name={T.arrivalName}
        value={Math.round(arrival(i) * duration * 10) / 10}
        step={0.1}
        min={bounds?.min}
        max={bounds?.max}
        disabled={!bounds}
        onChange={(v) => update({ time: v / duration })}
      />
      <SelectField
        label={T.behaviour}
        name={T.behaviourName}
        value={p.pointBehavior}
        options={[
          { value: "pass", label: T.pass },
          { value: "hold", label: T.hold, disabled: last },
        ]}
        onChange={(v) =>
          v === "hold"
            ? update({
                pointBehavior: "hold",
                holdSeconds: p.holdSeconds > 0 ? p.holdSeconds : 1,
              })
            : update({ pointBehavior: "pass", holdSeconds: 0 })
        }
      />
      {holding ? (
        <>
          <NumberField
            label={T.holdSeconds}
            name={T.holdSecondsName}
            value={p.holdSeconds > 0 ? p.holdSeconds : 1}
            step={0.1}
            min={0.1}
            max={Math.max(0.1, duration)}
            onChange={(v) => update({ holdSeconds: Math.max(0.1, v) })}
          />
          <SelectField
            label={T.holdAction}
            name={T.holdActionName}
            value={p.holdAction}
            options={[
              { value: "stand", label: T.stand },
              { value: "current", label: T.keepAction },
              { value: "custom", label: T.customAction },
            ]}
            onChange={(v) => update({ holdAction: v as ObjectMotionKeyframe["holdAction"] })}
          />
          {p.holdAction === "custom" ? (
            <SelectField
              label={T.customAction}
              name={T.customActionName}
              value={p.holdActionPresetId ?? ""}
              options={actionOptions(T.stand, actions)}
              onChange={(v) => update({ holdActionPresetId: v || null })}
            />
          ) : null}
        </>
      ) : null}
      <AxisGroup
        label={T.pointPosition}
        name={T.pointPosition}
        value={p.transform.position}
        step={0.1}
        onChange={(axis, v) =>
          update({
            transform: { ...p.transform, position: withAxis(p.transform.position, axis, v) },
          })
        }
      />
      <SelectField
        label={T.segmentAction}
        name={T.segmentActionName}
        value={p.actionPresetId ?? ""}
        options={actionOptions(T.autoWalk, actions)}
        onChange={(v) => update({ actionPresetId: v || null })}
      />
      <SelectField
        label={T.facing}
        name={T.facingName}
        value={p.facingMode}
        options={[
          { value: "path", label: T.facePath },
          { value: "manual", label: T.faceManual },
        ]}
        onChange={(v) => update({ facingMode: v === "path" ? "path" : "manual" })}
      />
      {p.facingMode === "manual" ? (
        <RangeField
          label={T.faceManual}
          name={T.manualFacingName}
          value={Math.round(p.transform.rotation[1] * DEG_PER_RAD * 1000) / 1000}
          min={-180}
          max={180}
          step={1}
          live
          onChange={(deg) =>
            update({
              transform: {
                ...p.transform,
                rotation: withAxis(p.transform.rotation, 1, deg / DEG_PER_RAD),
              },
            })
          }
        />
      ) : null}
    </Section>
  );
}
