// A provider described only through a model's official API configuration: the test scripts
// the submit and poll answers (sync or async, status sequences) on whatever paths it uses.
import { scriptedModule, type Reply, type ScriptedModule } from "./scripted";

export function officialFake(
  submit: RegExp = /^\/gen/,
  poll: RegExp = /^\/task/,
): ScriptedModule & {
  submitWith: (...replies: Reply[]) => void;
  pollWith: (...replies: Reply[]) => void;
} {
  const m = scriptedModule([
    { path: submit, replies: [{ body: { data: { url: "https://official.example/out.png" } } }] },
    { method: "GET", path: poll, replies: [{ body: { data: { status: "running" } } }] },
  ]);
  return Object.assign(m, {
    submitWith: (...replies: Reply[]) => void (m.routes[0].replies = replies),
    pollWith: (...replies: Reply[]) => void (m.routes[1].replies = replies),
  });
}
