// Where a recording was made: an icon of the source family and its name.
import { Globe, Monitor, Phone, Smartphone } from 'react-feather';

import { normalizeRecordingSource, recordedOnLabel, recordingSourceLabel } from '../../server/recordingLabels';

const ICONS = { mobile: Smartphone, desktop: Monitor, browser: Globe, telephony: Phone } as const;

export function SourceBadge({ source, platform, size = 14 }: { source: unknown; platform?: unknown; size?: number }) {
  const Icon = ICONS[normalizeRecordingSource(source) as keyof typeof ICONS] ?? Monitor;
  const label = recordedOnLabel(source, platform);
  return (
    <span data-testid="source-badge" className="inline-flex items-center gap-1" title={label} aria-label={label}>
      <Icon size={size} color="currentColor" />
      <span>{recordingSourceLabel(source)}</span>
    </span>
  );
}
