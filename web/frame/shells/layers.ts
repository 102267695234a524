// The page's stacking levels, in one place and bottom to top. A dialog asks for its level; the
// dialog stack lifts one opened above another over it whatever they asked for.
export const LAYERS = {
  /** The prompt editor's menus: the catching backdrop, the menu and its side list. */
  promptMenuBackdrop: 40,
  promptMenu: 41,
  promptMenuSide: 42,
  /** The prompt optimiser's picker: its backdrop, the list and an entry's tip. */
  optimizerBackdrop: 43,
  optimizer: 44,
  optimizerTip: 60,
  /** The check of a rigged character's file, over the director's stage. */
  deskDialog: 45,
  /** A capture seen large, over the director's desk. */
  deskViewer: 50,
  /** The error card over the box it replaces. */
  errorCard: 200,
  /** The phone shell's sheets. */
  phoneSheet: 300,
  /** The settings dialog, below the dialogs its pages open. */
  settings: 400,
  /** A dialog that asks for nothing else (`Modal`'s default). */
  dialog: 410,
  /** A dialog over the editor's own: the new project, the cloud panel, the studio's pickers and log. */
  raisedDialog: 420,
  /** Tool and market dialogs opened over the editor. */
  toolDialog: 430,
  /** A dialog a tool dialog or the account opens. */
  innerDialog: 440,
  /** The polish review. */
  reviewDialog: 450,
  /** Questions (`ConfirmDialog`'s default) and the editors opened from the settings and studio. */
  question: 500,
  /** A dialog an editor opens. */
  editorInnerDialog: 510,
  /** Agreements and the message centre, over the dialog that opened them. */
  frameNotice: 520,
  /** The forced update, over every other dialog. */
  forceUpdate: 600,
  /** The question before the window closes with unsaved work. */
  closeQuestion: 900,
  /** Every modal overlay in phone mode. */
  phoneDialog: 1000,
  /** The tooltip bubble. */
  tooltip: 9999,
  /** A reference being dragged out of its strip. */
  dragGhost: 10000,
} as const;
