// What an audio player shows under its card: "Preparing audio..." while a copy is fetched, or its
// failure, as a box with "Dismiss" or as a plain line.
export function AudioPlayerNotice({ preparing, error, look, onDismiss }: { preparing: boolean; error: string | null; look: 'dismissible' | 'line'; onDismiss: () => void }) {
  return (
    <>
      {preparing && !error && <p className="text-[13px] text-[#6B7280]">Preparing audio...</p>}
      {error &&
        (look === 'dismissible' ? (
          <div role="alert" className="flex items-start gap-2 rounded-xl border border-[#FECACA] bg-[#FEF2F2] p-3 text-[13px] text-[#B91C1C]">
            <p className="flex-1">{error}</p>
            <button type="button" onClick={onDismiss}>
              Dismiss
            </button>
          </div>
        ) : (
          <p role="alert" className="rounded-xl border border-[#FECACA] bg-[#FEF2F2] p-3 text-[13px] text-[#EF4444]">
            {error}
          </p>
        ))}
    </>
  );
}
