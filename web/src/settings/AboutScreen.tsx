// The about screen: the mascot, the product's name and version, and what the product does.
import { MASCOT_PATH } from '../ui/mascot';
import { ScreenHeader } from '../ui/ScreenHeader';
import { useAppVersion } from './useAppVersion';

export const ABOUT_PARAGRAPHS = [
  'VevurIviru is an enterprise meeting intelligence platform that helps teams capture, transcribe, and act on every conversation — fully offline, with no internet required during recording.',
  'Powered by AI, it delivers accurate transcripts, concise meeting summaries, extracted action items, and an interactive chat interface to query any recorded session — keeping your team aligned and productive.',
  'Recordings sync securely to Google Drive or OneDrive, with full export support for seamless integration into your existing workflows.',
];

export function AboutScreen() {
  const version = useAppVersion();
  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title="About VevurIviru" />
      <div className="mx-auto flex w-full max-w-[36rem] flex-col gap-6 px-8 py-10">
        <div className="flex flex-col items-center gap-2">
          <img src={MASCOT_PATH} alt="VevurIviru" className="h-[100px] w-[100px] rounded-3xl object-cover" />
          <h2 className="text-[22px] font-bold text-app-text">VevurIviru</h2>
          <p data-testid="app-version" className="text-sm text-app-text-secondary">
            {'Version ' + version}
          </p>
        </div>
        <div className="flex flex-col gap-4 rounded-2xl bg-app-card p-6 shadow-sm">
          {ABOUT_PARAGRAPHS.map((p) => (
            <p key={p.slice(0, 24)} className="text-sm leading-relaxed" style={{ color: '#444444' }}>
              {p}
            </p>
          ))}
        </div>
      </div>
    </div>
  );
}
