// References going up to a ComfyUI instance: read from the page or downloaded, held to the size
// the instance takes, and stored under a name no other run's upload can overwrite.
import {
  COMFY_LIMITS,
  COMFY_SOURCE,
  causeText,
  comfyConnectError,
  comfyRequest,
  fail,
  isTimeoutError,
  jsonOrNull,
  limitedSignal,
  logOnce,
  seconds,
  uploadLimitMs,
  type ComfyLogContext,
} from "./client";
import { isRecord } from "./apiShapes";
import { abortError, isAbortError, type PollAnswer } from "./poll";
import { COMFY_TEXTS as T } from "./texts";
import { extensionOfType } from "../../canvas/storage/typeExtension";

export const uploadExtension = (type: string): string => extensionOfType(type, "png");

/**
 * The name a reference is stored under. The instance replaces a file of the same name
 * without a word, and several references go up at the same moment, so the time alone would
 * let one run's picture overwrite another's.
 */
function uploadName(extension: string): string {
  const random = new Uint32Array(2);
  crypto.getRandomValues(random);
  const tail = [...random].map((n) => n.toString(36).padStart(7, "0")).join("");
  return `ref-${Date.now()}-${tail}.${extension}`;
}

/** Downloads an http(s) reference; it fails when no bytes arrive for the download limit. */
async function downloadReference(
  base: string,
  source: string,
  signal: AbortSignal | null | undefined,
): Promise<Blob> {
  const context: ComfyLogContext = { instance: base, step: "ref-image" };
  const limit = limitedSignal(signal, COMFY_LIMITS.downloadIdleMs);
  const failed = (error: unknown): Error => {
    const settled = limit.settle(error);
    if (isAbortError(settled)) return settled as Error;
    if (isTimeoutError(settled))
      return fail(T.refDownloadStalled(seconds(COMFY_LIMITS.downloadIdleMs)), context);
    return logOnce(COMFY_SOURCE, comfyConnectError(base, settled), context);
  };
  try {
    let res: Response;
    try {
      res = await fetch(source, { signal: limit.signal });
    } catch (error) {
      throw failed(error);
    }
    if (!res.ok) throw fail(T.refDownloadFailed(res.status), context);
    const type = res.headers.get("content-type") ?? "";
    const chunks: Uint8Array[] = [];
    try {
      const reader = res.body?.getReader();
      for (;;) {
        if (!reader) break;
        limit.arm();
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
      }
    } catch (error) {
      throw failed(error);
    }
    return new Blob(chunks as BlobPart[], { type: type.split(";")[0].trim() });
  } finally {
    limit.done();
  }
}

/** Room the multipart form takes beside the file itself (boundaries, headers, fields). */
const FORM_OVERHEAD = 1024;

const megabytes = (bytes: number): string => {
  const mb = bytes / (1024 * 1024);
  return mb >= 10 ? String(Math.round(mb)) : mb.toFixed(1);
};

/**
 * The largest request body the instance takes, as `GET /features` reports it; null when it
 * does not say (an older instance), and the upload then goes out unchecked. An instance that
 * does not answer the question at all is failing: the upload would wait on it again.
 */
async function maxUploadSize(base: string, signal?: AbortSignal | null): Promise<number | null> {
  let answer: PollAnswer;
  try {
    answer = await comfyRequest(`${base}/features`, "GET", undefined, signal, COMFY_LIMITS.probeMs);
  } catch (error) {
    if (signal?.aborted) throw abortError();
    if (isTimeoutError(error))
      throw fail(T.probeTimeout(base, seconds(COMFY_LIMITS.probeMs)), {
        instance: base,
        step: "upload",
      });
    return null;
  }
  const { res, json } = answer;
  const most = res.ok && isRecord(json) ? json.max_upload_size : undefined;
  return typeof most === "number" && Number.isFinite(most) && most > 0 ? most : null;
}

/** Uploads a reference ("data:", "blob:" or http(s) URL) and answers the name the instance gave it. */
export async function uploadInputFile(
  base: string,
  source: string,
  signal?: AbortSignal | null,
): Promise<string> {
  let body: Blob;
  if (source.startsWith("data:") || source.startsWith("blob:")) {
    // read straight from the blob: large videos never pass through a base64 text
    try {
      body = await (await fetch(source)).blob();
    } catch (error) {
      throw new Error(T.refReadFailed(causeText(error)));
    }
  } else if (source.startsWith("http://") || source.startsWith("https://")) {
    body = await downloadReference(base, source, signal);
  } else {
    throw new Error(T.refUnsupported(source.slice(0, 80)));
  }
  const context: ComfyLogContext = { instance: base, step: "upload" };
  // a body over the instance's limit is refused only once all of it was sent
  const most = await maxUploadSize(base, signal);
  if (most !== null && body.size + FORM_OVERHEAD > most)
    throw fail(T.uploadTooLarge(megabytes(body.size), megabytes(most)), context);
  const form = new FormData();
  form.append("image", body, uploadName(uploadExtension(body.type)));
  form.append("overwrite", "true");
  form.append("type", "input");
  const limitMs = uploadLimitMs(body.size);
  const limit = limitedSignal(signal, limitMs);
  let res: Response;
  let text = "";
  try {
    res = await fetch(`${base}/upload/image`, {
      method: "POST",
      body: form,
      signal: limit.signal,
    });
    text = await res.text();
  } catch (error) {
    const settled = limit.settle(error);
    if (isAbortError(settled)) throw settled;
    if (isTimeoutError(settled)) throw fail(T.uploadTimeout(base, seconds(limitMs)), context);
    throw logOnce(COMFY_SOURCE, comfyConnectError(base, settled), context);
  } finally {
    limit.done();
  }
  const json = jsonOrNull(text);
  const answer = isRecord(json) ? json : {};
  const name = typeof answer.name === "string" ? answer.name : "";
  if (!res.ok || !name) {
    // a server that refuses the body (over its size limit) says why in plain text
    const plain = json === null ? text.trim().slice(0, 200) : "";
    const reason = String(answer.error || answer.message || plain || "");
    throw fail(T.uploadFailed(res.status, reason), context);
  }
  const subfolder = typeof answer.subfolder === "string" ? answer.subfolder : "";
  return subfolder ? `${subfolder}/${name}` : name;
}
