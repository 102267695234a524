// The shot numbers of a storyboard's images in reading order, hidden where a card lies on them.
import {
  badgeOrder,
  badgeRect,
  coveredBy,
  groupColor,
  toScreen,
  type GroupBox,
  type Rect,
  type ViewportLike,
} from "./groupGeometry";

export function StoryboardIndexBadges({
  gb,
  vp,
  covers,
}: {
  gb: GroupBox;
  vp: ViewportLike;
  covers: readonly Rect[];
}) {
  if (!gb.group.showIndex) return null;
  const fontSize = Math.max(9, Math.round(11 * vp.zoom));
  return (
    <>
      {badgeOrder(gb.images).map((n, i) => {
        if (coveredBy(badgeRect(n, vp.zoom), covers)) return null;
        const at = toScreen(n.position, vp);
        return (
          <span
            key={n.id}
            className="group-index"
            data-node={n.id}
            style={{
              left: at.x + 6,
              top: at.y + 6,
              fontSize,
              background: groupColor(gb.group),
            }}
          >
            {i + 1}
          </span>
        );
      })}
    </>
  );
}
