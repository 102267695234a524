// Unit tests only: a database that opens and then fails its one transaction in a chosen way,
// with or without an error object, as browsers do under quota pressure or a closing tab.
export type IdbFailure = "request" | "abort" | "transaction";

type Handler = ((event: { stopPropagation(): void }) => void) | null;

export function failingIndexedDb(failure: IdbFailure, error: DOMException | null = null) {
  const later = (f: () => void) => queueMicrotask(f);
  const event = { stopPropagation() {} };
  const db = {
    objectStoreNames: { contains: () => true },
    createObjectStore() {},
    close() {},
    transaction() {
      const tx = {
        error: failure === "request" ? null : error,
        oncomplete: null as Handler,
        onabort: null as Handler,
        onerror: null as Handler,
        objectStore() {
          const request = () => {
            const req = {
              result: undefined,
              error: failure === "request" ? error : null,
              onsuccess: null as Handler,
              onerror: null as Handler,
            };
            later(() => {
              if (failure === "request") {
                req.onerror?.(event);
                tx.onerror?.(event);
                tx.onabort?.(event);
              } else if (failure === "abort") {
                req.onsuccess?.(event);
                tx.onabort?.(event);
              } else {
                req.onsuccess?.(event);
                tx.onerror?.(event);
              }
            });
            return req;
          };
          return { put: request, get: request, delete: request, getAllKeys: request };
        },
      };
      return tx;
    },
  };
  return {
    open() {
      const req = { result: db, error: null, onsuccess: null as Handler } as {
        result: typeof db;
        onsuccess: Handler;
      };
      later(() => req.onsuccess?.(event));
      return req;
    },
  } as unknown as IDBFactory;
}
