// Which local rows have their transcript file on this device: checked one after another whenever
// the loaded rows change, merged together at the end, dropped when the rows changed meanwhile.
import { useEffect, useMemo, useRef, useState } from 'react';

import { localFileExists } from '../../server/localRecordingStorage';
import type { RecordingRow } from '../../server/recordingTypes';

export function useLocalAvailability(rows: RecordingRow[]): ReadonlyMap<string, boolean> {
  const [known, setKnown] = useState<ReadonlyMap<string, boolean>>(() => new Map());
  const knownRef = useRef(known);
  knownRef.current = known;
  const local = useMemo(() => rows.filter((r) => r.file_location === 'local'), [rows]);

  useEffect(() => {
    let current = true;
    const toCheck = local.filter((r) => knownRef.current.get(String(r.id)) !== false);
    if (toCheck.length === 0) return;
    void (async () => {
      const found: Array<[string, boolean]> = [];
      for (const row of toCheck) {
        if (!current) return;
        found.push([String(row.id), row.transcript_location ? await localFileExists(row.transcript_location) : false]);
      }
      if (current) setKnown((prev) => new Map([...prev, ...found]));
    })();
    return () => {
      current = false;
    };
  }, [local]);

  return known;
}
