// The media files of the project folder, scanned when the panel opens, when the project's files
// change, and when the window comes back into focus; a scan overtaken by a newer one, or still
// running when the panel closes, is dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { scanAssets, type Asset } from "../storage/assets";

export function useAssetScan(disk: boolean, dir: string | null, assetsVersion: number) {
  const [scanned, setScanned] = useState<Asset[] | null>(null);
  const scanSeq = useRef(0);
  const rescan = useCallback(
    (clear: boolean) => {
      const seq = ++scanSeq.current;
      if (!disk || !dir) {
        setScanned([]);
        return;
      }
      if (clear) setScanned(null);
      void scanAssets(dir)
        .catch(() => [] as Asset[])
        .then((list) => {
          if (seq === scanSeq.current) setScanned(list);
        });
    },
    [disk, dir],
  );

  useEffect(() => rescan(false), [rescan, assetsVersion]);
  useEffect(
    () => () => {
      scanSeq.current++;
    },
    [],
  );
  useEffect(() => {
    const onFocus = () => rescan(true);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [rescan]);
  return { scanned, rescan };
}
