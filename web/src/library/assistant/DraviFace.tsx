// The assistant's round face, our own drawing.
export function DraviFace({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 40 40" aria-hidden="true" data-testid="dravi-face">
      <circle cx="20" cy="20" r="19" fill="#FF6B6B" />
      <circle cx="14" cy="17" r="3" fill="#FFFFFF" />
      <circle cx="26" cy="17" r="3" fill="#FFFFFF" />
      <circle cx="14.8" cy="17.6" r="1.4" fill="#2B2621" />
      <circle cx="26.8" cy="17.6" r="1.4" fill="#2B2621" />
      <path d="M13 25 Q20 31 27 25" stroke="#FFFFFF" strokeWidth="2.4" fill="none" strokeLinecap="round" />
    </svg>
  );
}
