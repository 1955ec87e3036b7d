// Marks of the storages the section lists.

export function GoogleDriveLogo({ size = 20 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
      <path fill="#4285F4" d="M6.2 21.5 9.5 15.8H22l-3.3 5.7z" />
      <path fill="#34A853" d="M2 14.3 8.3 3.5l3.3 5.7-6.3 10.8z" />
      <path fill="#FBBC05" d="M8.9 2.5h6.6L22 14.3h-6.6z" />
    </svg>
  );
}

export function S3Logo({ size = 20 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="#FF9900" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M18 10h-1.3A7 7 0 1 0 9 19h9a4.5 4.5 0 0 0 0-9z" />
    </svg>
  );
}
