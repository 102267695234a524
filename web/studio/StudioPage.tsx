/** The production studio's root: the editor's main area while the story view is on. */
export function StudioPage() {
  // The studio's steps arrive with the studio itself; until then its area stays empty.
  return <div className="studio-page" />;
}
