// The application's version as the shell reports it: empty until it arrives, and empty for good
// when the shell gives none.
import { useEffect, useState } from 'react';

import { describeError } from '../server/errors';
import { app } from '../shell';

export function useAppVersion(): string {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let live = true;
    app.getVersion().then(
      (v) => {
        if (live && typeof v === 'string') setVersion(v);
      },
      (err) => console.warn('[settings] could not read the application version:', describeError(err)),
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}
