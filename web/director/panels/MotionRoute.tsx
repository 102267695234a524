import { primaryCameraKeyframeId, useDirectorStore } from "../store";
import { STUDIO_TEXTS as T } from "../deskTexts";
import { cameraPath, keyframeArrivalProgress } from "../model/paths";
import type { CameraKeyframe, CameraSnapshot, DirectorCamera } from "../model/records";
import {
  arrivalBounds,
  clampArrival,
  routeProgress,
  toggledSelection,
  trackedObjectOf,
} from "./motionRules";

export interface MotionRouteProps {
  camera: DirectorCamera;
  selected: CameraKeyframe | null;
  selectedIndex: number;
  custom: boolean;
  batch: boolean;
  setBatch: (on: boolean) => void;
  arrivalText: string;
  setArrivalText: (text: string) => void;
  onAddCurrent: () => void;
  onLoadCameraSnapshot?: (snapshot: CameraSnapshot) => void;
  onStartPilot?: (keyframeId: string | null) => void;
}

const s = () => useDirectorStore.getState();
const cls = (...names: (string | false)[]) => names.filter(Boolean).join(" ");

/** The route column: the strip of waypoints, batch selection, and the selected point's actions. */
export function MotionRoute(props: MotionRouteProps) {
  const { camera, selected, setBatch } = props;
  const objects = useDirectorStore((st) => st.project.objects);
  const multi = useDirectorStore((st) => st.selectedCameraKeyframeIds);
  const position = useDirectorStore((st) => st.cameraMotionProgress);
  const playing = useDirectorStore((st) => st.cameraMotionPlaying);
  const path = cameraPath(camera);
  const keyframes = path.keyframes;
  // Batch mode needs points to pick; with none left it rests until some are made again.
  const batch = props.batch && keyframes.length > 0;
  const arrival = (i: number) => keyframeArrivalProgress(camera, i);
  const progress = routeProgress(camera, position, playing);

  const toggleBatch = () => {
    if (batch) {
      // Back to single editing: the primary point stays the one being edited.
      s().selectCameraMotionKeyframe(primaryCameraKeyframeId(s()));
    }
    setBatch(!batch);
  };
  const clickWaypoint = (k: CameraKeyframe, i: number) => {
    if (batch) {
      const next = toggledSelection(s().selectedCameraKeyframeIds, k.id);
      s().setCameraMotionKeyframeSelection(next);
      if (next.includes(k.id)) s().setCameraMotionProgress(arrival(i));
      return;
    }
    s().selectCameraMotionKeyframe(k.id);
    s().setCameraMotionProgress(arrival(i));
    s().setCameraMotionPlaying(false);
  };

  return (
    <div className="motion-route-column">
      <div className="motion-route-title">
        {T.route} {T.points(keyframes.length)}
        {keyframes.length > 0 ? (
          <button
            type="button"
            className={cls("motion-batch-toggle", batch && "is-active")}
            aria-label={T.batchName}
            aria-pressed={batch}
            onClick={toggleBatch}
          >
            {T.batch}
          </button>
        ) : null}
      </div>
      {batch ? (
        <div className="motion-batch-selection" role="group" aria-label={T.batchTools}>
          <strong>{T.batchCount(multi.length)}</strong>
          <span>{T.batchHint}</span>
          <button
            type="button"
            aria-label={T.selectAllName}
            onClick={() => s().setCameraMotionKeyframeSelection(keyframes.map((k) => k.id))}
          >
            {T.selectAll}
          </button>
          <button
            type="button"
            aria-label={T.clearSelectionName}
            onClick={() => s().setCameraMotionKeyframeSelection([])}
          >
            {T.clearSelection}
          </button>
        </div>
      ) : null}
      {keyframes.length === 0 ? (
        <div className="motion-route-empty" role="status">
          <strong>{T.noWaypoints}</strong>
          <span>{T.noWaypointsHint}</span>
        </div>
      ) : (
        <div className="motion-waypoint-strip" role="list" aria-label={T.strip}>
          {keyframes.map((k, i) => {
            const tracked = trackedObjectOf(k, objects);
            const isSelected = batch ? multi.includes(k.id) : k.id === selected?.id;
            return (
              <div key={k.id} className="motion-waypoint-wrap" role="listitem">
                {i > 0 ? (
                  <span className="motion-waypoint-link-wrap">
                    <span
                      className={cls("motion-waypoint-link", i <= progress.reached && "is-lit")}
                    />
                    <button
                      type="button"
                      className="motion-waypoint-insert"
                      aria-label={T.insertBetween(i)}
                      title={T.insertTitle(i)}
                      onClick={() => {
                        setBatch(false);
                        s().insertCameraMotionKeyframeAfter(camera.id, keyframes[i - 1].id);
                      }}
                    >
                      +
                    </button>
                  </span>
                ) : null}
                <button
                  type="button"
                  className={cls(
                    "motion-waypoint",
                    isSelected && "is-selected",
                    i <= progress.reached && "is-reached",
                    i === progress.approaching && "is-approaching",
                    tracked !== null && "has-tracking",
                  )}
                  aria-label={batch ? T.batchSelectWaypoint(i + 1) : T.selectWaypoint(i + 1)}
                  aria-pressed={isSelected}
                  title={tracked ? T.waypointTracking(i + 1, tracked.name) : T.waypointFixed(i + 1)}
                  onClick={() => clickWaypoint(k, i)}
                >
                  {i + 1} {`${(arrival(i) * path.duration).toFixed(1)}s`}
                  {tracked ? T.trackingMark : ""}
                </button>
              </div>
            );
          })}
        </div>
      )}
      {keyframes.length > 0 ? (
        <button
          type="button"
          className="motion-waypoint-add"
          aria-label={T.addCurrentName}
          onClick={props.onAddCurrent}
        >
          +
        </button>
      ) : null}
      {batch ? (
        <div className="motion-batch-move-hint" role="status">
          {multi.length > 0 ? T.batchMoveReady : T.batchMoveEmpty}
        </div>
      ) : selected ? (
        <SelectedActions {...props} selected={selected} />
      ) : null}
    </div>
  );
}

