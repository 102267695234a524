import type { TestProject } from "vitest/node";
import { buildSharedPages } from "./pages";

// Building a page costs more than most browser test files take to run, and every file used to
// build its own: the app and all test pages are built once, before the first file.
export default async function setup(project: TestProject) {
  const { pages, cleanup } = await buildSharedPages();
  project.provide("browserPages", pages);
  return cleanup;
}
