import { useState } from "react";
import { messageOf } from "../../frame/messageOf";
import { primaryObjectId, useDirectorStore } from "../store";
import { CHARACTER_TEXTS as T, PANEL_TEXTS as P } from "../deskTexts";
import { ACTION_PRESETS } from "../model/actions";
import { crowdTransform } from "../store";
import { makeImportedActionId, type SceneObject, type Transform } from "../model/records";
import { withAxis } from "../model/vec";
import { InspectorPanel } from "./fields";
import { usableAnimationAssets } from "./characterRules";
import { ActionTab, PoseTab, PropertiesTab } from "./characterTabs";
import { activeCameraOf } from "./shellClasses";
import { CharacterRouteTab } from "./CharacterRoute";
import { importMotionForCharacter } from "./motionImport";
import { figureKey, setActionImport, useActionImport } from "./actionImports";
import { sceneKeyOf, sceneTargetNow, shownSceneKey } from "../sceneTarget";

type Tab = "properties" | "pose" | "action" | "route";

export function CharacterInspector() {
  const project = useDirectorStore((s) => s.project);
  const crowdId = useDirectorStore((s) => s.selectedCrowdId);
  const selectedId = useDirectorStore(primaryObjectId);
  const [tab, setTab] = useState<Tab>("properties");
  const s = () => useDirectorStore.getState();
  // Hooks run before the early return below; the key names the figure shown, if one is.
  const shown = crowdId ? null : selectedId;
  const { busy, status } = useActionImport(figureKey(shownSceneKey(), shown ?? ""));

  // A crowd without members falls back to the selected character, if there is one.
  const crowdMembers = crowdId
    ? project.objects.filter((o) => o.kind === "character" && o.crowdId === crowdId)
    : [];
  const crowd = crowdMembers.length > 0;
  const members = crowd
    ? crowdMembers
    : project.objects.filter((o) => o.id === selectedId && o.kind === "character");
  const anchor: Transform | null = crowd
    ? crowdTransform(members)
    : (members[0]?.transform ?? null);
  if (!members.length || !anchor) return null;
  const role: SceneObject = crowd ? (members.at(-1) ?? members[0]) : members[0];
  const first = members[0];
  // A crowd is edited as the list of its members.
  const targets = crowd ? members.map((m) => m.id) : role.id;
  const name = crowd ? first.crowdLabel || "群众" : first.name;
  const asset = project.assets.find((a) => a.id === role.assetRefId);
  const readiness = (asset?.characterImportReadiness as string | undefined) ?? "ready";
  const ready = readiness === "ready";
  const usable = usableAnimationAssets(role, asset, project.animationAssets);
  const imported = usable.flatMap((a) =>
    a.clips.map((c) => ({
      id: makeImportedActionId(a.id, c.id),
      label: `${a.name} · ${c.name}`,
      short: c.name,
      duration: c.duration,
    })),
  );
  const mannequin = !asset;

  const setTransform = (key: keyof Transform, axis: 0 | 1 | 2, v: number) => {
    const next = withAxis(anchor[key], axis, v);
    if (crowd) s().updateGroupTransform(targets, { [key]: next });
    else s().updateObjectTransform(role.id, { [key]: next });
  };
  const applyAction = (id: string | null) => {
    s().applyCharacterActionPreset(targets, id);
    if (id) s().restartCameraMotionPlayback();
    else s().setCameraMotionPlaying(false);
  };

  // The file was picked for this figure of this scene: its status and result stay theirs.
  const importAction = async (file: File) => {
    const target = sceneTargetNow();
    const key = figureKey(sceneKeyOf(target), role.id);
    setActionImport(key, { busy: true, status: T.checkingFile });
    try {
      const status = await importMotionForCharacter(file, { target, characterId: role.id });
      setActionImport(key, { busy: false, status });
    } catch (e) {
      setActionImport(key, { busy: false, status: messageOf(e, T.importFailed) });
    }
  };

  const camera = activeCameraOf(s());
  const duration = camera ? camera.motionPath.duration : 6;

  return (
    <InspectorPanel
      title={P.characterTitle}
      label={P.characterLabel}
      className="character-inspector"
      tabs={[
        { id: "properties", label: T.tabProperties },
        { id: "pose", label: T.tabPose },
        { id: "action", label: T.tabAction },
        { id: "route", label: T.tabRoute },
      ]}
      tab={tab}
      onTab={(id) => setTab(id as Tab)}
    >
      {tab === "properties" ? (
        <PropertiesTab
          crowd={crowd}
          targets={targets}
          role={role}
          name={name}
          anchor={anchor}
          colour={role.color || (asset ? "#ffffff" : first.color || "#4F8EF7")}
          onTransform={setTransform}
        />
      ) : null}
      {tab === "pose" ? <PoseTab role={role} ready={ready} targets={targets} /> : null}
      {tab === "action" ? (
        <ActionTab
          role={role}
          crowd={crowd}
          readiness={readiness}
          imported={imported}
          usable={usable}
          all={project.animationAssets}
          mannequin={mannequin}
          busy={busy}
          status={status}
          onAction={applyAction}
          onImport={(file) => void importAction(file)}
        />
      ) : null}
      {tab === "route" ? (
        crowd ? (
          <p>{T.crowdRoute}</p>
        ) : (
          <CharacterRouteTab
            role={role}
            duration={duration}
            actions={[
              ...(ready ? ACTION_PRESETS.map((a) => ({ id: a.id, label: a.label })) : []),
              ...imported.map((a) => ({ id: a.id, label: a.label })),
            ]}
          />
        )
      ) : null}
    </InspectorPanel>
  );
}
