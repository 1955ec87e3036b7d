import { describe, expect, it } from 'vitest';

import { meterView } from './StorageMeter';

const GB = 1024 ** 3;

describe('storage meter', () => {
  it.each([
    ['full', { storage_limit_bytes: 50 * GB, storage_used_bytes: 51 * GB, is_storage_full: true }, [100, '#EF4444', true, 'Full — 50 GB used']],
    ['level 100', { storage_limit_bytes: 50 * GB, storage_used_bytes: 50 * GB, storage_warning_level: 100 }, [100, '#EF4444', true, '50 GB of 50 GB']],
    ['near the limit', { storage_limit_bytes: 10 * GB, storage_used_bytes: 9.5 * GB, storage_warning_level: 90 }, [95, '#F59E0B', true, '9.50 GB of 10 GB']],
    ['plenty left', { storage_limit_bytes: 50 * GB, storage_used_bytes: 1_536 }, [(1_536 / (50 * GB)) * 100, '#10B981', false, '1.5 KB of 50 GB']],
  ])('%s', (_name, stats, [percent, colour, emphasised, text]) => {
    expect(meterView(stats)).toEqual({ percent, colour, emphasised, text });
  });

  it('needs both a limit and a used value', () => {
    expect(meterView({ storage_limit_bytes: GB })).toBeNull();
    expect(meterView(undefined)).toBeNull();
  });
});
