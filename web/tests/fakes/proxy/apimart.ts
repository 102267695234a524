// The APIMart gateway behind the proxy: images answered at once, as b64_json or as a task, the
// task poll, multipart uploads and chat.
import { chatReply, scriptedModule, type ScriptedModule } from "./scripted";

export function apimartFake(): ScriptedModule {
  let uploads = 0;
  return scriptedModule([
    {
      method: "POST",
      path: /^\/images\/generations$/,
      replies: [{ body: { data: [{ url: "https://apimart.example/now.png" }] } }],
    },
    {
      method: "GET",
      path: /^\/tasks\/([^/]+)$/,
      replies: [
        {
          body: {
            data: {
              status: "completed",
              result: { images: [{ url: ["https://apimart.example/t.png"] }] },
            },
          },
        },
      ],
    },
    {
      method: "POST",
      path: /^\/uploads\/images$/,
      replies: [() => ({ body: { url: `https://apimart.example/up-${++uploads}.png` } })],
    },
    { method: "POST", path: /^\/chat\/completions$/, replies: [chatReply("好的")] },
    {
      method: "POST",
      path: /^\/videos\/generations$/,
      replies: [{ body: { data: [{ task_id: "v-1" }] } }],
    },
  ]);
}
