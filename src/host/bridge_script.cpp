#include "host/bridge_script.h"

#include <nlohmann/json.hpp>

namespace kelbo::host {

namespace {
constexpr const char* kScript = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  if (location.protocol !== 'kelbo:' || location.host !== 'localhost') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelbo;
  if (!handler) return;
  const token = '@TOKEN@';
  const listeners = new Map();

  // Script messages carry plain values only, so bytes cross as a string of one character
  // (U+0000 to U+00FF) per byte in both directions: the "data" argument and binary answers.
  function bytesToText(bytes) {
    const parts = [];
    for (let i = 0; i < bytes.length; i += 0x8000)
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    return parts.join('');
  }
  function textToBuffer(text) {
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
    return out.buffer;
  }

  const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?:^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/;
  const wellFormed = (s) => (typeof s.isWellFormed === 'function' ? s.isWellFormed() : !LONE_SURROGATE.test(s));

  function invoke(cmd, args) {
    if (typeof cmd !== 'string') return Promise.reject('command name must be a string');
    const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
    const bytesOf = (v) => v instanceof ArrayBuffer ? new Uint8Array(v)
      : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    let payload = args === undefined || args === null ? {} : args;
    const message = { t: token, cmd: cmd, args: payload };
    if (isBytes(payload)) {
      // Raw bytes as the whole payload: the commands that take named arguments refuse it.
      message.args = {};
      message.bin = bytesToText(bytesOf(payload));
      message.raw = true;
    } else if (isBytes(payload.data)) {
      const bytes = bytesOf(payload.data);
      payload = Object.assign({}, payload);
      delete payload.data;
      message.args = payload;
      message.bin = bytesToText(bytes);
    }
    if (typeof message.args.contents === 'string' && wellFormed(message.args.contents)) {
      // A file's text crosses as a plain string beside the arguments, not inside their JSON.
      // A text with a lone surrogate stays in the JSON, whose reader refuses it: the engine's
      // UTF-8 of it would end at the surrogate and write the file cut short.
      const named = Object.assign({}, message.args);
      message.text = named.contents;
      delete named.contents;
      message.args = named;
    }
    return handler.postMessage(message).then(
      (r) => (r && r.ok ? (r.bin ? textToBuffer(r.value) : r.value)
        : Promise.reject(r && typeof r.error === 'string' ? r.error : 'no answer')),
      (e) => Promise.reject(String((e && e.message) || e)));
  }

  function listen(event, fn) {
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
      invoke('plugin:event|listen', { event: event }).catch(() => {});
    }
    set.add(fn);
    return function unlisten() {
      const current = listeners.get(event);
      if (!current || !current.delete(fn) || current.size) return;
      listeners.delete(event);
      invoke('plugin:event|unlisten', { event: event }).catch(() => {});
    };
  }

  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const fn of Array.from(set)) {
      try { fn(payload); } catch (e) { console.error('[ipc]', e); }
    }
  }

  // Elements marked as drag regions move the window on a left press on the element itself, and
  // maximise or restore it on a double press.
  const DRAG = 'data-kelbo-drag-region';
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(DRAG)) return;
    e.preventDefault();
    invoke(e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging').catch(() => {});
  }, true);

  // The shell builds a text field's context menu; what the field can undo and redo comes to it
  // just before the menu is asked for.
  const editState = window.webkit.messageHandlers.kelboEditState;
  if (editState) document.addEventListener('contextmenu', () => {
    let s = null;
    try { s = window.__KELBO_FIELD_EDIT__ ? window.__KELBO_FIELD_EDIT__.state() : null; } catch (e) {}
    editState.postMessage(s ? { undo: !!s.undo, redo: !!s.redo } : null);
  }, true);

  Object.defineProperty(window, '__KELBO_IPC__', { value: Object.freeze({ invoke: invoke, listen: listen }) });
  Object.defineProperty(window, '__KELBO_IPC_DISPATCH__', { value: dispatch });
  const mediaBase = '@MEDIA_BASE@';
  if (mediaBase) Object.defineProperty(window, '__KELBO_MEDIA_BASE__', { value: mediaBase });
})();
)JS";
} // namespace

std::string bridge_script(const std::string& token, const std::string& media_base) {
    std::string s = kScript;
    for (auto [mark, value] : {std::pair<std::string, const std::string&>{"@TOKEN@", token},
                               std::pair<std::string, const std::string&>{"@MEDIA_BASE@", media_base}}) {
        // Both are our own hex and URL texts; a quote could never occur, but refuse it anyway.
        if (value.find_first_of("'\\\n") != std::string::npos) return {};
        s.replace(s.find(mark), mark.size(), value);
    }
    return s;
}

std::string page_restored_script(const std::string& reason) {
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    return "(function () {\n"
           "  if (window.top !== window) return;\n"
           "  Object.defineProperty(window, '__KELBO_PAGE_RESTORED__', { value: " +
           nlohmann::json(reason).dump(-1, ' ', false, replace) + " });\n})();\n";
}

} // namespace kelbo::host
