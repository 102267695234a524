// A character's picture and voice slots as the record holds them: the picture picked for each,
// leading its slot node's outputs, and the voice bound to the character.
import { useAppStore } from "../../canvas/model/appStore";
import { newCharacterSlot } from "../model/studioMakers";
import type { Character, CharacterSlot, CharSlotKey } from "../model/studioTypes";
import { CHAR_SLOTS, IMAGE_SLOTS } from "../model/studioText";
import { outputList, storedCharacter } from "./generationContext";

export type ImageSlotKey = "main" | "multiview" | "costume";
export const IMAGE_SLOT_KEYS = IMAGE_SLOTS.map((s) => s.key) as ImageSlotKey[];
export const slotLabel = (key: string) => CHAR_SLOTS.find((s) => s.key === key)?.label ?? key;
export const isImageSlot = (key: unknown): key is ImageSlotKey =>
  IMAGE_SLOT_KEYS.includes(key as ImageSlotKey);

export function slotPicture(
  character: Pick<Character, "slots"> | null | undefined,
  slotKey: string,
): string | null {
  const slot = character?.slots?.[slotKey as CharSlotKey];
  if (!slot) return null;
  return slot.selectedMedia || slot.media?.[0] || null;
}

function mergeSlot(
  existing: CharacterSlot | undefined,
  patch: Partial<CharacterSlot>,
): CharacterSlot {
  const slot = { ...(existing ?? newCharacterSlot()), ...patch };
  const media = Array.isArray(slot.media) ? slot.media : [];
  const selectedMedia =
    slot.selectedMedia && media.includes(slot.selectedMedia)
      ? slot.selectedMedia
      : (media[0] ?? null);
  return { ...slot, media, selectedMedia };
}

export function patchSlotOf(
  projectId: string,
  characterId: string,
  slotKey: string,
  patch: Partial<CharacterSlot>,
) {
  useAppStore.getState().updateStudioOf(projectId, (s) => ({
    assets: {
      ...s.assets,
      characters: s.assets.characters.map((c) => {
        if (c.id !== characterId) return c;
        const slot = mergeSlot(c.slots?.[slotKey as CharSlotKey], patch);
        const slots = { ...c.slots, [slotKey]: slot };
        return slotKey === "main" ? { ...c, slots, refMedia: slot.selectedMedia } : { ...c, slots };
      }),
    },
  }));
}

function patchSlot(characterId: string, slotKey: string, patch: Partial<CharacterSlot>) {
  const projectId = useAppStore.getState().activeProjectId;
  if (projectId) patchSlotOf(projectId, characterId, slotKey, patch);
}

export function selectSlotMedia(characterId: string, slotKey: string, path: string) {
  if (!characterId || !slotKey || !path) return;
  patchSlot(characterId, slotKey, { selectedMedia: path, status: "selected" });
  const nodeId = storedCharacter(characterId)?.slots?.[slotKey as CharSlotKey]?.nodeId;
  if (nodeId) putPictureFirst(nodeId, path);
}

/**
 * Every picked slot picture of these characters leads its slot node again (a project picked
 * before the node followed the choice, or a node's outputs reordered on the canvas).
 */
export function leadWithPickedPictures(characters: Character[]) {
  for (const c of characters)
    for (const key of IMAGE_SLOT_KEYS) {
      const slot = c.slots?.[key];
      if (slot?.nodeId && slot.selectedMedia) putPictureFirst(slot.nodeId, slot.selectedMedia);
    }
}

// A run reads a source node's first output, so the picture the user picked leads the slot node's
// outputs: the shots and the other slots wired to it are then sent that picture.
function putPictureFirst(nodeId: string, path: string) {
  const s = useAppStore.getState();
  const project = s.getActiveProject();
  const canvas = project?.canvases.find((c) => c.nodes.some((n) => n.id === nodeId));
  const node = canvas?.nodes.find((n) => n.id === nodeId);
  if (!project || !canvas || !node) return;
  const outputs = outputList(node.output);
  if (!outputs.includes(path) || outputs[0] === path) return;
  s.updateNode(
    nodeId,
    { output: [path, ...outputs.filter((o) => o !== path)] },
    { projectId: project.id, canvasId: canvas.id },
  );
}

export function bindCharacterVoice(
  characterId: string,
  voiceId: string | null | undefined,
  projectId = useAppStore.getState().activeProjectId,
) {
  const bound = voiceId || null;
  if (!projectId) return;
  useAppStore.getState().updateStudioOf(projectId, (s) => ({
    assets: {
      ...s.assets,
      characters: s.assets.characters.map((c) =>
        c.id === characterId
          ? {
              ...c,
              voiceId: bound,
              slots: {
                ...c.slots,
                voice: {
                  ...(c.slots?.voice ?? newCharacterSlot()),
                  status: bound ? "selected" : "draft",
                },
              },
            }
          : c,
      ),
    },
  }));
}
