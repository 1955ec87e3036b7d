// The refine job's stages as the banner shows them.
export type RefineStage = '' | 'uploading' | 'queued' | 'diarizing' | 'summarizing' | 'translating' | 'saving' | 'complete' | (string & {});

const STAGE_LABELS: Readonly<Record<string, string>> = {
  uploading: 'Uploading audio file...',
  queued: 'Waiting for the server...',
  diarizing: 'Analyzing voices & speakers...',
  summarizing: 'Rewriting summary & action items...',
  translating: 'Translating summary & action items...',
  saving: 'Saving refined transcript...',
  complete: 'Done!',
};

export function refineStageLabel(stage: RefineStage): string {
  return STAGE_LABELS[stage] ?? 'Working...';
}

/** The percentage after a poll answered with this status. */
export function progressForStatus(status: string): number {
  switch (status) {
    case 'diarizing':
      return 55;
    case 'summarizing':
      return 70;
    case 'translating':
      return 85;
    default:
      return 50;
  }
}