function SelectedActions({
  camera,
  selected,
  selectedIndex,
  custom,
  arrivalText,
  setArrivalText,
  onLoadCameraSnapshot,
  onStartPilot,
}: MotionRouteProps & { selected: CameraKeyframe }) {
  const path = cameraPath(camera);
  const keyframes = path.keyframes;
  const bounds = arrivalBounds(keyframes, selectedIndex, path.duration);
  const seconds = keyframeArrivalProgress(camera, selectedIndex) * path.duration;
  return (
    <div className="motion-selected-actions" role="group" aria-label={T.selectedActions}>
      <strong>{T.waypoint(selectedIndex + 1)}</strong>
      {bounds ? (
        <label className="motion-waypoint-arrival">
          {T.arrival}
          <input
            type="number"
            step={0.1}
            aria-label={T.arrivalName}
            disabled={!custom}
            value={arrivalText || seconds.toFixed(1)}
            onChange={(e) => setArrivalText(e.target.value)}
            onBlur={() => {
              const t = clampArrival(arrivalText, bounds, path.duration);
              setArrivalText("");
              if (t === null) return;
              s().updateCameraMotionKeyframe(camera.id, selected.id, { time: t });
              s().setCameraMotionProgress(t);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") (e.target as HTMLInputElement).blur();
            }}
          />
          {T.seconds}
          {!custom ? <span>{T.auto}</span> : null}
        </label>
      ) : null}
      <button
        type="button"
        onClick={() => {
          onLoadCameraSnapshot?.({
            fov: selected.fov,
            position: selected.position,
            target: selected.target,
          });
          if (onStartPilot) onStartPilot(selected.id);
          else s().startCameraPilot("pilot", selected.id);
        }}
      >
        {T.enterPoint}
      </button>
      <button
        type="button"
        aria-label={T.moveEarlier}
        disabled={selectedIndex === 0}
        onClick={() => s().moveCameraMotionKeyframe(camera.id, selected.id, -1)}
      >
        ←
      </button>
      <button
        type="button"
        aria-label={T.moveLater}
        disabled={selectedIndex === keyframes.length - 1}
        onClick={() => s().moveCameraMotionKeyframe(camera.id, selected.id, 1)}
      >
        →
      </button>
      <button
        type="button"
        className="is-danger"
        aria-label={T.deletePoint}
        onClick={() => s().deleteCameraMotionKeyframe(camera.id, selected.id)}
      >
        ×
      </button>
    </div>
  );
}
