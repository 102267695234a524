// The front end's floors, bottom to top. A module may import its own floor and the floors below
// it, never one above; a test may import anything (it puts the page together as a whole), but
// no other module may import a test or what lives in tests/.
const floors = [
  { name: "bridge", path: "^bridge/" },
  { name: "frame", path: "^frame/" },
  { name: "records", path: "^(canvas/model|canvas/storage|studio/model|director/model)/" },
  { name: "canvas", path: "^canvas/", pathNot: "^canvas/(model|storage)/" },
  // web/ai stands on floors of its own: the catalogue's data (and the plug-in store) at the
  // bottom, the service clients, the adapters over them, the screens, node execution and the
  // generation card, and the boot that hands the screens to the frame.
  { name: "ai-catalogue", path: "^ai/(catalogue/|pluginStore\\.ts$)" },
  { name: "ai-clients", path: "^ai/(comfy|runninghub)/", pathNot: "^ai/comfy/cloud/" },
  { name: "ai-adapters", path: "^ai/adapters/" },
  { name: "ai-screens", path: "^ai/(picker|settings|plugins|comfy/cloud)/" },
  { name: "ai-run", path: "^ai/run/" },
  { name: "ai-boot", path: "^ai/boot/" },
  { name: "studio-director", path: "^(studio|director)/", pathNot: "^(studio|director)/model/" },
  { name: "app", path: "^app/" },
  { name: "main", path: "^main\\.tsx$" },
];

const TEST = "(\\.test\\.tsx?$)|(^tests/)";

const upward = [];
floors.forEach((low, i) => {
  floors.slice(i + 1).forEach((high) => {
    upward.push({
      name: `${low.name}-not-above-to-${high.name}`,
      comment: `${low.name} is below ${high.name}: use a seam registered from above at boot, or give the shared piece a lower home`,
      severity: "error",
      from: { path: low.path, pathNot: [TEST, ...(low.pathNot ? [low.pathNot] : [])] },
      to: { path: high.path, ...(high.pathNot ? { pathNot: high.pathNot } : {}) },
    });
  });
});

module.exports = {
  forbidden: [
    ...upward,
    {
      name: "no-circle",
      comment:
        "a circle of imports makes its modules one piece that loads in an order no file states; give what both sides need (a type, a helper) a module of its own that both import",
      severity: "error",
      from: {},
      to: { circular: true },
    },
    {
      name: "no-tests-in-the-page",
      comment: "fakes and helpers live under tests/ and are for tests only",
      severity: "error",
      from: { pathNot: TEST },
      to: { path: TEST },
    },
    {
      name: "no-unresolved",
      comment: "an import that points at nothing",
      severity: "error",
      from: {},
      to: { couldNotResolve: true },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "^(node_modules|dist|lint)/" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: {
      exportsFields: ["exports"],
      conditionNames: ["import", "require", "node", "default", "types"],
      extensions: [".ts", ".tsx", ".js", ".mjs", ".cjs", ".json"],
    },
    cache: false,
  },
};
